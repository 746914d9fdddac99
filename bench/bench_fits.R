# The benchmark behind `make bench-fits`: does mvmix reach the maximum of
# the likelihood, how fast does its accelerated EM get there, and what does
# a default fit cost against the classic engine and mclust. In one run:
#   1. scale: mvmix's log-likelihood against sn's and mvtnorm's densities at
#      the parameters it returned (Omega = sigma + delta delta^T, alpha from
#      delta), and ddmix against dmsn/dmst on a small case;
#   2. g = 1 skew-normal and skew-t fits against sn::selm on real data sets,
#      interior (|alpha| <= 50 at selm's maximum, bar: >= selm - 1e-3) or
#      boundary (bar: >= selm - 0.05);
#   3. nested fits, g = 1..4, two structures: skew-normal >= normal, skew-t
#      >= t, skew-t >= skew-normal, t >= normal within 1e-3;
#   4. simulated mixtures: the fit at or above the true parameters;
#   5. normal family against Mclust, same g and structure (bar: >= mclust in
#      98% of the cells, never below by more than 1);
#   6. accelerated against plain EM through the engine, same start: E-steps
#      to reach the same log-likelihood (1e-8 relative); decreasing traces;
#   7. time: default fit against engine = "classic", and mvmix_select()
#      against Mclust() over g = 1..6 and five structures (serial, this
#      process, one run each).
# Every log-likelihood compared is recomputed from mvtnorm's and sn's
# densities at the returned parameters on the user's data, so a fit is judged
# by the parameters it hands back, not by the number it prints.
# Sections 2-5 run on a cluster of R processes (one thread each); section 7
# runs serially in this process.
#
# Usage: Rscript bench/bench_fits.R BUILD_DIR [full|quick]
#   BUILD_DIR holds Rlib (the installed package); per-case tables are written
#   to BUILD_DIR/bench_fits_*.csv. "quick" runs a smaller grid.
args <- commandArgs(trailingOnly = TRUE)
build <- if (length(args) >= 1) args[1] else "build"
quick <- length(args) >= 2 && args[2] == "quick"
lib <- normalizePath(file.path(build, "Rlib"))
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                        value = TRUE))))
suppressPackageStartupMessages({
  library(mvmix, lib.loc = lib)
  library(mclust)
  library(sn)
  library(mvtnorm)
  library(MASS)
})
source(file.path(here, "fits_data.R"))
source(file.path(here, "fits_lib.R"))
run_start <- now()
laps <- numeric(0)
lap <- function(name) laps[name] <<- now()

workers <- max(1L, min(14L, parallel::detectCores() - 1L))
cl <- parallel::makePSOCKcluster(workers)
invisible(parallel::clusterCall(cl, function(lib, here) {
  Sys.setenv(MVMIX_THREADS = "1", OMP_NUM_THREADS = "1")
  suppressPackageStartupMessages({
    library(mvmix, lib.loc = lib); library(mclust); library(sn); library(mvtnorm)
    library(MASS)
  })
  source(file.path(here, "fits_data.R")); source(file.path(here, "fits_lib.R"))
  if (exists("mvmix_threads", mode = "function")) try(mvmix_threads(1L), silent = TRUE)
  TRUE
}, lib, here))
# Runs f over the jobs on the cluster, after copying the named objects of
# this session to every worker.
par_apply <- function(jobs, f, export = character()) {
  if (length(export)) parallel::clusterExport(cl, export)
  parallel::clusterApplyLB(cl, jobs, f)
}

d <- load_data()
cat("mvmix fit-quality benchmark", if (quick) "(quick grid)" else "(full grid)", "\n")
cat(sprintf("front end engine argument: %s; engine .Call entry: %s; %d worker processes\n",
            if (mvmix_has_engine_arg()) "yes" else "no (default = classic)",
            if (engine_loaded()) "yes" else "no", workers))
cat("ll = log-likelihood recomputed from mvtnorm/sn densities at the returned parameters\n")

fmt <- function(v, digits = 3) ifelse(is.na(v), "NA", formatC(v, format = "f", digits = digits))
save_csv <- function(df, name)
  utils::write.csv(df, file.path(build, paste0("bench_fits_", name, ".csv")), row.names = FALSE)
bars <- list()
bar <- function(name, met, detail) bars[[length(bars) + 1L]] <<-
  data.frame(bar = name, met = if (is.na(met)) "n/a" else if (met) "MET" else "NOT MET",
             detail = detail, stringsAsFactors = FALSE)

lap("1")
## 1. Scale ------------------------------------------------------------------
cat("\n[1] Scale: ddmix against sn::dmsn / dmst at random parameters (p = 3, 50 rows),",
    "max |difference| per row\n")
set.seed(11)
xs <- matrix(rnorm(150), 50)
ps <- list(prop = 1, mu = matrix(c(0.2, -0.1, 0.3), 3), delta = matrix(c(1.5, -0.7, 0.4), 3),
           sigma = array(crossprod(matrix(rnorm(9), 3)) + diag(3), c(3, 3, 1)), dof = 6.5)
for (fam in c("skew-normal", "skew-t")) {
  ours <- mvmix:::call_ddmix(xs, family_code[[fam]], ps$mu, ps$sigma, ps$dof, ps$delta)$den
  ref <- component_logdensity_ref(xs, ps, fam)
  cat(sprintf("  %-11s max |ddmix - sn| = %.2e\n", fam, max(abs(ours - ref))))
}

lap("2")
## 2. g = 1 against selm ------------------------------------------------------
cases <- single_cases(d, quick)
cat(sprintf("\n[2] g = 1 against sn::selm on %d real data sets per family\n", length(cases)))
single <- par_apply(seq_along(cases), function(i) {
  x <- cases[[i]]
  out <- list()
  for (fam in c("skew-normal", "skew-t")) {
    s <- fit_selm(x, fam)
    # A skew-t maximum with nu outside our dof range [2.0001, 200]: the peer is selm with nu
    # held at the bound it passed, the point of our model space next to it.
    s_free <- s
    nu_out <- fam == "skew-t" && !is.na(s$nu) && (s$nu > dof_bounds[2] || s$nu < dof_bounds[1])
    if (nu_out) s <- fit_selm(x, fam, nu = if (s$nu > dof_bounds[2]) dof_bounds[2] else dof_bounds[1])
    m <- fit_mvmix(x, 1L, fam, seed = i)
    cfit <- if (mvmix_has_engine_arg()) fit_mvmix(x, 1L, fam, engine = "classic", seed = i)
            else m
    nfit <- fit_mvmix(x, 1L, if (fam == "skew-normal") "normal" else "t", seed = i)
    # The skew-t fit must also reach the skew-normal fit's parameters at dof 200.
    nested_skew <- NA_real_
    if (fam == "skew-normal" && !m$error) sn_par <- m$par
    if (fam == "skew-t" && exists("sn_par")) nested_skew <- loglik_ref(x, c(sn_par[c("prop", "mu",
                                                "sigma", "delta")], list(dof = 200)), "skew-t")
    out[[fam]] <- data.frame(case = names(cases)[i], family = fam, n = nrow(x), p = ncol(x),
      selm = s$loglik, selm_alpha = s$alpha, selm_nu = s$nu, selm_free = s_free$loglik,
      selm_free_nu = s_free$nu, nu_bound = nu_out, mvmix = m$loglik_ref,
      mvmix_reported = m$loglik, mvmix_alpha = m$alpha, mvmix_dof = m$dof[1],
      classic = cfit$loglik_ref, nested = nfit$loglik_ref, nested_skew = nested_skew,
      status = m$status,
      warning = m$warning, stringsAsFactors = FALSE)
  }
  do.call(rbind, out)
}, "cases")
single <- do.call(rbind, single)
single$boundary <- (!is.na(single$selm_alpha) & single$selm_alpha > 50) | single$nu_bound
single$diff <- single$mvmix - single$selm
single$classic_diff <- single$classic - single$selm
single$met <- !is.na(single$diff) & single$diff >= ifelse(single$boundary, -0.05, -1e-3)
single$classic_met <- !is.na(single$classic_diff) &
  single$classic_diff >= ifelse(single$boundary, -0.05, -1e-3)
save_csv(single, "single")
gap <- abs(single$mvmix_reported - single$mvmix)
jg <- which.max(gap)
cat(sprintf(paste("  scale: max |mvmix logLik - sum of sn log-densities at its parameters| over",
                  "these fits = %.2e (%s, %s, status %d)\n"),
            gap[jg], single$case[jg], single$family[jg], single$status[jg]))
cat("  columns: cases = data sets; met = mvmix >= selm - 1e-3 (interior) / - 0.05 (boundary);",
    "classic = the same for engine = \"classic\";\n  above = mvmix > selm + 1e-3;",
    "nu bound = cases where selm's free nu is outside our dof range [2.0001, 200]: there the",
    "peer is selm with nu held\n  at that bound, and the case counts as boundary;",
    "median/worst diff = mvmix ll - selm ll over the cases not met\n")
cat(sprintf("  %-11s %-8s %5s %7s %7s %6s %6s %9s %9s\n", "family", "maximum", "cases", "met",
            "classic", "above", "nu bnd", "med.diff", "worst"))
for (fam in c("skew-normal", "skew-t")) for (b in c(FALSE, TRUE)) {
  r <- single[single$family == fam & single$boundary == b & !is.na(single$selm), ]
  bad <- r$diff[!r$met]
  nfail <- sum(is.na(r$diff))
  cat(sprintf("  %-11s %-8s %5d %7d %7d %6d %6d %9s %9s\n", fam, if (b) "boundary" else "interior",
              nrow(r), sum(r$met), sum(r$classic_met), sum(r$diff > 1e-3, na.rm = TRUE),
              sum(r$nu_bound),
              if (length(bad)) fmt(stats::median(bad, na.rm = TRUE)) else "-",
              if (length(bad)) fmt(min(bad, na.rm = TRUE)) else "-"))
  bar(sprintf("g=1 %s vs selm, %s", fam, if (b) "boundary (0.05)" else "interior (1e-3)"),
      nrow(r) > 0 && all(r$met), sprintf("%d of %d%s", sum(r$met), nrow(r),
                                         if (nfail) sprintf(" (%d failed fits)", nfail) else ""))
}
nselm_fail <- sum(is.na(single$selm))
if (nselm_fail) cat(sprintf("  selm failed on %d fits (left out)\n", nselm_fail))
worst <- single[!single$met & !is.na(single$selm), ]
worst <- worst[order(worst$diff), ][seq_len(min(8L, nrow(worst))), ]
if (nrow(worst)) {
  cat("  worst shortfalls: case, family, maximum, selm ll (|alpha|, nu), mvmix ll (|alpha|, dof), classic ll, nested ll",
      "(selm's free ll where nu was held)\n")
  for (j in seq_len(nrow(worst))) with(worst[j, ], cat(sprintf(
    "    %-28s %-11s %-8s %10s (%8.3g, %6.3g) %10s (%8.3g, %6.3g) %10s %10s%s\n", case, family,
    if (boundary) "boundary" else "interior", fmt(selm), selm_alpha, selm_nu, fmt(mvmix),
    mvmix_alpha, mvmix_dof, fmt(classic), fmt(nested),
    if (nu_bound) sprintf(" (free %s, nu %.3g)", fmt(selm_free), selm_free_nu) else "")))
}
below_nested1 <- sum(single$mvmix < single$nested - 1e-3, na.rm = TRUE)
cat(sprintf("  g = 1 fits below their nested symmetric fit by more than 1e-3: %d of %d\n",
            below_nested1, nrow(single)))
st <- single[single$family == "skew-t", ]
st_below <- !is.na(st$nested_skew) & (is.na(st$mvmix) | st$mvmix < st$nested_skew - 1e-3)
js <- which.min(st$mvmix - st$nested_skew)
cat(sprintf(paste("  g = 1 skew-t fits below the skew-normal fit's parameters at dof 200 by more",
                  "than 1e-3: %d of %d (worst %s: %s vs %s)\n"), sum(st_below), nrow(st),
            st$case[js], fmt(st$mvmix[js]), fmt(st$nested_skew[js])))
bar("(extra) g=1 skew-t >= skew-normal fit at dof 200", !any(st_below),
    sprintf("%d of %d below", sum(st_below), nrow(st)))

lap("3")
## 3. Nested fits -------------------------------------------------------------
sims <- simulated_sets()
nested_sets <- list(iris = take(datasets::iris, 1:4), faithful = take(datasets::faithful, 1:2),
                    "ais:BMI,Bfat,LBM" = take(d$ais, c("BMI", "Bfat", "LBM")),
                    diabetes = take(d$diabetes, 2:4), banknote = take(d$banknote, 2:7),
                    "sim SN g=2 p=2" = sims[["sim SN g=2 p=2"]]$x)
ng <- if (quick) 1:3 else 1:4
structures <- c("unrestricted", "diagonal")
grid <- expand.grid(data = names(nested_sets), g = ng, covariance = structures,
                    family = names(family_code), stringsAsFactors = FALSE)
cat(sprintf("\n[3] Nested fits: %d data sets, g = %s, structures %s (%d fits)\n",
            length(nested_sets), paste(range(ng), collapse = "-"),
            paste(structures, collapse = ", "), nrow(grid)))
# Every family of a cell is fitted from the same seed (as a user comparing models would), and
# once more from a seed of its own, which shows how much the comparison rests on the stream.
grid$cell <- as.integer(factor(paste(grid$data, grid$g, grid$covariance)))
nres <- par_apply(seq_len(nrow(grid)), function(i) {
  r <- grid[i, ]
  f <- fit_mvmix(nested_sets[[r$data]], r$g, r$family, r$covariance, seed = 1000 + r$cell)
  o <- fit_mvmix(nested_sets[[r$data]], r$g, r$family, r$covariance, seed = 5000 + i)
  # The normal and skew-normal fits as points of the t and skew-t families' space (dof 200).
  as_dof200 <- function(fit) {
    if (!r$family %in% c("normal", "skew-normal") || fit$error) return(NA_real_)
    par <- fit$par
    par$dof <- rep(200, r$g)
    loglik_ref(nested_sets[[r$data]], par, if (r$family == "normal") "t" else "skew-t")
  }
  data.frame(r, ll = f$loglik_ref, reported = f$loglik, seconds = f$seconds,
             ll_dof200 = as_dof200(f), ll_dof200_own_seed = as_dof200(o),
             dof_min = suppressWarnings(min(f$dof)), dof_max = suppressWarnings(max(f$dof)),
             ll_own_seed = o$loglik_ref, dof_max_own_seed = suppressWarnings(max(o$dof)),
             status = f$status, warning = f$warning, stringsAsFactors = FALSE)
}, c("grid", "nested_sets"))
nres <- do.call(rbind, nres)
save_csv(nres, "nested_fits")
key <- function(data, g, cv, fam) paste(data, g, cv, fam)
pairs_nested <- rbind(c("skew-normal", "normal"), c("skew-t", "t"), c("skew-t", "skew-normal"),
                      c("t", "normal"))
# Across the dof bound (t >= normal, skew-t >= skew-normal) the nested point inside the wider
# model's space is the narrower fit with dof 200; the raw difference is kept beside.
compare_nested <- function(ll, dof, ll200) {
llof <- stats::setNames(ll, key(nres$data, nres$g, nres$covariance, nres$family))
ll200of <- stats::setNames(ll200, key(nres$data, nres$g, nres$covariance, nres$family))
dofof <- stats::setNames(dof, key(nres$data, nres$g, nres$covariance, nres$family))
comp <- do.call(rbind, lapply(seq_len(nrow(pairs_nested)), function(j) {
  cells <- unique(nres[, c("data", "g", "covariance")])
  big <- llof[key(cells$data, cells$g, cells$covariance, pairs_nested[j, 1])]
  raw <- llof[key(cells$data, cells$g, cells$covariance, pairs_nested[j, 2])]
  across <- pairs_nested[j, 1] %in% c("t", "skew-t") && pairs_nested[j, 2] %in% c("normal", "skew-normal")
  small <- if (across) ll200of[key(cells$data, cells$g, cells$covariance, pairs_nested[j, 2])] else raw
  data.frame(cells, wider = pairs_nested[j, 1], nested = pairs_nested[j, 2],
             ll_wider = big, ll_nested = small, diff = big - small, ll_nested_raw = raw,
             raw_diff = big - raw,
             dof_wider = dofof[key(cells$data, cells$g, cells$covariance, pairs_nested[j, 1])],
             stringsAsFactors = FALSE)
}))
comp$violated <- is.na(comp$diff) | comp$diff < -1e-3
comp$raw_violated <- is.na(comp$raw_diff) | comp$raw_diff < -1e-3
comp$at_dof_bound <- comp$raw_violated & !is.na(comp$dof_wider) & comp$dof_wider >= 199.99
comp
}
comp <- compare_nested(nres$ll, nres$dof_max, nres$ll_dof200)
comp_own <- compare_nested(nres$ll_own_seed, nres$dof_max_own_seed, nres$ll_dof200_own_seed)
save_csv(comp, "nested")
cat("  columns: comparisons; violations = wider ll < nested ll - 1e-3 (or a failed fit), every",
    "family of a cell fitted from the same seed; for t >= normal\n  and skew-t >= skew-normal the",
    "nested ll is that of the narrower fit's parameters with dof 200 (its point inside the wider",
    "model's space);\n  worst = smallest wider - nested; own seeds = violations when each family",
    "is fitted from a seed of its own; raw = violations against the narrower\n  fit's own ll",
    "(dof=200: of those, with a component's dof of the wider fit at the bound 200)\n")
cat(sprintf("  %-24s %5s %10s %9s %9s %5s %7s %9s\n", "comparison", "cells", "violations",
            "worst", "own seeds", "raw", "dof=200", "raw worst"))
for (j in seq_len(nrow(pairs_nested))) {
  r <- comp[comp$wider == pairs_nested[j, 1] & comp$nested == pairs_nested[j, 2], ]
  o <- comp_own[comp_own$wider == pairs_nested[j, 1] & comp_own$nested == pairs_nested[j, 2], ]
  cat(sprintf("  %-24s %5d %10d %9s %9d %5d %7d %9s\n", paste(pairs_nested[j, 1], ">=", pairs_nested[j, 2]),
              nrow(r), sum(r$violated), fmt(min(r$diff, na.rm = TRUE)), sum(o$violated),
              sum(r$raw_violated), sum(r$at_dof_bound), fmt(min(r$raw_diff, na.rm = TRUE))))
}
bar(sprintf("nested fits within 1e-3 (g = %s)", paste(range(ng), collapse = "-")), !any(comp$violated),
    sprintf("%d violations of %d; own seeds: %d; raw (no dof-200 point): %d", sum(comp$violated),
            nrow(comp), sum(comp_own$violated), sum(comp$raw_violated)))
wv <- comp[comp$violated, ]
wv <- wv[order(wv$diff), ][seq_len(min(8L, nrow(wv))), ]
if (nrow(wv)) {
  cat("  worst violations: data, g, structure, wider ll (largest dof), nested ll (as compared)\n")
  for (j in seq_len(nrow(wv))) with(wv[j, ], cat(sprintf(
    "    %-18s g=%d %-12s %-11s %11s (%6.4g)  %-11s %11s\n",
    data, g, covariance, wider, fmt(ll_wider), dof_wider, nested, fmt(ll_nested))))
}

lap("4")
## 4. Simulated mixtures --------------------------------------------------------
cat("\n[4] Simulated mixtures, fitted with the true family and g: ll(fit) - ll(true parameters)\n")
sim_fit <- names(sims)[names(sims) != "sim SN g=2 p=2" | !quick]
sres <- par_apply(sim_fit, function(nm) {
  s <- simulated_sets()[[nm]]
  g <- length(s$par$prop)
  truth <- loglik_ref(s$x, s$par, s$family)
  f <- fit_mvmix(s$x, g, s$family, seed = 7)
  cfit <- if (mvmix_has_engine_arg()) fit_mvmix(s$x, g, s$family, engine = "classic", seed = 7)
          else f
  data.frame(data = nm, n = nrow(s$x), p = ncol(s$x), g = g, truth = truth, mvmix = f$loglik_ref,
             classic = cfit$loglik_ref, seconds = f$seconds, stringsAsFactors = FALSE)
})
sres <- do.call(rbind, sres)
sres$diff <- sres$mvmix - sres$truth
save_csv(sres, "simulated")
cat(sprintf("  %-16s %5s %2s %2s %11s %11s %9s %11s %9s\n", "data", "n", "p", "g", "ll(true)",
            "mvmix", "diff", "classic", "diff"))
for (j in seq_len(nrow(sres))) with(sres[j, ], cat(sprintf(
  "  %-16s %5d %2d %2d %11s %11s %9s %11s %9s\n", data, n, p, g, fmt(truth), fmt(mvmix),
  fmt(diff), fmt(classic), fmt(classic - truth))))
bar("simulated: at or above the true parameters", all(!is.na(sres$diff) & sres$diff >= 0),
    sprintf("%d of %d, worst %s", sum(sres$diff >= 0, na.rm = TRUE), nrow(sres),
            fmt(min(sres$diff, na.rm = TRUE))))

lap("5")
## 5. Normal family against Mclust ---------------------------------------------
mc_sets <- list(iris = take(datasets::iris, 1:4), faithful = take(datasets::faithful, 1:2),
                diabetes = take(d$diabetes, 2:4), banknote = take(d$banknote, 2:7),
                "ais:6" = take(d$ais, c("BMI", "SSF", "Bfat", "LBM", "Ht", "Wt")),
                "wdbc:3-8" = take(d$wdbc, 3:8), thyroid = take(d$thyroid, 2:6),
                crabs = take(d$crabs, 4:8), geyser = take(d$geyser, 1:2))
mg <- if (quick) 1:3 else 1:6
mgrid <- expand.grid(data = names(mc_sets), covariance = names(covariance_code), g = mg,
                     stringsAsFactors = FALSE)
cat(sprintf("\n[5] Normal family against Mclust: %d data sets x 5 structures x g = %s (%d cells)\n",
            length(mc_sets), paste(range(mg), collapse = "-"), nrow(mgrid)))
mres <- par_apply(seq_len(nrow(mgrid)), function(i) {
  r <- mgrid[i, ]
  x <- mc_sets[[r$data]]
  f <- fit_mvmix(x, r$g, "normal", r$covariance, seed = 2000 + i)
  # Two more fits from other seeds: how much the default starts depend on the stream.
  others <- vapply(1:2, function(k)
    fit_mvmix(x, r$g, "normal", r$covariance, seed = 2000 + i + 10000 * k)$loglik_ref, 0)
  data.frame(r, model = mclust_model[[r$covariance]], mclust = fit_mclust(x, r$g, r$covariance),
             structure_gap = if (f$error) NA_real_ else structure_gap(f$par$sigma, r$covariance),
             mvmix = f$loglik_ref, reported = f$loglik, seed2 = others[1], seed3 = others[2],
             warning = f$warning, stringsAsFactors = FALSE)
}, c("mgrid", "mc_sets"))
mres <- do.call(rbind, mres)
mres$diff <- mres$mvmix - mres$mclust
save_csv(mres, "mclust")
ok <- !is.na(mres$mclust)
at_or_above <- ok & !is.na(mres$diff) & mres$diff >= -1e-6 * (1 + abs(mres$mclust))
below1 <- ok & (is.na(mres$diff) | mres$diff < -1)
bad_structure <- !is.na(mres$structure_gap) & mres$structure_gap > 1e-8
cat("  columns: cells with an mclust fit; at/above = mvmix ll >= mclust ll (rel. 1e-6);",
    "below 1 = more than 1 below; worst = smallest mvmix - mclust; gap = max |reported - ll|;\n",
    " not struct. = fits whose returned scale matrices do not have the structure asked for",
    "(relative deviation > 1e-8)\n")
cat(sprintf("  %-10s %5s %8s %8s %9s %10s %11s\n", "data", "cells", "at/above", "below 1", "worst",
            "gap", "not struct."))
for (dn in names(mc_sets)) {
  r <- mres$data == dn
  cat(sprintf("  %-10s %5d %8d %8d %9s %10.2e %11d\n", dn, sum(r & ok), sum(r & at_or_above),
              sum(r & below1), fmt(suppressWarnings(min(mres$diff[r & ok], na.rm = TRUE))),
              max(abs(mres$reported[r] - mres$mvmix[r]), na.rm = TRUE), sum(r & bad_structure)))
}
share <- sum(at_or_above) / sum(ok)
cat(sprintf("  %-10s %5d %8d %8d %9s   share at/above %.1f%%; mclust failed in %d cells\n",
            "all", sum(ok), sum(at_or_above), sum(below1),
            fmt(min(mres$diff[ok], na.rm = TRUE)), 100 * share, sum(!ok)))
if (any(bad_structure))
  cat(sprintf("  structures not kept: %s\n", paste(sprintf("%s %d", names(table(mres$covariance[bad_structure])),
      table(mres$covariance[bad_structure])), collapse = ", ")))
seeds <- as.matrix(mres[ok, c("mvmix", "seed2", "seed3")]) - mres$mclust[ok]
seed_above <- seeds >= -1e-6 * (1 + abs(mres$mclust[ok]))
cat(sprintf(paste("  over 3 seeds per cell (%d fits): at/above in %.1f%%, below by > 1 in %d fits;",
                  "cells below by > 1 with every seed: %d, with at least one: %d\n"),
            length(seeds), 100 * mean(seed_above, na.rm = TRUE), sum(seeds < -1, na.rm = TRUE),
            sum(apply(seeds < -1, 1L, all), na.rm = TRUE),
            sum(apply(seeds < -1, 1L, any), na.rm = TRUE)))
bar("(extra) returned scale matrices have the structure asked for", !any(bad_structure),
    sprintf("%d of %d fits do not", sum(bad_structure), nrow(mres)))
bar("normal vs Mclust: >= in 98% of cells", share >= 0.98,
    sprintf("%d of %d (%.1f%%)", sum(at_or_above), sum(ok), 100 * share))
bar("normal vs Mclust: never below by more than 1", !any(below1),
    sprintf("%d cells below by > 1, worst %s", sum(below1), fmt(min(mres$diff[ok], na.rm = TRUE))))
wm <- mres[below1, ]
wm <- wm[order(wm$diff), ][seq_len(min(6L, nrow(wm))), ]
if (nrow(wm)) {
  cat("  worst cells: data, model, g, mclust ll, mvmix ll\n")
  for (j in seq_len(nrow(wm))) with(wm[j, ], cat(sprintf("    %-10s %s g=%d %11s %11s\n",
    data, model, g, fmt(mclust), fmt(mvmix))))
}

lap("6")
## 6. Acceleration ----------------------------------------------------------------
cat("\n[6] Accelerated against plain EM through the engine, same start (k-means partition),",
    "standardised data\n")
if (!engine_loaded()) {
  cat("  the engine's .Call entry mvmix_engine_fit is not in this build: skipped\n")
  bar("acceleration: E-steps <= 1/10 (skew), 1/3 (normal, t) of plain EM", NA, "no engine")
  bar("acceleration: no decrease in any trace", NA, "no engine")
} else {
  acc_sets <- nested_sets[c("iris", "faithful", "ais:BMI,Bfat,LBM", "diabetes", "banknote")]
  if (quick) acc_sets <- acc_sets[1:3]
  # At g = 1 the normal EM is exact in one step: nothing to accelerate, so the normal runs
  # take g = 2..4 and the other families g = 1..3.
  agrid <- expand.grid(data = names(acc_sets), family = names(family_code), g = 1:3,
                       stringsAsFactors = FALSE)
  agrid$g[agrid$family == "normal"] <- agrid$g[agrid$family == "normal"] + 1L
  maxit_plain <- if (quick) 5000L else 20000L
  ares <- par_apply(seq_len(nrow(agrid)), function(i) {
    r <- agrid[i, ]
    z <- standardise_data(acc_sets[[r$data]])
    start <- engine_start(z, r$g, r$family, 3000 + i)
    run <- function(acc, maxit, tol) tryCatch(engine_fit(z, r$family, 3L, start, acc, maxit, tol),
                                              error = function(e) NULL)
    t0 <- now(); plain <- run(FALSE, maxit_plain, 1e-13); tp <- now() - t0
    t0 <- now(); fast <- run(TRUE, maxit_plain %/% 3L, 1e-13); ta <- now() - t0
    if (is.null(plain) || is.null(fast))
      return(data.frame(r, plain_esteps = NA, fast_esteps = NA, ratio = NA, iteration_ratio = NA,
                        peer_esteps = NA, peer_ratio = NA, reached = FALSE,
                        ll_plain = NA, ll_fast = NA, decrease = NA, status = NA, fast_status = NA,
                        t_plain = tp, t_fast = ta, stringsAsFactors = FALSE))
    # The level both reached: the lower of the two final log-likelihoods.
    target <- min(plain$loglik, fast$loglik)
    level <- target - 1e-8 * abs(target)
    k_plain <- which(plain$trace >= level)[1]
    k_fast <- which(fast$trace >= level)[1]
    reached <- abs(plain$loglik - fast$loglik) <= 1e-8 * abs(target)
    # E-steps until an iterate at the level is known. Plain EM knows trace[k] after k E-steps.
    # The accelerated loop stopped after m iterations ends on trace[m + 1] and counts one
    # closing evaluation besides, so a rerun stopped at m = k - 1 gives its E-steps to
    # trace[k]. Iterations (SQUAREM cycles against plain steps) are given beside.
    e_plain <- if (is.na(k_plain)) plain$evaluations else k_plain
    e_fast <- if (is.na(k_fast)) fast$evaluations else if (k_fast == 1L) 1L else {
      again <- run(TRUE, k_fast - 1L, 0)
      if (is.null(again)) NA else again$evaluations - 1L
    }
    i_plain <- if (is.na(k_plain)) plain$iterations else k_plain - 1L
    i_fast <- if (is.na(k_fast)) fast$iterations else k_fast - 1L
    # The peer: the SQUAREM package on the same step map, E-steps to the same level.
    peer <- squarem_package_fit(z, r$family, 3L, start, maxit_plain %/% 3L, 1e-12)
    e_peer <- if (is.null(peer)) NA else which(peer$known >= level)[1]
    drop <- function(tr) if (length(tr) < 2L) 0 else
      max(0, -min(diff(tr) / (1 + abs(tr[-1]))))
    data.frame(r, plain_esteps = e_plain, fast_esteps = e_fast, ratio = e_fast / e_plain,
               iteration_ratio = i_fast / max(1L, i_plain), peer_esteps = e_peer,
               peer_ratio = e_peer / e_plain,
               reached = reached, ll_plain = plain$loglik, ll_fast = fast$loglik,
               decrease = max(drop(plain$trace), drop(fast$trace)),
               status = paste(plain$status, fast$status, sep = "/"), fast_status = fast$status,
               t_plain = tp, t_fast = ta,
               stringsAsFactors = FALSE)
  }, c("agrid", "acc_sets", "maxit_plain"))
  ares <- do.call(rbind, ares)
  save_csv(ares, "acceleration")
  cat("  columns: runs (g = 1-3; normal g = 2-4); E-steps = median E-steps to reach l - 1e-8 |l|, l the lower of",
      "the two final log-likelihoods (plain counted at its\n  iteration, accelerated by a rerun",
      "stopped there), over the runs whose two fits end at the same l (within 1e-8 |l|: 'same end');\n",
      " ratio = median accelerated / plain over those runs (the bar's figure); all runs = the same",
      "median over every run (plain EM is limited to", maxit_plain, "\n  iterations: where it had",
      "not converged that ratio is an upper bound, and where the two paths end at different points it",
      "compares different climbs);\n  iter. = the same median of iterations (an accelerated",
      "iteration is one SQUAREM cycle of up to 3 E-steps, a plain one an E-step);\n  SQUAREM =",
      "the same median ratio of E-steps for the SQUAREM package (scheme 3, monotone) driving the",
      "same step map from the same start (its\n  objective calls not counted; NA when the package",
      "is not installed or did not reach the level);",
      "decreasing = traces with a drop > 1e-12 relative\n")
  cat("  accel below = runs whose accelerated fit ended more than 1e-8 |ll| below the plain one",
      "(worst: accelerated ll - plain ll), of which conv. = the accelerated\n  fit said converged",
      "(status 0); accelerated runs are limited to", maxit_plain %/% 3L, "iterations\n")
  cat(sprintf("  %-11s %4s %8s %8s %8s %7s %7s %9s %6s %7s %10s %11s %5s %9s %6s\n", "family",
              "runs", "same end", "plain", "accel", "ratio", "bar", "all runs", "iter.", "SQUAREM",
              "decreasing",
              "accel below", "conv.", "worst", "met"))
  for (fam in names(family_code)) {
    r <- ares[ares$family == fam, ]
    lim <- if (fam %in% c("skew-normal", "skew-t")) 1 / 10 else 1 / 3
    same <- r[r$reached & !is.na(r$ratio), ]
    med <- stats::median(same$ratio)
    lower <- r$ll_fast - r$ll_plain
    below <- !is.na(lower) & lower < -1e-8 * abs(r$ll_plain)
    cat(sprintf("  %-11s %4d %8d %8.0f %8.0f %7.3f %7.3f %9.3f %6.3f %7.3f %10d %11d %5d %9s %6s\n",
                fam, nrow(r), nrow(same), stats::median(same$plain_esteps),
                stats::median(same$fast_esteps), med, lim, stats::median(r$ratio, na.rm = TRUE),
                stats::median(same$iteration_ratio), stats::median(same$peer_ratio, na.rm = TRUE),
                sum(r$decrease > 1e-12, na.rm = TRUE),
                sum(below), sum(below & r$fast_status %in% 0L),
                fmt(suppressWarnings(min(lower, na.rm = TRUE)), 4),
                if (isTRUE(med <= lim)) "yes" else "no"))
    bar(sprintf("acceleration %s: median ratio <= %s", fam, if (lim < 0.2) "1/10" else "1/3"),
        isTRUE(med <= lim), sprintf("%.3f over %d runs with the same end (all %d runs: %.3f)",
                                    med, nrow(same), nrow(r), stats::median(r$ratio, na.rm = TRUE)))
  }
  fb <- !is.na(ares$ll_fast) & ares$ll_fast - ares$ll_plain < -1e-8 * abs(ares$ll_plain) &
    ares$fast_status %in% 0L
  bar("(extra) accelerated fit never 'converged' below the plain EM", !any(fb),
      sprintf("%d of %d runs", sum(fb), nrow(ares)))
  bar("acceleration: no decrease in any trace", !any(ares$decrease > 1e-12, na.rm = TRUE),
      sprintf("%d traces of %d with a drop, largest relative drop %.2e",
              sum(ares$decrease > 1e-12, na.rm = TRUE), 2L * nrow(ares),
              max(ares$decrease, na.rm = TRUE)))
}
parallel::stopCluster(cl)

lap("7")
## 7. Time ----------------------------------------------------------------------
cat("\n[7] Time in seconds (serial, this process; the fastest of up to 3 runs when a run",
    "takes under 0.5 s, else one run)\n")
tsets <- nested_sets[c("iris", "faithful", "ais:BMI,Bfat,LBM", "diabetes", "banknote")]
if (quick) tsets <- tsets[1:2]
tg <- 3L
cat(sprintf("  default fit (g = %d, unrestricted) against engine = \"classic\"; ratio = default / classic;",
            tg), "ll columns show both fits\n")
if (!mvmix_has_engine_arg())
  cat("  (the front end has no engine argument yet: both columns are today's default)\n")
cat(sprintf("  %-18s %-11s %8s %8s %6s %11s %11s\n", "data", "family", "default", "classic",
            "ratio", "ll default", "ll classic"))
# One untimed round first, so that neither side pays for loading code.
invisible(fit_mvmix(tsets[[1]], 2L, "skew-t"))
invisible(fit_mvmix(tsets[[1]], 2L, "skew-t", engine = "classic"))
invisible(suppressWarnings(Mclust(tsets[[1]], G = 1:2, verbose = FALSE)))
invisible(suppressWarnings(mvmix_select(tsets[[1]], g = 1:2)))
# The fit of the fastest of up to three runs: a run under 0.5 s is repeated
# (the same seed, so the same fit), since a single short run times the noise.
fastest <- function(run) {
  best <- run()
  for (k in 2:3) {
    if (best$seconds >= 0.5) break
    again <- run()
    if (again$seconds < best$seconds) best <- again
  }
  best
}
tres <- list()
for (dn in names(tsets)) for (fam in names(family_code)) {
  a <- fastest(function() fit_mvmix(tsets[[dn]], tg, fam, seed = 5))
  b <- fastest(function() fit_mvmix(tsets[[dn]], tg, fam, engine = "classic", seed = 5))
  tres[[length(tres) + 1L]] <- data.frame(data = dn, family = fam, default = a$seconds,
    classic = b$seconds, ll_default = a$loglik_ref, ll_classic = b$loglik_ref,
    stringsAsFactors = FALSE)
  cat(sprintf("  %-18s %-11s %8.3f %8.3f %6.2f %11s %11s\n", dn, fam, a$seconds, b$seconds,
              a$seconds / b$seconds, fmt(a$loglik_ref), fmt(b$loglik_ref)))
}
# A large sample (n = 2e5, p = 5, four normal groups), for the two families
# whose classic fits take seconds rather than minutes there: the default
# search then runs on all rows (n is not above 2 * sample_size).
large <- local({
  set.seed(17)
  n <- 2e5; p <- 5L; g <- 4L
  cl <- sample.int(g, n, replace = TRUE)
  mu <- matrix(rnorm(g * p, sd = 3), g)
  mu[cl, ] + matrix(rnorm(n * p), n) %*% chol(crossprod(matrix(rnorm(p * p), p)) / p + diag(p))
})
if (!quick) for (fam in c("normal", "t")) {
  a <- fastest(function() fit_mvmix(large, 4L, fam, seed = 5))
  b <- fastest(function() fit_mvmix(large, 4L, fam, engine = "classic", seed = 5))
  tres[[length(tres) + 1L]] <- data.frame(data = "sim:2e5x5 (g=4)", family = fam,
    default = a$seconds, classic = b$seconds, ll_default = a$loglik, ll_classic = b$loglik,
    stringsAsFactors = FALSE)
  cat(sprintf("  %-18s %-11s %8.3f %8.3f %6.2f %11s %11s\n", "sim:2e5x5 (g=4)", fam, a$seconds,
              b$seconds, a$seconds / b$seconds, fmt(a$loglik), fmt(b$loglik)))
}
tres <- do.call(rbind, tres)
save_csv(tres, "time_fit")
for (fam in names(family_code)) {
  r <- tres[tres$family == fam, ]
  bar(sprintf("time: default %s fit no slower than classic", fam), all(r$default <= r$classic),
      sprintf("%d of %d data sets, worst ratio %.2f", sum(r$default <= r$classic), nrow(r),
              max(r$default / r$classic)))
}
cat("  mvmix_select(x, g = 1:6) (normal, 5 structures) against Mclust(x, G = 1:6, modelNames =",
    "EEE, EEI, VVV, VVI, VII); ratio = mvmix / mclust\n")
cat(sprintf("  %-10s %8s %8s %6s %11s %11s\n", "data", "mvmix", "mclust", "ratio",
            "best BIC m", "best BIC mc"))
sel <- list()
for (dn in names(mc_sets)) {
  x <- mc_sets[[dn]]
  ts <- tm <- Inf
  for (k in 1:3) {
    if (k > 1L && min(ts, tm) >= 0.5) break
    set.seed(9)
    t0 <- now()
    s <- tryCatch(suppressWarnings(mvmix_select(x, g = 1:6)), error = function(e) NULL)
    ts <- min(ts, now() - t0)
    t0 <- now()
    m <- suppressWarnings(Mclust(x, G = 1:6, modelNames = c("EEE", "EEI", "VVV", "VVI", "VII"),
                                 verbose = FALSE))
    tm <- min(tm, now() - t0)
  }
  # mvmix's BIC is -2 ll + df log n, mclust's is its negative.
  bm <- if (is.null(s)) NA else min(s$table$BIC, na.rm = TRUE)
  sel[[dn]] <- data.frame(data = dn, mvmix = ts, mclust = tm, bic_mvmix = bm,
                          bic_mclust = -m$bic, stringsAsFactors = FALSE)
  cat(sprintf("  %-10s %8.3f %8.3f %6.2f %11s %11s\n", dn, ts, tm, ts / tm, fmt(bm, 1),
              fmt(-m$bic, 1)))
}
sel <- do.call(rbind, sel)
save_csv(sel, "time_select")
bar("time: mvmix_select no slower than Mclust", all(sel$mvmix <= sel$mclust),
    sprintf("%d of %d data sets, worst ratio %.2f", sum(sel$mvmix <= sel$mclust), nrow(sel),
            max(sel$mvmix / sel$mclust)))

lap("8")
## Reported log-likelihood ----------------------------------------------------------
cat("\n[8] Reported log-likelihood against the ll of the returned parameters",
    "(fits of sections 2, 3, 5; differs = by more than 1e-6 (1 + |ll|), or the fit failed)\n")
rep_all <- rbind(
  data.frame(section = "g = 1", what = paste(single$case, single$family),
             reported = single$mvmix_reported, ll = single$mvmix),
  data.frame(section = "nested", what = paste(nres$data, nres$family, nres$covariance,
                                              paste0("g=", nres$g)),
             reported = nres$reported, ll = nres$ll),
  data.frame(section = "mclust", what = paste(mres$data, "normal", mres$model,
                                              paste0("g=", mres$g)),
             reported = mres$reported, ll = mres$mvmix))
rep_all$gap <- rep_all$reported - rep_all$ll
rep_all$differs <- is.na(rep_all$gap) | abs(rep_all$gap) > 1e-6 * (1 + abs(rep_all$ll))
for (sec in unique(rep_all$section)) {
  r <- rep_all[rep_all$section == sec, ]
  j <- which.max(abs(r$gap))
  cat(sprintf("  %-7s fits %4d, differs %4d, largest |gap| %.3g (%s: reported %s, ll %s)\n", sec,
              nrow(r), sum(r$differs), abs(r$gap[j]), r$what[j], fmt(r$reported[j]), fmt(r$ll[j])))
}
bar("(extra) reported ll = ll of the returned parameters", !any(rep_all$differs),
    sprintf("%d of %d fits differ", sum(rep_all$differs), nrow(rep_all)))

## Bars ---------------------------------------------------------------------------
cat("\nBars\n")
b <- do.call(rbind, bars)
for (j in seq_len(nrow(b)))
  cat(sprintf("  %-8s %-58s %s\n", b$met[j], b$bar[j], b$detail[j]))
lap("end")
cat(sprintf("\nwhole run: %.0f s (sections %s); per-case tables in %s/bench_fits_*.csv\n",
            now() - run_start, paste(sprintf("%s: %.0f s", head(names(laps), -1L), diff(laps)),
                                     collapse = ", "), build))
