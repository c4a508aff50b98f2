test_that("the completed table has the bits of R's own arithmetic", {
  for (theta in c(0.7, 2, 1e-3, 13, -1.5)) for (K in c(3, 12, 70)) {
    tab <- usual_seed(K, theta)
    expect_identical(psi_fun(theta, integer(), 0:(K - 1), tab)$table,
                     complete_ref(theta, tab), label = sprintf("theta %g, K %d", theta, K))
  }
})

test_that("every input entry is kept and feeds the recursion as given", {
  set.seed(7)
  K <- 30
  tab <- matrix(runif(K * K, -1, 1), K, K)
  got <- psi_fun(1.3, integer(), 0:(K - 1), tab)$table
  expect_identical(got, complete_ref(1.3, tab))
  written <- col(tab) >= 3 & row(tab) >= 2 & row(tab) <= col(tab)
  expect_identical(got[!written], tab[!written])
  expect_true(all(got[written] != tab[written]))
})

test_that("the Stirling seed gives theta^j |s(m, j)| / m!", {
  K <- 15; theta <- 0.4
  s <- matrix(0, K, K); s[1, 1] <- 1
  for (m in 1:(K - 1)) for (j in 1:(m + 1))
    s[j, m + 1] <- (m - 1) * s[j, m] + if (j > 1) s[j - 1, m] else 0
  exact <- theta^(row(s) - 1) * s / factorial(col(s) - 1)
  got <- psi_fun(theta, integer(), 0:(K - 1), usual_seed(K, theta))$table
  expect_equal(got, exact, tolerance = 1e-13)
})

test_that("tables of side one or two come back as passed", {
  for (tab in list(matrix(3), matrix(c(1, 0.5, 2, 4), 2)))
    expect_identical(psi_fun(2, integer(), seq_len(nrow(tab)), tab)$table, tab)
})

test_that("NA and NaN inputs give NA entries where R's arithmetic does, other entries its bits", {
  # which of NA and NaN an entry becomes is the compiler's operand order
  tab <- na_nan_seed()
  got <- psi_fun(2, integer(), 0:39, tab, NAOK = TRUE)$table
  ref <- complete_ref(2, tab)
  expect_identical(is.na(got), is.na(ref))
  expect_identical(got[!is.na(got)], ref[!is.na(ref)])
})
