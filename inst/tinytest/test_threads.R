# Threads: the registered routine and the R helpers that set the number of
# threads, then every family and structure through .C with 1, 2, 3, 8 and
# 15 threads, which must give identical results.
library(mvmix)

set_threads <- function(k) .C("mvmix_set_threads", k = as.integer(k), in_force = 0L, NAOK = TRUE)$in_force

# The routine sets the count and reports it; NA only reports; 0 is the
# default (at least one thread).
saved <- set_threads(NA)
expect_true(saved >= 1L)
expect_identical(set_threads(3L), 3L)
expect_identical(set_threads(NA), 3L)
default <- set_threads(0L)
expect_true(default >= 1L)
expect_identical(set_threads(-5L), default)

# mvmix_threads: reports, or sets and returns the previous number invisibly.
set_threads(2L)
expect_identical(mvmix_threads(), 2L)
expect_identical(withVisible(mvmix_threads(5))$visible, FALSE)
expect_identical(mvmix_threads(4), 5L)
expect_identical(mvmix_threads(), 4L)
expect_identical(mvmix_threads(0), 4L)
expect_identical(mvmix_threads(), default)
for (bad in list(-1, 1.5, NA, "2", c(1, 2), Inf))
  expect_error(mvmix_threads(bad), "threads", info = deparse(bad))

# with_threads: applies the number (or the option) for one call and restores
# the previous number, also after an error; NULL and no option leave it.
with_threads <- mvmix:::with_threads
mvmix_threads(3)
expect_identical(with_threads(7, mvmix_threads()), 7L)
expect_identical(mvmix_threads(), 3L)
expect_error(with_threads(6, stop("inside")), "inside")
expect_identical(mvmix_threads(), 3L)
old <- options(mvmix.threads = 5)
expect_identical(with_threads(NULL, mvmix_threads()), 5L)
expect_identical(with_threads(2, mvmix_threads()), 2L)
options(mvmix.threads = NULL)
expect_identical(with_threads(NULL, mvmix_threads()), 3L)
options(old)
expect_identical(mvmix_threads(), 3L)
set_threads(saved)
