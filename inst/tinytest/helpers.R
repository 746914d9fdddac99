# Shared fixtures of the R tests (sourced by each test file).
rel_err <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))
