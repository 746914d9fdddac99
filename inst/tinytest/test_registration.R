# The table of routines registered for .C against the declarations in the
# library's header, so that neither can drift from the other: the same names,
# the same argument counts, and argument types that .C checks. The header's
# path comes from MVMIX_HEADER (set by `make check-r`).
library(mvmix)

header <- Sys.getenv("MVMIX_HEADER")
if (!nzchar(header) || !file.exists(header)) exit_file("MVMIX_HEADER does not name the header")

# Declarations of the header: name -> parameter list.
src <- paste(readLines(header), collapse = "\n")
src <- gsub("/\\*.*?\\*/", " ", src, perl = TRUE)
src <- gsub("//[^\n]*", " ", src)
src <- gsub("\\s+", " ", src)
decl <- regmatches(src, gregexpr("(void|double) [A-Za-z_][A-Za-z0-9_]* ?\\([^()]*\\);", src))[[1]]
names(decl) <- sub("^(void|double) ([A-Za-z0-9_]+).*", "\\2", decl)
params <- lapply(decl, function(d) trimws(strsplit(sub("^[^(]*\\((.*)\\);$", "\\1", d), ",")[[1]]))
expect_equal(length(decl), 59L)  # the routines of the fits and mvmix_set_threads

# A parameter .C can pass is a pointer to double, int or void; anything else
# (a value, a function pointer) keeps the routine out of reach of .C.
ptype <- function(x) {
  m <- regmatches(x, regexec("^(const )?(double|int|void) ?\\* ?[A-Za-z0-9_]+$", x))[[1]]
  if (length(m)) m[3] else NA_character_
}
types <- lapply(params, function(ps) vapply(ps, ptype, ""))
callable <- names(types)[vapply(types, function(t) !anyNA(t), TRUE)]

# Every exported name is in the shared library's dynamic symbol table.
so <- getLoadedDLLs()[["mvmix"]][["path"]]
if (nzchar(Sys.which("nm"))) {
  syms <- sub(".* ", "", system2("nm", c("-D", "--defined-only", shQuote(so)), stdout = TRUE))
  expect_identical(setdiff(names(decl), syms), character(0))
}

# Registered: exactly the callable routines, each with its argument count.
reg <- getDLLRegisteredRoutines("mvmix")$.C
nreg <- vapply(reg, function(r) r$numParameters, 1L)
expect_identical(sort(names(nreg)), sort(callable))
nexp <- vapply(types[callable], length, 1L)
expect_identical(callable[nreg[callable] != nexp], character(0))
for (nm in setdiff(names(decl), callable)) expect_error(.C(nm, 0), info = nm)

# Argument types, probed without ever making the call: for a double or int
# parameter k, the parameters before it get their declared type and k the
# other numeric type (everything after it a string), so .C must stop exactly
# at k. void * slots take a double.
dummy <- function(t) switch(t, double = 0, int = 0L, void = 0)
wrong <- function(t) switch(t, double = 0L, int = 0)
bad <- character(0)
for (nm in callable) {
  t <- types[[nm]]
  for (k in which(t != "void")) {
    a <- c(lapply(t[seq_len(k - 1)], dummy), list(wrong(t[k])), as.list(rep("x", length(t) - k)))
    msg <- tryCatch({ do.call(.C, c(list(nm), unname(a))); "called" },
                    error = function(e) conditionMessage(e))
    if (!grepl(sprintf("argument %d in call to %s$", k, nm), msg)) bad <- c(bad, sprintf("%s[%d]: %s", nm, k, msg))
  }
}
expect_identical(bad, character(0))

# The argument count is checked before anything else.
expect_error(.C("vardofit1", 0), "Incorrect number of arguments \\(1\\), expecting 32")
