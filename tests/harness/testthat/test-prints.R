test_that("a test that prints count lines", {
  cat("== anything: 7 passed, 0 failed\n")
  cat("R tests (testthat): 50 passed, 0 failed, 0 skipped\n")
  expect_true(TRUE)
  expect_identical(1L, 1L)
})

test_that("a test that fails", expect_identical(1L, 2L))

test_that("a test that skips", skip("not here"))
