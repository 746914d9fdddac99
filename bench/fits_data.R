# Data sets of `make bench-fits` (bench/bench_fits.R): real data from sn,
# mclust, MASS and datasets, and a sampler of normal, t, skew-normal and
# skew-t mixtures with known parameters.

# A data matrix of the named columns, rows with a missing value dropped.
take <- function(d, cols) {
  x <- as.matrix(d[, cols, drop = FALSE])
  storage.mode(x) <- "double"
  x[stats::complete.cases(x), , drop = FALSE]
}

load_data <- function() {
  e <- new.env()
  utils::data("ais", package = "sn", envir = e)
  utils::data(list = c("diabetes", "banknote", "wdbc", "thyroid"), package = "mclust",
              envir = e)
  utils::data(list = c("geyser", "crabs", "cats", "Boston", "hills"), package = "MASS",
              envir = e)
  as.list(e)
}

# The g = 1 cases: pairs and triples of variables of many real data sets.
single_cases <- function(d, quick = FALSE) {
  cases <- list()
  add <- function(name, x) cases[[name]] <<- x
  ais_vars <- c("RCC", "WCC", "Hc", "Hg", "Fe", "BMI", "SSF", "Bfat", "LBM", "Ht", "Wt")
  pairs <- utils::combn(ais_vars, 2)
  for (j in seq(1L, ncol(pairs), by = if (quick) 9L else 3L))
    add(paste0("ais:", paste(pairs[, j], collapse = ",")), take(d$ais, pairs[, j]))
  triples <- utils::combn(ais_vars, 3)
  for (j in seq(1L, ncol(triples), by = if (quick) 41L else 14L))
    add(paste0("ais:", paste(triples[, j], collapse = ",")), take(d$ais, triples[, j]))
  for (s in c("female", "male"))
    for (v in list(c("BMI", "Bfat"), c("LBM", "Bfat"), c("Ht", "Wt")))
      add(sprintf("ais[%s]:%s", s, paste(v, collapse = ",")),
          take(d$ais[d$ais$sex == s, ], v))
  dv <- c("glucose", "insulin", "sspg")
  for (v in c(utils::combn(3, 2, simplify = FALSE), list(1:3)))
    add(paste0("diabetes:", paste(dv[v], collapse = ",")), take(d$diabetes, dv[v]))
  bv <- c("Length", "Left", "Right", "Bottom", "Top", "Diagonal")
  for (v in list(c(1, 6), c(2, 3), c(4, 5), c(4, 6), c(5, 6), c(1, 2, 3), c(4, 5, 6),
                 c(2, 4, 6)))
    add(paste0("banknote:", paste(bv[v], collapse = ",")), take(d$banknote, bv[v]))
  for (s in c("genuine", "counterfeit"))
    add(sprintf("banknote[%s]:Bottom,Top,Diagonal", s),
        take(d$banknote[d$banknote$Status == s, ], bv[4:6]))
  for (s in levels(datasets::iris$Species)) {
    ir <- datasets::iris[datasets::iris$Species == s, ]
    add(sprintf("iris[%s]", s), take(ir, 1:4))
    add(sprintf("iris[%s]:Sepal", s), take(ir, 1:2))
    add(sprintf("iris[%s]:Petal", s), take(ir, 3:4))
  }
  add("faithful", take(datasets::faithful, 1:2))
  add("geyser", take(d$geyser, 1:2))
  for (s in c("B", "O")) add(sprintf("crabs[%s]:FL,RW,CL", s),
                             take(d$crabs[d$crabs$sp == s, ], c("FL", "RW", "CL")))
  add("cats", take(d$cats, c("Bwt", "Hwt")))
  add("Boston:lstat,medv", take(d$Boston, c("lstat", "medv")))
  add("Boston:rm,medv", take(d$Boston, c("rm", "medv")))
  add("Boston:crim,nox,dis", take(d$Boston, c("crim", "nox", "dis")))
  add("hills", take(d$hills, c("dist", "climb", "time")))
  add("trees", take(datasets::trees, 1:3))
  add("swiss", take(datasets::swiss, c("Fertility", "Agriculture", "Education")))
  add("USArrests", take(datasets::USArrests, c("Murder", "Assault", "Rape")))
  add("airquality", take(datasets::airquality, c("Ozone", "Solar.R", "Wind", "Temp")))
  add("quakes:depth,mag", take(datasets::quakes, c("depth", "mag")))
  add("quakes:lat,long", take(datasets::quakes, c("lat", "long")))
  add("LifeCycleSavings", take(datasets::LifeCycleSavings, c("sr", "pop15", "dpi")))
  add("mtcars", take(datasets::mtcars, c("mpg", "disp", "hp")))
  add("stackloss", take(datasets::stackloss, c("Air.Flow", "Water.Temp", "stack.loss")))
  add("rock", take(datasets::rock, c("area", "peri", "shape")))
  add("attitude", take(datasets::attitude, c("rating", "complaints", "privileges")))
  if (quick) cases <- cases[seq(1L, length(cases), by = 2L)]
  cases
}

# Draws n rows from a mixture: Y = mu + delta |U0| + e, e ~ N(0, sigma), and
# for the t families everything but mu divided by sqrt(W), W ~ Gamma(nu/2,
# rate nu/2). Returns the data and the true parameters in mvmix's form.
simulate_mixture <- function(n, par, family, seed) {
  set.seed(seed)
  p <- nrow(par$mu); g <- length(par$prop)
  cl <- sample.int(g, n, replace = TRUE, prob = par$prop)
  x <- matrix(0, n, p)
  for (k in seq_len(g)) {
    rows <- which(cl == k); m <- length(rows)
    if (m == 0L) next
    e <- matrix(stats::rnorm(m * p), m) %*% chol(par$sigma[, , k])
    if (family %in% c("skew-normal", "skew-t"))
      e <- e + outer(abs(stats::rnorm(m)), par$delta[, k])
    if (family %in% c("t", "skew-t"))
      e <- e / sqrt(stats::rgamma(m, par$dof[k] / 2, rate = par$dof[k] / 2))
    x[rows, ] <- sweep(e, 2L, par$mu[, k], "+")
  }
  colnames(x) <- paste0("y", seq_len(p))
  list(x = x, par = par, family = family, labels = cl)
}

# Known mixtures: 3-component skew-normal (n = 2000, p = 3), 2- and
# 3-component skew-t, a 2-component skew-normal pair for the nested checks.
simulated_sets <- function() {
  sig3 <- function(a, r) { s <- matrix(r, 3, 3); diag(s) <- 1; a * s }
  list(
    "sim SN g=3 p=3" = simulate_mixture(2000, list(
      prop = c(0.3, 0.3, 0.4),
      mu = cbind(c(0, 0, 0), c(4, 4, 0), c(-3, 4, 3)),
      sigma = array(c(sig3(1, 0.3), sig3(0.7, -0.2), sig3(1.2, 0.1)), c(3, 3, 3)),
      delta = cbind(c(2, 1, 0), c(-1, 2, 1), c(0, -2, 2))), "skew-normal", 101),
    "sim SN g=2 p=2" = simulate_mixture(500, list(
      prop = c(0.6, 0.4), mu = cbind(c(0, 0), c(3, 2)),
      sigma = array(c(1, 0.4, 0.4, 1, 0.8, -0.2, -0.2, 0.5), c(2, 2, 2)),
      delta = cbind(c(2, -1), c(-1.5, 1.5))), "skew-normal", 102),
    "sim ST g=2 p=2" = simulate_mixture(1000, list(
      prop = c(0.5, 0.5), mu = cbind(c(0, 0), c(5, 3)),
      sigma = array(c(1, 0.5, 0.5, 1, 1.5, 0, 0, 0.6), c(2, 2, 2)),
      delta = cbind(c(3, 1), c(-1, -2)), dof = c(4, 8)), "skew-t", 103),
    "sim ST g=3 p=3" = simulate_mixture(2000, list(
      prop = c(0.4, 0.35, 0.25),
      mu = cbind(c(0, 0, 0), c(5, 0, 2), c(0, 5, -2)),
      sigma = array(c(sig3(1, 0.3), sig3(0.8, 0), sig3(1, -0.3)), c(3, 3, 3)),
      delta = cbind(c(2, 2, 0), c(-2, 0, 1), c(1, -2, -1)), dof = c(5, 10, 3)), "skew-t", 104)
  )
}
