# The functions over the header, against Morlaven's PSI_FUN through .C and
# against one another: the same numbers, the same stream.

test_that("the table and its draws are PSI_FUN's, bit for bit, with the same stream", {
  for (theta in c(0.5, 2, 40)) {
    K <- 60L
    set.seed(3)
    by_c <- psi_draws(theta, usual_seed(K, theta), rows = c(59L, 10L, 30L), values = 0:59)
    after_c <- .Random.seed
    set.seed(3)
    table <- stirling_table(theta, K)
    expect_identical(table, by_c$table)
    expect_identical(table_draws(table, c(59L, 10L, 30L), 0:59), by_c$sum)
    expect_identical(.Random.seed, after_c)
  }
})

test_that("a held environment draws what step_cover then table_counts draw, under both generators", {
  withr::local_preserve_seed()
  old <- RNGkind()
  withr::defer(RNGkind(old[1]))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    held <- new.env()
    step <- NULL
    made <- 0L
    for (i in 1:30) {
      # a concentration and counts that climb, as a chain's may: a new step
      # only once they pass what the last served by half again or twice
      set.seed(i)
      counts <- matrix(rpois(24, 3 * i), 4)
      theta <- 1.2^i * runif(6)
      step <- step_cover(step, counts, theta)
      set.seed(100 + i)
      by_two <- table_counts(step, counts, theta)
      seed_two <- .Random.seed
      before <- held$step
      set.seed(100 + i)
      expect_identical(table_counts(held, counts, theta), by_two, label = paste(gen, i))
      expect_identical(.Random.seed, seed_two, label = paste(gen, i))
      expect_identical(held$step, step, label = paste(gen, i))
      made <- made + !identical(before, held$step)
    }
    expect_identical(ls(held), "step")
    expect_true(made > 1 && made <= 15, label = paste(gen, made, "steps made"))
    # the step kept is a plain vector, whole after saveRDS
    file <- withr::local_tempfile(fileext = ".rds")
    saveRDS(held$step, file)
    expect_identical(step_check(readRDS(file)), held$step)
  }
})

test_that("wrong input is refused before the stream moves, and a held step is kept as it was", {
  step <- step_table(10, 50L)
  ok <- matrix(c(3L, 10L, 0L, 49L), 2)
  held <- new.env()
  table_counts(held, ok, c(2, 3))
  kept <- held$step
  foreign <- new.env()
  foreign$step <- stirling_table(2, 5L)
  locked <- new.env()
  lockEnvironment(locked)
  refused <- list(
    list(quote(table_counts(step, ok, c(2, Inf))), "dish 2 has a count of 49"),
    list(quote(table_counts(held, ok, c(NaN, 2))), "dish 1 has a count of 3"),
    list(quote(table_counts(held, ok + 0, c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(table_counts(held, ok - 4L, c(2, 3))), "'counts' must be whole numbers from 0 up"),
    list(quote(table_counts(held, ok, 2)), "'theta' must be a numeric vector of length 2"),
    list(quote(table_counts(foreign, ok, c(2, 3))), "'step' is not a step table"),
    list(quote(table_counts(locked, ok, c(2, 3))), "cannot add bindings to a locked environment"),
    list(quote(table_counts(list(), ok, c(2, 3))), "'step' is not a step table"),
    list(quote(step_cover(step[-1], ok, c(2, 3))), "'step' is not a step table"),
    list(quote(step_cover(step, ok, c(2, 3), budget = -1)), "'budget' must be a number of bytes from 0 up"),
    list(quote(step_check(replace(step, 30, 1))), "its rows are not those it was made with"),
    list(quote(step_table(0, 5L)), "'theta0' must be a positive finite number"),
    list(quote(step_table(10, 2.5)), "'K' must be a whole number in 1.."),
    list(quote(stirling_table(2, 46341L)), "'K' must be a single whole number in 1..46340"),
    list(quote(table_draws(stirling_table(2, 5L), 5L)), "'rows' must lie in 0..4"),
    list(quote(table_draws(stirling_table(2, 5L), 1L, 0:3)), "'values' must be an integer vector of length 5"),
    list(quote(psi_draws(2, usual_seed(4L, 2), 4L, 0:3)), "'rows' must lie in 0..3"),
    list(quote(psi_draws(2, usual_seed(4L, 2), 1L, 0:2)), "'values' must have length 4, not 3"))
  set.seed(1)
  before <- .Random.seed
  for (r in refused) {
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, label = deparse(r[[1]]))
    expect_identical(.Random.seed, before, label = deparse(r[[1]]))
  }
  expect_identical(held$step, kept)
})
