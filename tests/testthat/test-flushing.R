# A shared object linked with gcc -Ofast switches the whole process to
# flushing subnormals to zero when it is loaded, and no R code can switch it
# back: so this runs in an R process of its own.
test_that("a flushing mode set by an -Ofast library is warned of, and what it picks", {
  got <- in_own_process("fastmath", "int fastmath_loaded(void) { return 1; }", "-Ofast", c(
    'args <- commandArgs(TRUE)',
    'dyn.load(args[1])',
    # row 0 = (0, 4 DBL_MIN): under the mode a quarter of runif(0, total) flush to 0
    'call <- function() {',
    '  warned <- character()',
    '  set.seed(5)',
    '  sum <- withCallingHandlers(',
    '    .C("PSI_FUN", 0, rep(0L, 1e4), 10000L, 0:1, 2L, c(0, 4 * .Machine$double.xmin, 0, 0),',
    '       0L, PACKAGE = "Morlaven")[[7]],',
    '    warning = function(w) { warned <<- c(warned, conditionMessage(w))',
    '                            invokeRestart("muffleWarning") })',
    '  list(sum = sum, warned = warned, flushes = .Machine$double.xmin / 2 == 0)',
    '}',
    # rows 0 and 1 all subnormal: (0, 1.11e-308, 0, 5.56e-309, 0) and
    # (0, 0, 4.94e-324, 0, 0); the sum counts the picks of column 0
    'subnormal <- function() {',
    '  tab <- matrix(0, 5, 5); tab[2, 1] <- 1.11e-308; tab[4, 1] <- 5.56e-309',
    '  tab[3, 2] <- 4.94e-324',
    '  set.seed(8)',
    '  r <- withCallingHandlers(',
    '    .C("PSI_FUN", 0, rep(0:1, 2000), 4000L, c(1L, 0L, 0L, 0L, 0L), 5L, tab, 0L,',
    '       PACKAGE = "Morlaven")[[7]],',
    '    warning = function(w) { if (grepl("^4000 draws met", conditionMessage(w)))',
    '                              invokeRestart("muffleWarning") })',
    '  r',
    '}',
    'before <- call(); zero_before <- subnormal()',
    'dyn.load(args[2])',
    'saveRDS(list(before = before, after = call(), zero_before = zero_before,',
    '             zero_after = suppressWarnings(subnormal())), args[3])'))

  expect_identical(got$before, list(sum = 10000L, warned = character(), flushes = FALSE))
  expect_true(got$after$flushes)
  expect_identical(got$after$sum, 10000L)
  # rows whose every weight is subnormal sum to 0 under the mode, and pick
  # column 0 as a row of zeros does; under IEEE arithmetic never
  expect_identical(got$zero_before, 0L)
  expect_identical(got$zero_after, 4000L)
  expect_identical(got$after$warned,
                   paste("this R process flushes subnormal numbers to zero, so table entries",
                         "and draws that would be subnormal differ from IEEE arithmetic; the",
                         "usual cause is a library built with -Ofast or -ffast-math loaded into R"))
})
