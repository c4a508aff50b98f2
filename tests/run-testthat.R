# Runs the R tests against the library named by MORLAVEN_SO and ends with
# their count.  With --bounds-guard, R puts guard bytes around every .C
# argument and checks them after the call; without it the arguments end
# where their memory does, as a sanitizer or valgrind needs.
if ("--bounds-guard" %in% commandArgs(trailingOnly = TRUE))
  options(CBoundsCheck = TRUE)
results <- as.data.frame(testthat::test_dir("tests/testthat", reporter = "summary",
                                            stop_on_failure = FALSE))
bad <- results$failed > 0 | results$error
skipped <- results$skipped & !bad
cat(sprintf("R tests (testthat): %d passed, %d failed, %d skipped\n",
            sum(!bad & !skipped), sum(bad), sum(skipped)))
# R must read no further from this file: a forked worker of the parallel
# tests shares its file offset, and under valgrind R was once seen to read
# a fragment of the script again after the tests and fail to parse it
quit(save = "no")
