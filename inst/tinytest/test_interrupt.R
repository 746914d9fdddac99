# Ctrl-C in the middle of a long fit: a separate R process fits inside
# tryCatch(interrupt = ), receives SIGINT mid-fit, must catch the interrupt
# within a second, and must then fit again in the same process. Two long
# fits: a skew-t fit, and a selection whose normal models are searched at
# once on the pool.
if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")
if (.Platform$OS.type != "unix") exit_file("SIGINT needs a unix-alike")
library(mvmix)

interrupted_fit <- function(n, fit, label, wait = 2) {
  dir <- tempfile("mvmix_interrupt")
  dir.create(dir)
  files <- function(name) file.path(dir, name)
  child <- sprintf('
  library(mvmix)
  set.seed(1)
  n <- %3$d
  x <- cbind(rexp(n), rexp(n) + rnorm(n), rnorm(n), rgamma(n, 2))
  labels <- rep(1:4, length.out = n)
  writeLines(as.character(Sys.getpid()), "%1$s.tmp")
  file.rename("%1$s.tmp", "%1$s")
  caught <- tryCatch({
    %4$s
    NA_real_
  }, interrupt = function(e) as.numeric(Sys.time()))
  again <- tryCatch(mvmix(faithful, 2, progress = FALSE)$converged,
                    error = function(e) FALSE)
  writeLines(c(format(caught, digits = 17), as.character(again)), "%2$s.tmp")
  file.rename("%2$s.tmp", "%2$s")
  ', files("pid"), files("result"), n, fit)
  script <- files("child.R")
  writeLines(child, script)
  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE, stdout = FALSE,
          stderr = files("stderr"),
          env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))

  wait_for <- function(path, seconds) {
    deadline <- Sys.time() + seconds
    while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.05)
    file.exists(path)
  }
  expect_true(wait_for(files("pid"), 60))
  pid <- as.integer(readLines(files("pid")))
  # let the fit get well under way, then interrupt it
  Sys.sleep(wait)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  expect_true(wait_for(files("result"), 60))
  if (file.exists(files("result"))) {
    res <- readLines(files("result"))
    caught <- as.numeric(res[1])
    expect_false(is.na(caught), info = label)          # caught by the handler
    expect_true(caught - sent < 1, info = sprintf("%s: caught %.3f s after SIGINT", label, caught - sent))
    expect_identical(res[2], "TRUE", info = label)    # a second fit succeeds
  } else {
    tools::pskill(pid, tools::SIGKILL)
    cat(readLines(files("stderr")), sep = "\n")
  }
  unlink(dir, recursive = TRUE)
}

interrupted_fit(20000L, paste('mvmix(x, 4, family = "skew-t", start = labels, maxit = 100000,',
                              'tol = 1e-300, progress = FALSE)'), "skew-t fit")
# the selection's starting partitions take about 1.7 s here, its batched
# searches about 7 s more
interrupted_fit(4000L, paste("mvmix_select(x, g = 1:8, nstart = 40, initmaxit = 200,",
                             "progress = FALSE)"), "selection", wait = 4)

# Interrupts in the first tenth of a second of a session's first fits, while
# it would still be reading the package's functions, leave the package
# working: before, the third such fit left one of its functions an error
# ("promise already under evaluation") for the rest of the session.
early <- tempfile("mvmix_early", fileext = ".R")
writeLines('
library(mvmix)
set.seed(42)
x <- matrix(rnorm(15000), 5000)
ctrl_c <- function(expr, after) {
  pid <- Sys.getpid()
  job <- parallel::mcparallel({Sys.sleep(after); tools::pskill(pid, tools::SIGINT)})
  r <- tryCatch(expr, interrupt = function(e) "interrupted", error = conditionMessage)
  tryCatch(Sys.sleep(1), interrupt = function(e) NULL)
  parallel::mccollect(job)
  r
}
for (i in 1:3) ctrl_c(mvmix(x, 6, progress = FALSE), 0.05)
cat(tryCatch(format(round(mvmix(faithful, 2, progress = FALSE)$loglik, 3)),
             error = conditionMessage), "\n")
', early)
out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(early)),
               stdout = TRUE, stderr = FALSE,
               env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
expect_identical(trimws(tail(out, 1)), "-1130.264")
unlink(early)
