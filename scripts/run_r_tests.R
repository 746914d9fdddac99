# Runs the R tests of the installed package through tinytest and prints a
# summary line; exits non-zero on any failure.
suppressPackageStartupMessages(library(tinytest))
# The registration test compares the installed routine table with the
# library's header in this source tree (run from the tree's root).
if (!nzchar(Sys.getenv("MVMIX_HEADER")) && file.exists("src/mvmix.h"))
  Sys.setenv(MVMIX_HEADER = normalizePath("src/mvmix.h"))
res <- tinytest::test_package("mvmix", lib.loc = Sys.getenv("R_LIBS"), ncpu = 1)
print(summary(res))
df <- as.data.frame(res)
passed <- sum(df$result, na.rm = TRUE)
failed <- sum(!df$result, na.rm = TRUE)
cat(sprintf("tinytest: %d passed, %d failed\n", passed, failed))
if (failed > 0 || passed == 0) quit(status = 1)
