source("../../examples/wrapper.R", local = TRUE)

test_that("the example wrapper refuses what the routine cannot take", {
  tab <- stirling_seed(4, 2)
  refused <- list(
    list(args = list(theta = "2"), msg = "'theta' must be a single number"),
    list(args = list(theta = c(1, 2)), msg = "'theta' must be a single number"),
    list(args = list(table = as.double(t(tab))), msg = "'table' must be a square numeric matrix"),
    list(args = list(table = tab[, 1:3]), msg = "'table' must be a square numeric matrix"),
    list(args = list(table = matrix(as.character(tab), 4)),
         msg = "'table' must be a square numeric matrix"),
    list(args = list(rows = c(0.5, 1)), msg = "'rows' must hold whole numbers"),
    list(args = list(rows = c(1, NA)), msg = "'rows' must hold whole numbers"),
    list(args = list(rows = c(3, 4)), msg = "'rows' must lie in 0..3"),
    list(args = list(rows = factor(1)), msg = "'rows' must be numeric, not factor"),
    list(args = list(values = 1:3), msg = "'values' must have length 4, not 3"),
    list(args = list(values = c(1, 2, 3, 2^31)), msg = "'values' must hold whole numbers"),
    list(args = list(sum = 1:2), msg = "'sum' must have length 1, not 2"))
  good <- list(theta = 2, table = tab, rows = c(3, 2), values = 1:4)
  for (case in refused) {
    set.seed(6)
    before <- r_seed()
    expect_error(do.call(psi_draws, modifyList(good, case$args)), case$msg, fixed = TRUE)
    expect_identical(r_seed(), before, label = case$msg)
  }
})

test_that("the example wrapper gives the direct call's table, sum and stream", {
  K <- 45; theta <- 1.7
  tab <- stirling_seed(K, theta)
  tab[3, 1] <- 0.25
  rows <- c(0, K - 1, 7, 7, 30)
  set.seed(14)
  got <- psi_draws(theta, t(tab), rows, as.double(10 * (0:(K - 1))), sum = 3)
  after <- r_seed()
  set.seed(14)
  direct <- psi_fun(theta, rows, 10L * (0:(K - 1)), tab, sum = 3L)
  # the wrapper's table holds row m in column m + 1
  expect_identical(got, list(table = t(direct$table), sum = direct$sum))
  expect_identical(after, r_seed())
  expect_identical(psi_draws(theta, usual_seed(K, theta), integer(), 0:(K - 1))$table,
                   t(psi_fun(theta, integer(), 0:(K - 1), stirling_seed(K, theta))$table))
})
