# A flushing mode, once set, holds for the rest of the process and no R
# code can switch it back: so these run in an R process of their own, which
# sets the mode through fixtures/fpmode.c.

flushing_warning <- paste(
  "this R process flushes subnormal numbers to zero, so table entries and draws that would",
  "be subnormal differ from IEEE arithmetic; code loaded into R set the floating-point",
  "control register, as a library does that sets it itself, is linked with -mdaz-ftz, or",
  "was built with -Ofast or -ffast-math by GCC 12, Clang 18 or older")

test_that("a flushing mode is warned of, and what it picks", {
  got <- in_own_process("flushing", c(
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
    'dyn.load(args[2]); set <- .C("set_flushing", 0L)[[1]]',
    'saveRDS(list(set = set, before = before, after = call(), zero_before = zero_before,',
    '             zero_after = suppressWarnings(subnormal())), args[3])'))

  expect_identical(got$set, 1L)
  expect_identical(got$before, list(sum = 10000L, warned = character(), flushes = FALSE))
  expect_true(got$after$flushes)
  expect_identical(got$after$sum, 10000L)
  # rows whose every weight is subnormal sum to 0 under the mode, and pick
  # column 0 as a row of zeros does; under IEEE arithmetic never
  expect_identical(got$zero_before, 0L)
  expect_identical(got$zero_after, 4000L)
  expect_identical(got$after$warned, flushing_warning)
})

test_that("table_counts warns of a flushing mode and of a rounding direction once a call, after its draws", {
  got <- in_own_process("counts-mode", c(
    'args <- commandArgs(TRUE)',
    'dyn.load(args[1]); dyn.load(args[4])',
    'step <- .Call("step_table", 10, 300L, NULL, PACKAGE = "MorlavenNative")',
    'counts <- matrix(c(0L, 1L, 5L, 150L, 299L, 2L), 2)',
    'call <- function() {',
    '  warned <- character()',
    '  set.seed(3)',
    '  tables <- withCallingHandlers(',
    '    .Call("table_counts", step, counts, c(2, 7, 10), PACKAGE = "MorlavenNative"),',
    '    warning = function(w) { warned <<- c(warned, conditionMessage(w))',
    '                            invokeRestart("muffleWarning") })',
    '  list(tables = tables, warned = warned, seed = .Random.seed)',
    '}',
    'before <- call()',
    'dyn.load(args[2])',
    'invisible(.C("set_rounding", 1L)); upward <- call(); invisible(.C("set_rounding", 0L))',
    'set <- .C("set_flushing", 0L)[[1]]',
    'saveRDS(list(set = set, before = before, upward = upward, flushing = call()), args[3])'),
    more = native_library())
  rounding <- paste("this R process rounds floating-point results other than to nearest, so",
                    "table entries and draws differ from IEEE arithmetic; the usual cause is",
                    "a library that set the rounding direction (fesetround) and did not",
                    "restore it")
  expect_identical(got$set, 1L)
  expect_identical(got$before$warned, character())
  expect_identical(got$upward$warned, rounding)
  expect_identical(got$flushing$warned, flushing_warning)
  # every draw made, each taking its number from the stream
  for (mode in c("upward", "flushing")) {
    expect_identical(got[[mode]]$seed, got$before$seed, label = mode)
    expect_true(all(got[[mode]]$tables >= pmin(c(0L, 1L, 5L, 150L, 299L, 2L), 1L)), label = mode)
  }
  expect_identical(got$flushing$tables, got$before$tables)
})

# The route the warning names for older compilers: GCC up to 12 and Clang up
# to 18 link crtfastmath.o, which sets the mode when the object is loaded,
# into a shared object built with -Ofast; GCC 13 and Clang 19 no longer do.
test_that("a library built with -Ofast sets the mode when loaded only with older compilers", {
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  macros <- system(paste(cc, "-dM -E -x c /dev/null"), intern = TRUE)
  major <- function(name) as.integer(sub(".* ", "", grep(paste0("^#define ", name, " "), macros,
                                                          value = TRUE)))
  old <- if (any(grepl("^#define __clang__ ", macros))) major("__clang_major__") < 19 else
    major("__GNUC__") < 13
  dir <- tempfile("ofast")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  src <- file.path(dir, "ofast.c")
  so <- file.path(dir, paste0("ofast", .Platform$dynlib.ext))
  writeLines("int ofast_loaded(void) { return 1; }", src)
  expect_identical(system(paste(cc, "-shared -fpic -Ofast -o", shQuote(so), shQuote(src))), 0L)
  flushes <- system2(file.path(R.home("bin"), "Rscript"),
                     c("-e", shQuote(sprintf('dyn.load("%s"); cat(.Machine$double.xmin / 2 == 0)', so))),
                     stdout = TRUE)
  expect_identical(flushes, if (old) "TRUE" else "FALSE", label = cc)
})
