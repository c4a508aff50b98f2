source("wrapper.R", local = TRUE)
C_PSI_FUN <- getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE)

# good with the arguments of args in place of its own, NULL included
with_args <- function(good, args) {
  good[names(args)] <- args
  good
}

test_that("the example wrapper refuses what the routine cannot take", {
  tab <- usual_seed(4, 2)
  refused <- list(
    list(args = list(theta = "2"), msg = "'theta' must be a single number"),
    list(args = list(theta = c(1, 2)), msg = "'theta' must be a single number"),
    list(args = list(theta = NULL), msg = "'theta' must be a single number"),
    list(args = list(theta = list(2)), msg = "'theta' must be a single number"),
    list(args = list(theta = numeric()), msg = "'theta' must be a single number"),
    list(args = list(table = as.double(tab)), msg = "'table' must be a square numeric matrix"),
    list(args = list(table = tab[, 1:3]), msg = "'table' must be a square numeric matrix"),
    list(args = list(table = matrix(as.character(tab), 4)),
         msg = "'table' must be a square numeric matrix"),
    list(args = list(rows = c(0.5, 1)), msg = "'rows' must hold whole numbers"),
    list(args = list(rows = c(1, NA)), msg = "'rows' must hold whole numbers"),
    list(args = list(rows = c(3, 4)), msg = "'rows' must lie in 0..3"),
    list(args = list(rows = factor(c(3, 4))), msg = "'rows' must be numeric, not factor"),
    list(args = list(rows = "1"), msg = "'rows' must be numeric, not character"),
    list(args = list(rows = TRUE), msg = "'rows' must be numeric, not logical"),
    list(args = list(rows = 2.7), msg = "'rows' must hold whole numbers"),
    list(args = list(values = 1:3), msg = "'values' must have length 4, not 3"),
    list(args = list(values = c(1, 2, 3, 2^31)), msg = "'values' must hold whole numbers"),
    list(args = list(values = factor(1:4)), msg = "'values' must be numeric, not factor"),
    list(args = list(values = c(1, 2, 3, 2.5)), msg = "'values' must hold whole numbers"),
    list(args = list(sum = 1:2), msg = "'sum' must have length 1, not 2"),
    list(args = list(sum = "0"), msg = "'sum' must be numeric, not character"))
  good <- list(theta = 2, table = tab, rows = c(3, 2), values = 1:4)
  for (case in refused) {
    set.seed(6)
    before <- r_seed()
    expect_error(do.call(psi_draws, with_args(good, case$args)), case$msg, fixed = TRUE)
    expect_identical(r_seed(), before, label = case$msg)
  }
})

test_that("the example wrapper gives the direct call's table, sum and stream", {
  K <- 45; theta <- 1.7
  tab <- usual_seed(K, theta)
  tab[1, 3] <- 0.25
  rows <- c(0, K - 1, 7, 7, 30)
  set.seed(14)
  got <- psi_draws(theta, tab, rows, as.double(10 * (0:(K - 1))), sum = 3)
  after <- r_seed()
  set.seed(14)
  direct <- psi_fun(theta, rows, 10L * (0:(K - 1)), tab, sum = 3L)
  expect_identical(got, direct)
  expect_identical(after, r_seed())
})

test_that("the example wrapper takes an NA value or sum, as the routine does", {
  K <- 5; tab <- usual_seed(K, 2)
  for (case in list(list(values = c(0:3, NA), sum = 0L), list(values = 0:4, sum = NA))) {
    set.seed(3)
    got <- psi_draws(2, tab, rep(K - 1, 200), case$values, sum = case$sum)
    after <- r_seed()
    set.seed(3)
    direct <- psi_fun(2, rep(K - 1, 200), as.integer(case$values), tab,
                      sum = as.integer(case$sum), NAOK = TRUE)
    expect_identical(got$sum, NA_integer_)
    expect_identical(got$table, direct$table)
    expect_identical(after, r_seed())
  }
})

test_that("usual_seed makes a K x K matrix or refuses before allocating", {
  expect_identical(usual_seed(1, 2), matrix(1, 1, 1))
  expect_identical(usual_seed(3L, 2), matrix(c(1, 0, 0, 0, 2, 0, 0, 0, 0), 3))
  refused <- list(
    list(args = list(K = 0), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(K = 2.7), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(K = c(3, 1000)), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(K = factor(3)), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(K = "5"), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(K = NA_real_), msg = "'K' must be a single whole number in 1..46340"),
    # refused before a table of 46341^2 doubles, 17 GB, is allocated
    list(args = list(K = 46341), msg = "'K' must be a single whole number in 1..46340"),
    list(args = list(theta = c(2, 3)), msg = "'theta' must be a single number"),
    list(args = list(theta = NULL), msg = "'theta' must be a single number"),
    list(args = list(theta = list(2)), msg = "'theta' must be a single number"),
    list(args = list(theta = numeric()), msg = "'theta' must be a single number"))
  for (case in refused)
    expect_error(do.call(usual_seed, with_args(list(K = 4, theta = 2), case$args)),
                 case$msg, fixed = TRUE)
})

# A matrix as readRDS can give one back: a dim attribute that claims more
# than the data holds, which R's own dim<- refuses to set
lying_dim <- function(x, side) {
  text <- rawToChar(serialize(x, NULL, ascii = TRUE))
  from <- sprintf("dim\n13\n2\n%d\n%d\n", nrow(x), ncol(x))
  expect_true(grepl(from, text, fixed = TRUE))
  unserialize(charToRaw(sub(from, sprintf("dim\n13\n2\n%d\n%d\n", side, side), text, fixed = TRUE)))
}

test_that("the example wrapper measures what .C passes, not what methods say", {
  # classes whose methods claim other sizes than the data holds
  registerS3method("dim", "big_liar", function(x) c(3000L, 3000L))
  registerS3method("length", "long_liar", function(x) 4L)
  registerS3method("length", "one_liar", function(x) 1L)
  liar <- function(x, class) structure(x, class = class)
  crafted <- lying_dim(usual_seed(2, 2), 3000)
  expect_identical(c(length(crafted), dim(crafted)), c(4L, 3000L, 3000L))
  refused <- list(
    # values of the claimed side: unchecked, the completion writes 3000^2 entries
    list(args = list(table = liar(usual_seed(2, 2), "big_liar"), values = 1:3000),
         msg = "'table' has a class whose length() or dim() disagrees with its data"),
    list(args = list(table = crafted, values = 1:3000),
         msg = "'table' has dim 3000 x 3000 but holds 4 numbers"),
    list(args = list(table = liar(usual_seed(1, 2), "long_liar"), values = 0:3),
         msg = "'table' has a class whose length() or dim() disagrees with its data"),
    list(args = list(table = usual_seed(4, 2), values = liar(1L, "long_liar")),
         msg = "'values' has a class whose length() or dim() disagrees with its data"),
    list(args = list(sum = liar(integer(0), "one_liar")),
         msg = "'sum' has a class whose length() or dim() disagrees with its data"),
    list(args = list(rows = liar(integer(0), "one_liar")),
         msg = "'rows' has a class whose length() or dim() disagrees with its data"),
    list(args = list(theta = liar(numeric(0), "one_liar")),
         msg = "'theta' has a class whose length() or dim() disagrees with its data"),
    # the type is named, not the matrix class
    list(args = list(table = matrix("0", 4, 4)), msg = "'table' must be a square numeric matrix, not character"),
    list(args = list(values = matrix(letters[1:4], 2)), msg = "'values' must be numeric, not character"),
    list(args = list(values = matrix(TRUE, 2, 2)), msg = "'values' must be numeric, not logical"),
    list(args = list(values = matrix(1i, 2, 2)), msg = "'values' must be numeric, not complex"),
    list(args = list(values = matrix(list(1, 2, 3, 4), 2)), msg = "'values' must be numeric, not list"),
    list(args = list(theta = factor(2)), msg = "'theta' must be a single number"))
  good <- list(theta = 2, table = usual_seed(4, 2), rows = c(3, 2), values = 1:4, sum = 0L)
  for (case in refused) {
    set.seed(6)
    before <- r_seed()
    expect_error(do.call(psi_draws, with_args(good, case$args)), case$msg, fixed = TRUE)
    expect_identical(r_seed(), before, label = case$msg)
  }
  # an honest class goes through as its data, and comes back a plain matrix
  tab <- structure(usual_seed(4, 2), class = "honest")
  set.seed(6)
  got <- psi_draws(2, tab, c(3, 2), 1:4)
  set.seed(6)
  expect_identical(got, psi_draws(2, unclass(tab), c(3, 2), 1:4))
})

test_that("the wrapper's largest side is sampling.h's", {
  defined <- grep("^#define MORLAVEN_MAX_SIDE ", readLines("../../src/sampling.h"), value = TRUE)
  expect_identical(max_side, as.integer(sub("^#define MORLAVEN_MAX_SIDE ([0-9]+).*", "\\1", defined)))
})
