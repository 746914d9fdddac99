# Runs the R tests of the installed package through tinytest and prints a
# summary line; exits non-zero on any failure.
suppressPackageStartupMessages(library(tinytest))
res <- tinytest::test_package("mvmix", lib.loc = Sys.getenv("R_LIBS"), ncpu = 1)
print(summary(res))
df <- as.data.frame(res)
passed <- sum(df$result, na.rm = TRUE)
failed <- sum(!df$result, na.rm = TRUE)
cat(sprintf("tinytest: %d passed, %d failed\n", passed, failed))
if (failed > 0 || passed == 0) quit(status = 1)
