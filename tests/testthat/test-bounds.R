# R keeps vectors of 128 bytes or less in its own pages, where a sanitizer
# or valgrind cannot see past their ends; these vectors are all larger, so
# that a read or write one element out is caught.

test_that("draws at the table's first and last entries stay inside every vector", {
  K <- 40; theta <- 1e6
  # so large a theta puts the last row's weight in its last column
  tab <- usual_seed(K, theta)
  rows <- c(0L, rep(K - 1L, 98), 0L)
  values <- seq(7L, by = 3L, length.out = K)
  set.seed(21)
  got <- psi_fun(theta, rows, values, tab)
  after <- r_seed()
  set.seed(21)
  ref <- psi_fun_ref(theta, rows, values, tab)
  expect_identical(got, ref)
  expect_identical(after, r_seed())
  expect_identical(got$sum, 2L * values[1] + 98L * values[K])
})

test_that("row numbers are read up to the number of draws and no further", {
  K <- 40; tab <- usual_seed(K, 2); rows <- c(rep(K - 1L, 199), K)
  expect_error(psi_fun(2, rows, 0:(K - 1), tab),
               "row number 40 at position 200 is outside 0..39", fixed = TRUE)
  set.seed(3)
  got <- psi_fun(2, rows, 0:(K - 1), tab, n = 199)$sum
  set.seed(3)
  expect_identical(got, psi_fun_ref(2, rows[1:199], 0:(K - 1), tab)$sum)
})
