# Runs the R tests against the library named by MORLAVEN_SO and ends with
# their count.
results <- as.data.frame(testthat::test_dir("tests/testthat", reporter = "summary",
                                            stop_on_failure = FALSE))
bad <- results$failed > 0 | results$error
skipped <- results$skipped & !bad
cat(sprintf("R tests (testthat): %d passed, %d failed, %d skipped\n",
            sum(!bad & !skipped), sum(bad), sum(skipped)))
