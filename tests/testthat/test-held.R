# sampleC_held inside a host's own bracket against sampleC called as often:
# the same picks and the same .Random.seed after, under every generator R
# has, in IEEE arithmetic and where subnormals are flushed to zero.

generators <- c("Wichmann-Hill", "Marsaglia-Multicarry", "Super-Duper", "Mersenne-Twister",
                "Knuth-TAOCP", "Knuth-TAOCP-2002", "L'Ecuyer-CMRG")

# rows of the usual seed beside rows that test each rule of the scan:
# zeros, trailing zeros of both signs, a subnormal total, a negative
# weight, NaN, an infinite and a negative total
edge_rows <- function() {
  tab <- native("stirling_table", 2, 40L)
  tiny <- 4.9406564584124654e-324
  odd <- list(numeric(40), c(0, tiny, 0, tiny, numeric(36)), c(-1, 3, -0, 0, -0, numeric(35)),
              c(1, NaN, numeric(38)), c(0, Inf, numeric(38)), c(1, -2, numeric(38)),
              c(2 * .Machine$double.xmin, numeric(38), -0))
  cbind(tab, do.call(cbind, odd))
}

test_that("held draws give sampleC's picks and final .Random.seed under every generator", {
  tab <- edge_rows()
  set.seed(3)
  rows <- sample.int(ncol(tab), 3000, replace = TRUE) - 1L
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in generators) {
    suppressWarnings(RNGkind(gen))
    set.seed(11)
    by_sampleC <- native("sampleC_picks", tab, rows)
    after <- .Random.seed
    set.seed(11)
    held <- native("held_picks", tab, rows)
    expect_identical(held, by_sampleC, label = gen)
    expect_identical(.Random.seed, after, label = gen)
    # the picks follow the rows: never a column of weight 0 in a row of the table
    drawn <- rows < 40
    expect_true(all(tab[cbind(held[drawn] + 1L, rows[drawn] + 1L)] > 0), label = gen)
  }
})

test_that("held draws give sampleC's picks where subnormals are flushed to zero, under every generator", {
  script <- c(
    'args <- commandArgs(TRUE)',
    sprintf('dyn.load("%s")', native_library()),
    # totals of a few DBL_MIN, where many runif(0, total) are subnormal,
    # and a subnormal first weight, which the mode reads as 0
    'tab <- cbind(c(0, 4 * .Machine$double.xmin, 0, .Machine$double.xmin),',
    '             c(.Machine$double.xmin / 2, 4 * .Machine$double.xmin, 0, 0))',
    'rows <- rep(0:1, 5000)',
    sprintf('generators <- c(%s)', paste(sprintf('"%s"', generators), collapse = ", ")),
    'run <- function() lapply(setNames(generators, generators), function(gen) {',
    '  suppressWarnings(RNGkind(gen))',
    '  set.seed(2); a <- .Call("sampleC_picks", tab, rows, PACKAGE = "MorlavenNative"); sa <- .Random.seed',
    '  set.seed(2); b <- .Call("held_picks", tab, rows, PACKAGE = "MorlavenNative")',
    '  list(sampleC = a, held = b, same_seed = identical(sa, .Random.seed))',
    '})',
    'ieee <- run()',
    'dyn.load(args[2]); invisible(.C("set_flushing", 0L))',
    'saveRDS(list(ieee = ieee, flushed = run(), flushes = .Machine$double.xmin / 2 == 0), args[3])')
  got <- in_own_process("flushing", script)
  expect_true(got$flushes)
  for (mode in c("ieee", "flushed")) for (gen in generators) {
    expect_identical(got[[mode]][[gen]]$held, got[[mode]][[gen]]$sampleC, label = paste(mode, gen))
    expect_true(got[[mode]][[gen]]$same_seed, label = paste(mode, gen))
  }
  # the mode changes what is picked, so the two runs test different draws
  for (gen in generators)
    expect_false(identical(got$ieee[[gen]]$held, got$flushed[[gen]]$held), label = gen)
})
