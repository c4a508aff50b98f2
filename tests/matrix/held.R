# Rscript tests/matrix/held.R label::path/MorlavenNative.so ...
# Loads each host build of tests/testthat/fixtures/held.c, its own file
# compiled with the flags the label names, and holds its held draws to
# sampleC's picks and final .Random.seed, from rows of the usual seed and
# rows that test each rule of the scan: trailing zeros of both signs, a
# subnormal total, NaN, an infinite and a negative total; and holds the
# step table and table counts its file makes to those of the samplers'
# package's routines (samplers/src/steps.c), built as R builds them, bit for bit, past where rows overflow too; and
# refuses a count at theta NaN.
source("tests/check.R")
builds <- commandArgs(trailingOnly = TRUE)
labels <- sub("::.*", "", builds)
paths <- normalizePath(sub("^.*::", "", builds))

tiny <- 4.9406564584124654e-324
odd <- cbind(numeric(40), c(0, tiny, 0, tiny, numeric(36)), c(-1, 3, -0, 0, -0, numeric(35)),
             c(1, NaN, numeric(38)), c(0, Inf, numeric(38)), c(1, -2, numeric(38)),
             c(2 * .Machine$double.xmin, numeric(38), -0), c(NaN, 1, 2, numeric(37)))
for (i in seq_along(paths)) {
  dyn.load(paths[i])
  tab <- cbind(.Call("stirling_table", 2, 40L, PACKAGE = "MorlavenNative"), odd)
  set.seed(3)
  rows <- sample.int(ncol(tab), 3000, replace = TRUE) - 1L
  ok <- TRUE
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    set.seed(11)
    by_sampleC <- .Call("sampleC_picks", tab, rows, PACKAGE = "MorlavenNative")
    after <- .Random.seed
    set.seed(11)
    held <- .Call("held_picks", tab, rows, PACKAGE = "MorlavenNative")
    differ <- sum(held != by_sampleC)
    same_seed <- identical(.Random.seed, after)
    cat(sprintf("%s, %s: %d of %d held draws differ from sampleC's, stream %s\n", labels[i], gen,
                differ, length(rows), if (same_seed) "the same" else "differs"))
    ok <- ok && differ == 0 && same_seed
  }
  for (theta0 in c(3, 250)) {
    step <- .Call("step_table", theta0, 2500L, NULL, PACKAGE = "MorlavenNative")
    mine <- .Call("held_step", theta0, 2500L, PACKAGE = "MorlavenNative")
    set.seed(12)
    counts <- matrix(sample.int(2499L, 4000L, replace = TRUE), 200)
    theta <- theta0 * c(1, 10^-(1:19 / 4))
    set.seed(13)
    want <- .Call("table_counts", step, counts, theta, PACKAGE = "MorlavenNative")
    set.seed(13)
    got <- .Call("held_counts", mine, counts, theta, PACKAGE = "MorlavenNative")
    differ <- sum(step != mine | is.na(step) != is.na(mine)) + sum(got != want)
    cat(sprintf("%s, step at theta0 %g: %d entries and counts differ\n", labels[i], theta0, differ))
    ok <- ok && identical(step, mine) && identical(got, want)
  }
  # a NaN theta is no count to draw, under every flag and pragma
  step <- .Call("held_step", 3, 50L, PACKAGE = "MorlavenNative")
  nan <- tryCatch(.Call("held_counts", step, matrix(5L), NaN, PACKAGE = "MorlavenNative"),
                  error = conditionMessage)
  cat(sprintf("%s, a count of 5 at theta NaN: %s\n", labels[i], paste(nan, collapse = " ")))
  ok <- ok && identical(nan, "refused")
  RNGkind("default")
  dyn.unload(paths[i])
  check(sprintf("%s, held draws as sampleC's, steps and counts as the library's", labels[i]), ok)
}
