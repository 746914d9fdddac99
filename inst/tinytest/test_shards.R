# Row shards on a local cluster of three R processes: splitting and reading,
# the checks of every shard where it lives, the standardisation from the
# shards' sums, release; and the faults of a sharded fit (a worker that is
# killed, fails or stops answering, an interrupt of the master), after each
# of which the session and the other workers go on working.
if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")
# R CMD check --as-cran allows a check two processes; these tests need three workers.
if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) exit_file("needs more cores than R CMD check allows")
library(mvmix)

cl <- parallel::makePSOCKcluster(3)
stored <- function() unlist(parallel::clusterEvalQ(cl, length(ls(mvmix:::shard_store))))

x <- as.matrix(iris[, 1:4])

# Contiguous blocks of near-equal size, or the sizes asked for; the centre
# and scale of the whole data (divisor n, as in process) from the shards'
# sums; the workers hold the standardised rows in block order.
s <- mvmix_shards(cl, x)
expect_inherits(s, "mvmix_shards")
expect_identical(s$rows, c(50L, 50L, 50L))
expect_identical(s$n, 150L)
expect_identical(s$names, colnames(x))
expect_equal(s$scaling$center, colMeans(x), tolerance = 1e-14)
expect_equal(s$scaling$scale, sqrt(colMeans(sweep(x, 2, colMeans(x))^2)), tolerance = 1e-14)
z <- sweep(sweep(x, 2, colMeans(x)), 2, s$scaling$scale, "/")
held <- do.call(rbind, parallel::clusterCall(cl, function(key)
  mvmix:::shard_store[[key]]$x, s$key))
expect_equal(unname(held), unname(z), tolerance = 1e-13)
expect_identical(length(unique(s$pid)), 3L)
out <- capture.output(print(s))
expect_true(any(grepl("150 rows of 4 variables in 3 shards on a cluster of 3 workers", out)))
expect_true(any(grepl("ready", out)))
s2 <- mvmix_shards(cl, x, sizes = c(7, 100, 43))
expect_identical(s2$rows, c(7L, 100L, 43L))
expect_identical(stored(), c(2L, 2L, 2L))
copy <- s2
mvmix_shards_release(s2)
expect_identical(stored(), c(1L, 1L, 1L))
# Released shards (and their copies) say so, offer nothing they cannot do,
# and a fit or prediction on them is an error at once; releasing them again
# does nothing.
out <- capture.output(print(copy))
expect_true(any(grepl("^mvmix shards \\(released\\): 150 rows of 4 variables were held in 3 shards", out)))
expect_false(any(grepl("ready|busy", out)))
expect_true(any(grepl("make the shards again with mvmix_shards\\(\\)", out)))
set.seed(3)
expect_error(mvmix(copy, 2), "the shards were released")
expect_error(predict(mvmix(x, 2), s2), "the shards were released")
mvmix_shards_release(s2)
expect_identical(stored(), c(1L, 1L, 1L))
tiny <- mvmix_shards(cl[1:2], x[c(1:3, 51:52), ])
expect_identical(tiny$rows, c(3L, 2L))
mvmix_shards_release(tiny)

# Files read by the workers: CSV (read.csv) and RDS, several per worker,
# assigned in contiguous groups or by a list; a reader of one's own.
dir <- tempfile("shards")
dir.create(dir)
csv <- file.path(dir, sprintf("part%d.csv", 1:5))
for (i in 1:5) utils::write.csv(iris[(30 * i - 29):(30 * i), 1:4], csv[i], row.names = FALSE)
fs <- mvmix_shards(cl, files = csv)
expect_identical(fs$rows, c(60L, 60L, 30L))
expect_identical(fs$files, list(csv[1:2], csv[3:4], csv[5]))
expect_equal(fs$scaling$center, s$scaling$center, tolerance = 1e-14)
rds <- file.path(dir, "all.rds")
saveRDS(x, rds)
fr <- mvmix_shards(cl, files = list(rds, csv[1]))
expect_identical(fr$rows, c(150L, 30L))
fu <- mvmix_shards(cl, files = csv[1:3], read = function(f, skip_rows) utils::read.csv(f)[-(1:skip_rows), ],
                   skip_rows = 10)
expect_identical(fu$rows, c(20L, 20L, 20L))
out <- capture.output(print(fs))
expect_true(any(grepl("part1.csv, part2.csv", out)))
for (sh in list(fs, fr, fu)) mvmix_shards_release(sh)

# A bad shard is an error naming the shard, the file and the row, found
# before any fitting; nothing stays on the workers.
bad <- iris[1:30, 1:4]
bad$Petal.Length[7] <- NA
utils::write.csv(bad, file.path(dir, "missing.csv"), row.names = FALSE)
bad$Petal.Length[7] <- Inf
utils::write.csv(bad, file.path(dir, "infinite.csv"), row.names = FALSE)
utils::write.csv(iris[1:30, c(1, 3, 2, 4)], file.path(dir, "swapped.csv"), row.names = FALSE)
utils::write.csv(iris[1:30, c(1:3, 5)], file.path(dir, "species.csv"), row.names = FALSE)
utils::write.csv(iris[1:30, 1:3], file.path(dir, "three.csv"), row.names = FALSE)
bad_files <- list(
  list(c(csv[1], file.path(dir, "missing.csv"), csv[2]),
       "shard 2 \\(file '.*missing.csv'\\), row 7, has a missing value in column Petal.Length"),
  list(list(csv[1], csv[2], c(csv[3], file.path(dir, "infinite.csv"))),
       "shard 3 \\(file '.*infinite.csv'\\), row 7, has an infinite value in column Petal.Length"),
  list(c(csv[1], csv[2], file.path(dir, "swapped.csv")),
       "shard 3 \\(file '.*swapped.csv'\\) has columns Sepal.Length, Petal.Length, Sepal.Width, Petal.Width, but shard 1 \\(file '.*part1.csv'\\) has Sepal.Length, Sepal.Width"),
  list(list(csv[1], file.path(dir, "species.csv")),
       "shard 2 \\(file '.*species.csv'\\) has non-numeric columns: Species"),
  list(list(c(csv[1], file.path(dir, "three.csv"))),
       "shard 1 \\(file '.*three.csv'\\) has columns Sepal.Length, Sepal.Width, Petal.Length, not"),
  list(list(csv[1], file.path(dir, "absent.csv")),
       "shard 2 \\(file '.*absent.csv'\\) cannot be read")
)
for (case in bad_files)
  expect_error(mvmix_shards(cl, files = case[[1]]), case[[2]], info = case[[2]])
expect_identical(stored(), c(1L, 1L, 1L))
flat <- cbind(a = rnorm(20), b = 1)
expect_error(mvmix_shards(cl, flat), "variable b of the shards has no spread")
expect_error(mvmix_shards(cl, x, sizes = c(100, 100)), "'sizes' must be at most 3 whole numbers")
expect_error(mvmix_shards(cl, x, files = csv), "either 'x'")
expect_error(mvmix_shards(list(), x), "'cluster' must be a cluster")
expect_error(mvmix_shards(cl, files = as.list(rep(csv[1], 4))), "4 elements but the cluster only 3")
holes <- x
holes[5, 2] <- NA
expect_error(mvmix_shards(cl, holes), "missing values in row 5")
expect_identical(stored(), c(1L, 1L, 1L))

# Faults in the middle of a fit. The E-step sums of one worker are replaced
# there by a version that misbehaves at its third call (the original is put
# back afterwards).
set.seed(3)
fit0 <- suppressWarnings(mvmix(x, 3, maxit = 5))
patch_sums <- function(k, action) {
  parallel::clusterCall(cl[k], function(action) {
    ns <- asNamespace("mvmix")
    if (!exists(".mvmix_sums", globalenv()))
      assign(".mvmix_sums", get("shard_op_sums", ns), globalenv())
    orig <- get(".mvmix_sums", globalenv())
    calls <- 0L
    wrapper <- if (is.null(action)) orig else function(entry, args) {
      calls <<- calls + 1L
      action(calls)
      orig(entry, args)
    }
    utils::assignInNamespace("shard_op_sums", wrapper, "mvmix")
    TRUE
  }, action)
  invisible()
}
sharded_fit <- function(shards) mvmix(shards, 3, start = fit0, tol = 1e-14, maxit = 200)
ok <- sharded_fit(s)
expect_inherits(ok, "mvmix")

# A worker that fails: its error, naming the worker and its shard.
patch_sums(3, function(i) if (i == 3L) stop("disk on fire"))
expect_error(sharded_fit(s),
             "worker 3 \\(shard 3, host .*, pid [0-9]+\\) failed \\(the E-step sums\\): disk on fire")
patch_sums(3, NULL)
expect_equal(sharded_fit(s)$loglik, ok$loglik)

# The faults below end a request in about a second; the bound is loose for
# busy machines but far below the minute a worker sleeps, or the ~1000 s the
# slowed fit would run, when a fault is waited out instead of handled.
expect_prompt <- function(t0, bound = 20) {
  took <- proc.time()[["elapsed"]] - t0
  expect_true(took < bound, info = sprintf("took %.2f s", took))
}

# An error in the progress line (its callback made to fail here, as a
# broken console would) ends the fit as that error, and the workers, whose
# threads the fit had set, are in step and back at their own thread counts
# after it.
patch_sums(1, function(i) Sys.sleep(0.1))
threads_before <- unlist(parallel::clusterEvalQ(cl, mvmix::mvmix_threads()))
ticker <- get("progress_ticker", asNamespace("mvmix"))
utils::assignInNamespace("progress_ticker", function(show, shift = 0) {
  t <- ticker(show, shift)
  if (!is.null(t$callback)) t$callback <- function(...) stop("the console is gone")
  t
}, "mvmix")
expect_error(mvmix(s, 3, start = fit0, tol = 1e-300, maxit = 100, threads = 1, progress = TRUE),
             "the console is gone")
utils::assignInNamespace("progress_ticker", ticker, "mvmix")
patch_sums(1, NULL)
expect_identical(unlist(parallel::clusterEvalQ(cl, mvmix::mvmix_threads())), threads_before)
expect_equal(sharded_fit(s)$loglik, ok$loglik)

# A worker that stops answering: the timeout ends the fit, the worker is
# interrupted and in step again right after.
patch_sums(2, function(i) if (i == 3L) Sys.sleep(60))
op <- options(mvmix.shard_timeout = 1)
t0 <- proc.time()[["elapsed"]]
expect_error(sharded_fit(s), "worker 2 \\(shard 2, .*\\) did not answer within 1 seconds")
expect_prompt(t0)
options(op)
patch_sums(2, NULL)
t0 <- proc.time()[["elapsed"]]
expect_equal(sharded_fit(s)$loglik, ok$loglik)
expect_prompt(t0)
expect_identical(unlist(parallel::clusterEvalQ(cl, 7L)), c(7L, 7L, 7L))

# An interrupt of the master (sent here by worker 1 itself, which then goes
# on working for a minute) ends the fit and stops the workers' work.
patch_sums(1, function(i) if (i == 3L) {
  tools::pskill(as.integer(Sys.getenv("MVMIX_TEST_MASTER")), tools::SIGINT)
  Sys.sleep(60)
})
parallel::clusterCall(cl[1], Sys.setenv, MVMIX_TEST_MASTER = Sys.getpid())
t0 <- proc.time()[["elapsed"]]
r <- tryCatch(sharded_fit(s), interrupt = function(e) "interrupted")
expect_identical(r, "interrupted")
expect_prompt(t0)
patch_sums(1, NULL)
t0 <- proc.time()[["elapsed"]]
expect_identical(unlist(parallel::clusterEvalQ(cl, 8L)), c(8L, 8L, 8L))
expect_prompt(t0)
expect_equal(sharded_fit(s)$loglik, ok$loglik)

# A worker killed in the middle of a fit (from another process, with
# tools::pskill, while each E-step of that worker is slowed down): the fit
# ends at once with an error naming it; the session and the other workers
# stay usable, and the shards say which worker is gone.
patch_sums(2, function(i) Sys.sleep(0.1))
victim <- s$pid[2]
killer <- parallel::mcparallel({
  Sys.sleep(1)
  tools::pskill(victim, tools::SIGKILL)
})
t0 <- proc.time()[["elapsed"]]
expect_error(mvmix(s, 3, start = fit0, tol = 1e-300, maxit = 10000),
             "worker 2 \\(shard 2, host .*, pid [0-9]+\\) died during the request \\(the E-step sums\\)")
expect_prompt(t0)
invisible(parallel::mccollect(killer))
expect_true(any(grepl("dead", capture.output(print(s)))))
expect_error(sharded_fit(s), "worker 2 .* has died")
expect_identical(unlist(parallel::clusterEvalQ(cl[-2], 9L)), c(9L, 9L))
s3 <- mvmix_shards(cl[-2], x)
expect_equal(mvmix(s3, 3, start = fit0, tol = 1e-14, maxit = 200)$loglik, ok$loglik,
             tolerance = 1e-10)
mvmix_shards_release(s3)
mvmix_shards_release(s)
expect_identical(unlist(parallel::clusterEvalQ(cl[-2], length(ls(mvmix:::shard_store)))),
                 c(0L, 0L))
# Shards whose cluster was stopped: their rows went with the workers, so
# releasing them marks them released, with a warning naming the workers it
# could not reach.
close(cl[[2]]$con)
parallel::stopCluster(cl[-2])
cl2 <- parallel::makePSOCKcluster(2)
gone <- mvmix_shards(cl2, x)
parallel::stopCluster(cl2)
expect_warning(mvmix_shards_release(gone),
               "worker 1 \\(shard 1, .*\\), worker 2 \\(shard 2, .*\\) could not be reached")
expect_error(mvmix(gone, 2), "the shards were released")
unlink(dir, recursive = TRUE)
