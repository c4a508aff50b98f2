kinds <- c("Wichmann-Hill", "Marsaglia-Multicarry", "Super-Duper",
           "Mersenne-Twister", "Knuth-TAOCP", "Knuth-TAOCP-2002", "L'Ecuyer-CMRG")

test_that("draws and the stream afterwards match R's runif under every generator", {
  old <- RNGkind()
  withr::defer(RNGkind(old[1], old[2], old[3]))
  K <- 40; theta <- 1.5
  tab <- usual_seed(K, theta)
  # Marsaglia-Multicarry warns that it is a poor generator
  seed <- function(kind) suppressWarnings(set.seed(11, kind = kind))
  for (kind in kinds) {
    seed(kind)
    rows <- sample.int(K, 500, replace = TRUE) - 1L
    got <- psi_fun(theta, rows, 0:(K - 1), tab, sum = 3L)
    after <- r_seed()
    seed(kind)
    rows <- sample.int(K, 500, replace = TRUE) - 1L
    ref <- psi_fun_ref(theta, rows, 0:(K - 1), tab, sum = 3L)
    expect_identical(got$sum, ref$sum, label = kind)
    expect_identical(after, r_seed(), label = kind)
  }
})

test_that("the same seed gives the same draws, another seed others", {
  K <- 25; tab <- usual_seed(K, 3); rows <- rep(K - 1L, 200)
  run <- function(seed) { set.seed(seed); psi_fun(3, rows, 0:(K - 1), tab)$sum }
  expect_identical(run(42), run(42))
  expect_false(identical(run(42), run(43)))
})

test_that("the mean drawn value approaches the exact mean of the row", {
  K <- 20; theta <- 2; m <- K - 1; n <- 20000
  set.seed(5)
  got <- psi_fun(theta, rep(m, n), 0:(K - 1), usual_seed(K, theta))$sum / n
  exact <- sum(theta / (theta + 0:(m - 1)))
  expect_lt(abs(got - exact), 0.05)
})

test_that("rows whose total is 0 or not finite draw values[1], leave the stream and warn", {
  tab <- cbind(c(0, 0, 0), c(1, NaN, 1), c(Inf, 1, 2))
  set.seed(2)
  before <- r_seed()
  expect_warning(got <- psi_fun(1, c(0, 1, 2, 0), c(7, 8, 9), tab, NAOK = TRUE),
                 paste("4 draws met a row whose weights sum to less than .Machine$double.xmin",
                       "or to no finite number (first: row 0 at position 1)"),
                 fixed = TRUE)
  expect_identical(got$sum, 28L)
  expect_identical(r_seed(), before)
})

test_that("rows past the largest double warn once and draw as they did", {
  # with theta = 200 the usual seed's rows sum past the largest double from
  # row 2540 on
  K <- 2600; theta <- 200
  tab <- usual_seed(K, theta)
  completed <- psi_fun(theta, integer(), 0:(K - 1), tab)$table
  rows <- c(10L, 2599L, 2539L, 2540L, 5L, 2599L)
  set.seed(30)
  expect_warning(got <- psi_fun(theta, rows, 0:(K - 1), tab),
                 paste("3 draws met a row whose weights sum to less than .Machine$double.xmin",
                       "or to no finite number (first: row 2599 at position 2)"),
                 fixed = TRUE)
  after <- r_seed()
  set.seed(30)
  ref <- 0L
  for (r in rows) ref <- ref + draw_ref(0:(K - 1), completed[, r + 1])
  expect_identical(got$sum, ref)
  expect_identical(after, r_seed())
  set.seed(30)
  expect_silent(psi_fun(theta, c(10L, 2539L, 5L), 0:(K - 1), tab))
})

test_that("row 1 seeded with (0, theta 2^-996) draws the usual seed's picks and past its overflow", {
  # rows m >= 1 depend on row 1 linearly: each is the usual one times
  # 2^-996, exactly, so every running sum and draw scales with it
  K <- 2600; theta <- 200
  usual <- usual_seed(K, theta)
  scaled <- usual
  scaled[2, 2] <- theta * 2^-996
  rows <- c(10L, 2539L, 5L, 1L, 0L)
  set.seed(33)
  ref <- psi_fun(theta, rows, 0:(K - 1), usual)$sum
  ref_seed <- r_seed()
  set.seed(33)
  expect_silent(got <- psi_fun(theta, rows, 0:(K - 1), scaled))
  expect_identical(got$sum, ref)
  expect_identical(r_seed(), ref_seed)
  # row 2599 overflows under the usual seed; here its draws have the exact mean
  n <- 2000; m <- K - 1
  set.seed(34)
  expect_silent(far <- psi_fun(theta, rep(m, n), 0:(K - 1), scaled))
  expect_lt(abs(far$sum / n - sum(theta / (theta + 0:(m - 1)))), 2.5)
})

test_that("subnormal totals never pick a zero weight, and their draws are counted", {
  # weights exponentiated from logs without normalising: exp(-745) is the
  # least double, and runif(0, total) rounds to 0 for about half the draws
  tab <- matrix(c(1, 0, 0, exp(-745)), 2, 2)
  set.seed(5)
  expect_warning(got <- psi_fun(1, rep(1L, 1e4), 0:1, tab),
                 "10000 draws met a row whose weights sum to less than .Machine$double.xmin",
                 fixed = TRUE)
  expect_identical(got$sum, 10000L)
  after <- r_seed()
  set.seed(5)
  runif(1e4)
  expect_identical(after, r_seed())
  # running sums -w, 0, w: a draw above 0 never stops at the sum 0
  w <- 5e-324
  set.seed(6)
  expect_warning(got <- psi_fun(1, rep(0L, 200), c(10L, 20L, 30L), cbind(c(-w, w, w), 0, 0)))
  expect_identical(got$sum, 200L * 30L)
})

test_that("R's elapsed time limit ends a long call, and R goes on", {
  withr::local_envvar(LANGUAGE = "en")
  K <- 500L; tab <- usual_seed(K, 1); psi <- as.double(tab)
  # some 20 to 40 s of draws here, and some fifty times as long under
  # valgrind; a thousandth of them timed first, as the machine runs now, so
  # that the bound, a tenth of the whole call's time, holds however loaded
  # the machine is
  rows <- rep(K - 1L, 2e7)
  some <- rows[seq_len(length(rows) / 1000)]
  part <- system.time(.C("PSI_FUN", 1, some, length(some), 0:(K - 1L), K, psi, 0L,
                         PACKAGE = "Morlaven"))[["elapsed"]]
  set.seed(31)
  started <- proc.time()[["elapsed"]]
  setTimeLimit(elapsed = 1, transient = TRUE)
  withr::defer(setTimeLimit())
  expect_error(.C("PSI_FUN", 1, rows, length(rows), 0:(K - 1L), K, psi, 0L, PACKAGE = "Morlaven"),
               "reached elapsed time limit", fixed = TRUE)
  setTimeLimit()
  expect_lt(proc.time()[["elapsed"]] - started, max(2, 100 * part))
  set.seed(32)
  got <- psi_fun(1, rows[1:50], 0:(K - 1), tab)
  set.seed(32)
  expect_identical(got$sum, psi_fun_ref(1, rows[1:50], 0:(K - 1), tab)$sum)
})

test_that("a call with no draws neither loads nor stores the generator state", {
  rm(".Random.seed", envir = globalenv())
  withr::defer(set.seed(1))
  got <- psi_fun(2, integer(), 0:3, usual_seed(4, 2), sum = 5L)
  expect_identical(got$sum, 5L)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})
