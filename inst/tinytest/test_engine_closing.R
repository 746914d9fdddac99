# The log-likelihood an engine fit reports at the parameters it returns:
# the same number whether it comes from the closing E-step (always run when
# the posteriors are asked for) or from the loop's own evaluation of those
# parameters - for every family and structure, at convergence, at the
# iteration limit (maxit 0 and 3), after an empty component, with weights,
# and where the returned scale matrices were repaired.
source("helpers_engine.R")

x <- scale(as.matrix(iris[, 1:4]))
attributes(x) <- list(dim = dim(x))
cl <- rep(1:3, each = 50)
w <- rep(c(0.5, 1, 2), 50)
same <- TRUE
seen <- integer()
for (family in 1:4) for (covtype in 1:5) for (maxit in c(0L, 3L, 200L)) for (wt in list(NULL, w)) {
  par <- engine_start(x, cl, family, covtype)
  a <- engine_fit(x, par, family, covtype, weights = wt, maxit = maxit, tol = 1e-9)
  b <- engine_fit(x, par, family, covtype, weights = wt, maxit = maxit, tol = 1e-9,
                  posterior = TRUE)
  b["posterior"] <- list(NULL)
  same <- same && identical(a, b)
  seen <- c(seen, a$status)
}
expect_true(same)
expect_true(all(c(0L, 1L) %in% seen))

# An empty component and a repaired scale matrix (a constant variable in
# one group).
xr <- x
xr[cl == 2, 4] <- 0
for (family in 1:4) {
  par <- engine_start(x, cl, family)
  par$mu[, 3] <- 40
  ends <- list(list(xr, engine_start(xr, cl, family)), list(x, par))
  for (e in ends) {
    a <- engine_fit(e[[1]], e[[2]], family, maxit = 50L, min_size = 2)
    b <- engine_fit(e[[1]], e[[2]], family, maxit = 50L, min_size = 2, posterior = TRUE)
    b["posterior"] <- list(NULL)
    expect_identical(a, b, info = sprintf("family %d", family))
    seen <- c(seen, if (nrow(a$repaired)) 10L else a$status)
  }
}
expect_true(all(c(3L, 10L) %in% seen))
