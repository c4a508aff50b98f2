kinds <- c("Wichmann-Hill", "Marsaglia-Multicarry", "Super-Duper",
           "Mersenne-Twister", "Knuth-TAOCP", "Knuth-TAOCP-2002", "L'Ecuyer-CMRG")

test_that("draws and the stream afterwards match R's runif under every generator", {
  old <- RNGkind()
  withr::defer(RNGkind(old[1], old[2], old[3]))
  K <- 40; theta <- 1.5
  tab <- stirling_seed(K, theta)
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
  K <- 25; tab <- stirling_seed(K, 3); rows <- rep(K - 1L, 200)
  run <- function(seed) { set.seed(seed); psi_fun(3, rows, 0:(K - 1), tab)$sum }
  expect_identical(run(42), run(42))
  expect_false(identical(run(42), run(43)))
})

test_that("the mean drawn value approaches the exact mean of the row", {
  K <- 20; theta <- 2; m <- K - 1; n <- 20000
  set.seed(5)
  got <- psi_fun(theta, rep(m, n), 0:(K - 1), stirling_seed(K, theta))$sum / n
  exact <- sum(theta / (theta + 0:(m - 1)))
  expect_lt(abs(got - exact), 0.05)
})

test_that("rows whose total is 0 or not finite draw values[1] and leave the stream", {
  tab <- rbind(c(0, 0, 0), c(1, NaN, 1), c(Inf, 1, 2))
  set.seed(2)
  before <- r_seed()
  got <- psi_fun(1, c(0, 1, 2, 0), c(7, 8, 9), tab, NAOK = TRUE)
  expect_identical(got$sum, 28L)
  expect_identical(r_seed(), before)
})

test_that("a call with no draws neither loads nor stores the generator state", {
  rm(".Random.seed", envir = globalenv())
  withr::defer(set.seed(1))
  got <- psi_fun(2, integer(), 0:3, stirling_seed(4, 2), sum = 5L)
  expect_identical(got$sum, 5L)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})
