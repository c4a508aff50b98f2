test_that("inputs outside the limits are R errors that leave the stream alone", {
  tab <- usual_seed(4, 2)
  cases <- list(
    list(rows = c(0, 1, 7), msg = "row number 7 at position 3 is outside 0..3"),
    list(rows = c(3, -1), msg = "row number -1 at position 2 is outside 0..3"),
    list(rows = c(2, NA), msg = "row number NA at position 2 is outside 0..3"),
    list(rows = 0, K = 0, msg = "table size 0 has no row to draw from"),
    list(rows = 0, K = NA, msg = "table size NA has no row to draw from"),
    list(rows = 0, n = NA, msg = "number of draws NA is not a count"),
    list(rows = integer(), K = 46341,
         msg = "table size 46341 is larger than 46340, the largest square table .C can pass"))
  for (case in cases) {
    set.seed(9)
    before <- r_seed()
    expect_error(psi_fun(2, case$rows, 1:4, tab, K = if (is.null(case$K)) 4 else case$K,
                         n = if (is.null(case$n)) length(case$rows) else case$n, NAOK = TRUE),
                 case$msg, fixed = TRUE)
    expect_identical(r_seed(), before, label = case$msg)
  }
  expect_identical(psi_fun(2, 3, 1:4, tab)$sum, 3L)
})

test_that("a sum past the integer range is NA with R's own overflow warning", {
  r_warning <- function() tryCatch(.Machine$integer.max + 1L, warning = conditionMessage)
  K <- 6; tab <- usual_seed(K, 1); rows <- rep(K - 1L, 5)
  for (language in c("en", "de")) {
    withr::local_envvar(LANGUAGE = language)
    set.seed(4)
    expect_warning(got <- psi_fun(1, rows, rep(10L, K), tab, sum = .Machine$integer.max - 25L),
                   r_warning(), fixed = TRUE)
    expect_identical(got$sum, NA_integer_)
    after <- r_seed()
    set.seed(4)
    expect_warning(psi_fun_ref(1, rows, rep(10L, K), tab, sum = .Machine$integer.max - 25L))
    expect_identical(after, r_seed())
  }
})

test_that("every draw is made even when warnings are errors", {
  withr::local_options(warn = 2)
  K <- 6; tab <- usual_seed(K, 1); rows <- rep(K - 1L, 5)
  set.seed(4)
  expect_error(psi_fun(1, rows, rep(10L, K), tab, sum = .Machine$integer.max))
  after <- r_seed()
  set.seed(4)
  for (r in rows) draw_ref(rep(10L, K), complete_ref(1, tab)[, r + 1])
  expect_identical(after, r_seed())
})
