# The installed package's routines are reachable through .C by name.
library(mvmix)
r <- .C("denmvn_", x = c(1, 1), 1L, 2L, 1L, c(0, 0), diag(2), den = 0, status = 0L)
expect_equal(r$den, -(1 + 1.8378770664093456), tolerance = 0)
expect_error(.C("denmvn_", 1), "Incorrect number of arguments")
