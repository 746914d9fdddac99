# Every object of the namespace is read from the lazy-load database when the
# package is loaded rather than at its first use. Each is a promise until it
# is read, and the first fit of a session reads many of them: an interrupt
# that arrives while one is being read leaves that promise marked as
# interrupted, and a second one while R restarts it (R warns before it
# resumes) leaves it marked as under evaluation for good, so that every
# later call of the function is an error for the rest of the session.
.onLoad <- function(libname, pkgname) {
  ns <- topenv(environment())
  for (name in ls(ns, all.names = TRUE)) get(name, envir = ns, inherits = FALSE)
  invisible()
}
