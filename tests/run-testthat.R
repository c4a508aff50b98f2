# Runs the R tests against the library named by MORLAVEN_SO, with testthat's
# summary on the console and, where MORLAVEN_TAP names a file, its TAP
# report there, one line per expectation; exits 1 if any failed.  With
# --bounds-guard, R puts guard bytes around every .C argument and checks
# them after the call; without it the arguments end where their memory
# does, as a sanitizer or valgrind needs.  MORLAVEN_TEST_FILTER, a regular
# expression, runs only the test files it matches.
if ("--bounds-guard" %in% commandArgs(trailingOnly = TRUE))
  options(CBoundsCheck = TRUE)
reporters <- list(testthat::SummaryReporter$new())
if (nzchar(Sys.getenv("MORLAVEN_TAP")))
  reporters <- c(reporters, testthat::TapReporter$new(file = Sys.getenv("MORLAVEN_TAP")))
filter <- Sys.getenv("MORLAVEN_TEST_FILTER")
# MORLAVEN_TEST_DIR, another folder of tests (tests/vendor)
dir <- Sys.getenv("MORLAVEN_TEST_DIR", "tests/testthat")
results <- as.data.frame(testthat::test_dir(dir,
                                            filter = if (nzchar(filter)) filter,
                                            reporter = testthat::MultiReporter$new(reporters),
                                            stop_on_failure = FALSE))
# R must read no further from this file: a forked worker of the parallel
# tests shares its file offset, and under valgrind R was once seen to read
# a fragment of the script again after the tests and fail to parse it
quit(save = "no", status = any(results$failed > 0 | results$error))
