# fesetround, as a library may call it and not restore it, changes the
# rounding of every later operation in the process: the directions are set
# in an R process of its own, one scope at a time.  (valgrind supports
# only rounding to nearest, so this must not run in its process either.)
test_that("a rounding direction other than to nearest is warned of, once per call", {
  got <- in_own_process("rounding", c(
    'args <- commandArgs(TRUE)',
    'dyn.load(args[1]); dyn.load(args[2])',
    'K <- 300L; psi <- numeric(K * K); psi[1] <- 1; psi[K + 2] <- 2.5',
    'call <- function(draws) {',
    '  warned <- character()',
    '  out <- withCallingHandlers(',
    '    .C("PSI_FUN", 2.5, rep(K - 1L, draws), draws, 0:(K - 1L), K, psi, 0L,',
    '       PACKAGE = "Morlaven")[[6]],',
    '    warning = function(w) { warned <<- c(warned, conditionMessage(w))',
    '                            invokeRestart("muffleWarning") })',
    '  list(table = out, warned = warned)',
    '}',
    'scoped <- function(direction, draws) {',
    '  .C("set_rounding", as.integer(direction))',
    '  on.exit(.C("set_rounding", 0L))',
    '  call(draws)',
    '}',
    'got <- lapply(0:3, function(d) lapply(c(0L, 100L), function(n) scoped(d, n)))',
    'saveRDS(list(got = got, after = call(0L)), args[3])'))

  warning <- paste("this R process rounds floating-point results other than to nearest, so",
                   "table entries and draws differ from IEEE arithmetic; the usual cause is",
                   "a library that set the rounding direction (fesetround) and did not",
                   "restore it")
  nearest <- got$got[[1]][[1]]$table
  for (d in 1:4) for (n in 1:2) {
    call <- got$got[[d]][[n]]
    expect_identical(call$warned, if (d == 1) character() else warning)
    # each other direction changes thousands of the table's 90000 entries
    changed <- sum(call$table != nearest)
    if (d == 1) expect_identical(changed, 0L) else expect_gt(changed, 1000)
  }
  # to nearest again, once the scope ends
  expect_identical(got$after, list(table = nearest, warned = character()))
})
