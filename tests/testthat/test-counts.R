# The step table, step_cover and table_counts of the samplers' package (samplers/src/steps.c): the number of tables
# for each count of a groups x dishes matrix, drawn from one step made at
# theta0 at each dish's theta.

# P(j tables | n customers, theta) for j = 0..n, by the seating recursion:
# customer i + 1 opens a table with probability theta / (theta + i), a
# convex combination at each step that keeps every figure accurate; at
# theta = 0, its limit, one table
tables_law <- function(n, theta) {
  if (theta == 0) return(replace(numeric(n + 1), 2, 1))
  p <- 1
  for (i in seq_len(n) - 1L)
    p <- c(0, p) * theta / (theta + i) + c(p, 0) * i / (theta + i)
  p
}

# chi-squared p-value of draws against law p over 0..n, cells expected
# below 5 times pooled; NA where a draw is impossible under the law
law_p <- function(got, p) {
  seen <- tabulate(got + 1L, length(p))
  if (any(got < 0 | got >= length(p)) || sum(seen[p == 0]) > 0) return(NA)
  rare <- p * length(got) < 5
  obs <- c(seen[!rare], sum(seen[rare]))
  exp <- c(p[!rare], sum(p[rare]))
  keep <- exp > 0
  if (sum(keep) < 2) return(1)
  suppressWarnings(chisq.test(obs[keep], p = exp[keep] / sum(exp[keep]))$p.value)
}

# row m of a step as kept: columns 1..min(m, W); the step's R, the rows kept
step_row <- function(step, m) {
  W <- step[5]
  start <- if (m <= W + 1) 10 + m * (m - 1) / 2 else 10 + W * (W + 1) / 2 + (m - 1 - W) * W
  step[start + seq_len(min(m, W))]
}
step_rows <- function(step) step[8]

test_that("a step keeps PSI_FUN's entries bit for bit, and no row wider than a draw can need", {
  # at theta0 = 400, PSI_FUN's rows overflow from some 700 customers on, and
  # the step keeps them scaled
  for (theta0 in c(2^-60, 0.5, 8, 40, 400)) {
    K <- 900L
    tab <- native("stirling_table", theta0, K)
    step <- native("step_table", theta0, K, NULL)
    W <- step[5]
    finite <- which(colSums(!is.finite(tab)) == 0) - 1L
    if (theta0 == 400) expect_lt(length(finite), K - 100)
    differ <- Filter(function(m) !identical(step_row(step, m), tab[1 + seq_len(min(m, W)), m + 1]),
                     setdiff(finite, 0L))
    expect_identical(differ, integer(0), label = sprintf("theta0 %g: rows differing", theta0))
    # the widest row's first column past W is below 2^-56 of its largest
    row <- tab[-1, K]
    if (K - 1 > W && is.finite(max(row)))
      expect_lt(row[W + 1], max(row) * 2^-56 * 2)
    expect_identical(step_rows(step), as.double(K))
    expect_equal(length(step), 10 + W * (W + 1) / 2 + (K - 1 - W) * W, label = "length")
  }
  # K = 5000 at theta0 = 10 in at most 8 MB
  expect_lte(length(native("step_table", 10, 5000L, NULL)) * 8, 8 * 2^20)
})

# R's own loop, customer by customer: the plain route's numbers
one_liner <- function(m, theta) 1L + sum(runif(m - 1) < theta / (theta + seq_len(m - 1)))

test_that("where the loop is the cheapest route, a count takes R's one-liner's numbers bit for bit", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  step <- native("step_table", 16, 50L, NULL)
  # small counts under Mersenne-Twister and 2 under any generator, from a
  # step that keeps their rows; counts past its rows and thetas above its
  # theta0, which it drew without a table or refused before
  cases <- list(list(gen = "Mersenne-Twister", m = 2:7, theta = c(0.3, 8, 16)),
                list(gen = "L'Ecuyer-CMRG", m = 2L, theta = c(0.3, 8, 16)),
                list(gen = "Mersenne-Twister", m = c(40L, 1000L), theta = 1000),
                list(gen = "Mersenne-Twister", m = 5000L, theta = 3e4),
                list(gen = "L'Ecuyer-CMRG", m = 600L, theta = 300))
  for (cs in cases) {
    RNGkind(cs$gen)
    counts <- matrix(rep(rep(cs$m, each = 30L), length(cs$theta)), ncol = length(cs$theta))
    set.seed(8)
    got <- native("table_counts", step, counts, cs$theta)
    after <- .Random.seed
    set.seed(8)
    want <- vapply(seq_along(counts), function(i)
      one_liner(counts[i], cs$theta[(i - 1) %/% nrow(counts) + 1]), 1L)
    label <- sprintf("%s, m %s", cs$gen, paste(cs$m, collapse = " "))
    expect_identical(as.vector(got), want, label = label)
    expect_identical(.Random.seed, after, label = label)
  }
})

# Row n reweighted in R, (theta / theta0)^j as a running product in double
# arithmetic, which is what a count must be drawn from
reweighted <- function(tab, theta0, n, theta) {
  powers <- Reduce(`*`, rep(theta / theta0, n), accumulate = TRUE)
  c(tab[seq_len(n + 1), n + 1] * c(1, powers), numeric(nrow(tab) - n - 1))
}

# Under L'Ecuyer-CMRG, whose uniforms are dear, every count of 3 or more
# whose row is kept is picked from it
test_that("each count of 3 or more is sampleC's pick from its reweighted row; 0 and 1 take nothing", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in "L'Ecuyer-CMRG") {
    RNGkind(gen)
    for (theta0 in c(30, 180)) {
      K <- 1200L
      tab <- native("stirling_table", theta0, K)
      step <- native("step_table", theta0, K, NULL)
      set.seed(5)
      # rows whose PSI_FUN row and reweighted total are finite
      usable <- setdiff(which(apply(is.finite(tab), 2, all) & colSums(tab) < Inf) - 1L, 2L)
      counts <- matrix(c(sample(usable, 180, replace = TRUE), rep(0:1, 30)), 40, 6)
      theta <- theta0 * c(1, 0.4, 1 / 30, 3e-4, 1e-7, 0.1)
      set.seed(9)
      got <- native("table_counts", step, counts, theta)
      after <- .Random.seed

      drawn <- which(counts >= 2)
      rows <- do.call(cbind, lapply(drawn, function(i)
        reweighted(tab, theta0, counts[i], theta[(i - 1) %/% nrow(counts) + 1])))
      set.seed(9)
      picks <- native("sampleC_picks", rows, seq_along(drawn) - 1L)
      expect_identical(got[drawn], picks, label = sprintf("%s, theta0 %g", gen, theta0))
      expect_identical(.Random.seed, after)
      expect_identical(got[counts < 2], counts[counts < 2])
      expect_identical(dim(got), dim(counts))
    }
  }
  step <- native("step_table", 2, 10L, NULL)
  set.seed(9)
  before <- .Random.seed
  expect_identical(native("table_counts", step, matrix(rep(0:1, 6), 3), rep(2, 4)),
                   matrix(rep(0:1, 6), 3))
  expect_identical(.Random.seed, before)
})

test_that("table counts follow the exact law, from theta / theta0 = 1 down to 1e-6 and past where rows overflow", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  # at theta0 = 400, rows of 700 customers and more are kept scaled
  cases <- list(list(theta0 = 8, K = 401L, n = c(2L, 7L, 60L, 400L), ratios = c(1, 0.3, 1e-2, 1e-6),
                     draws = 4000L),
                list(theta0 = 400, K = 900L, n = c(800L, 899L), ratios = c(1, 0.05, 1e-3),
                     draws = 1500L))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    for (cs in cases) {
      step <- native("step_table", cs$theta0, cs$K, NULL)
      for (n in cs$n) {
        set.seed(n)
        got <- native("table_counts", step, matrix(n, cs$draws, length(cs$ratios)), cs$theta0 * cs$ratios)
        for (d in seq_along(cs$ratios))
          expect_gt(law_p(got[, d], tables_law(n, cs$theta0 * cs$ratios[d])), 1e-4,
                    label = sprintf("%s, theta0 %g, n %d, ratio %g", gen, cs$theta0, n, cs$ratios[d]))
      }
    }
  }
})

test_that("counts past the old side limit have the law's mean and variance", {
  step <- native("step_table", 10, 100001L, NULL)
  n <- 100000L
  set.seed(2)
  for (theta in c(10, 0.7)) {
    got <- native("table_counts", step, matrix(n, 4000L, 1L), theta)
    i <- seq_len(n) - 1
    mu <- sum(theta / (theta + i))
    v <- sum(theta * i / (theta + i)^2)
    expect_lt(abs(mean(got) - mu), 5 * sqrt(v / 4000), label = sprintf("theta %g: mean", theta))
    expect_lt(abs(var(got) / v - 1), 0.15, label = sprintf("theta %g: variance", theta))
  }
})

test_that("counts that drew 0 tables before draw right: totals that overflow, weights that underflow", {
  set.seed(3)
  # every entry of these rows finite, their totals not
  step <- native("step_table", 188.6, 3001L, NULL)
  got <- native("table_counts", step, matrix(rep(c(3000L, 2999L), each = 2000L), ncol = 1), 188.6)
  for (k in 1:2)
    expect_gt(law_p(got[(k - 1) * 2000 + 1:2000], tables_law(3001L - k, 188.6)), 1e-4,
              label = sprintf("theta0 188.6, n %d", 3001L - k))
  # theta so small that every weight underflows: the law puts all but some
  # 10^-300 of its mass on one table
  for (cs in list(list(theta0 = 2^-60, K = 100L, n = c(99L, 2L), theta = 2^-1074),
                  list(theta0 = 1e-13, K = 10000L, n = c(5000L, 9999L), theta = 1e-320))) {
    step <- native("step_table", cs$theta0, cs$K, NULL)
    got <- native("table_counts", step, matrix(rep(cs$n, each = 500L), ncol = 1), cs$theta)
    expect_identical(unique(as.vector(got)), 1L,
                     label = sprintf("theta0 %g, theta %g", cs$theta0, cs$theta))
  }
})

# The draw computes a row's weights only up to the first below 2^-54 times
# the largest before it: rows of the usual seed fall after their one mode,
# so each weight after is below half an ulp of the running sum and leaves
# its bits alone.  Over whole tables, at ratios from 1 to 1e-6:
test_that("the weights a row's draw leaves out never change its total's bits", {
  for (theta0 in c(0.5, 8, 40)) {
    tab <- native("stirling_table", theta0, 160L)
    for (ratio in c(1, 0.3, 1e-3, 1e-6)) {
      for (n in 2:159) {
        w <- reweighted(tab, theta0, n, theta0 * ratio)[seq_len(n + 1)]
        before <- c(0, cummax(w)[-length(w)])
        cut <- which(w < before * .Machine$double.eps / 4 & w <= before)[1]
        if (is.na(cut)) next
        full <- Reduce(`+`, w, 0)
        kept <- Reduce(`+`, w[seq_len(cut - 1)], 0)
        if (!identical(full, kept))
          fail(sprintf("theta0 %g, ratio %g, row %d: total %a, cut at %d %a", theta0, ratio, n,
                       full, cut, kept))
      }
    }
  }
  succeed()
})

test_that("a step survives saveRDS; a cut, garbled or foreign vector and wrong inputs are refused before the stream moves", {
  step <- native("step_table", 10, 50L, NULL)
  file <- tempfile(fileext = ".rds")
  saveRDS(step, file)
  again <- readRDS(file)
  set.seed(1)
  a <- native("table_counts", step, matrix(49L, 5), 3)
  set.seed(1)
  expect_identical(native("table_counts", again, matrix(49L, 5), 3), a)

  ok <- matrix(c(3L, 10L, 0L, 49L), 2)
  dish <- function(k, theta, count)
    sprintf("theta[%d] is %s, and dish %d has a count of %d: a dish with 2 or more customers needs a finite theta from 0 up",
            k, theta, k, count)
  negative <- "'counts' must be whole numbers from 0 up, not NA"
  not_step <- "'step' is not a step table"
  damaged <- "'step' is damaged"
  refused <- list(
    list(quote(native("table_counts", step, ok, c(-1, 2))), dish(1, "-1", 3)),
    list(quote(native("table_counts", step, ok, c(NaN, 2))), dish(1, "nan", 3)),
    list(quote(native("table_counts", step, ok, c(Inf, 2))), dish(1, "inf", 3)),
    list(quote(native("table_counts", step, ok, c(NA, 2))), dish(1, "nan", 3)),
    list(quote(native("table_counts", step, ok, 2)), "'theta' must be a numeric vector of length 2"),
    list(quote(native("table_counts", step, ok, c("2", "3"))), "'theta' must be a numeric vector"),
    list(quote(native("table_counts", step, ok - 4L, c(2, 3))), negative),
    list(quote(native("table_counts", step, replace(ok, 2, NA), c(2, 3))), negative),
    list(quote(native("table_counts", step, ok + 0, c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", step, c(3L, 10L), c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", step[-length(step)], ok, c(2, 3))), "'step' holds more or fewer numbers than its header says"),
    list(quote(native("table_counts", c(step, 0), ok, c(2, 3))), "'step' holds more or fewer numbers than its header says"),
    list(quote(native("table_counts", step[1:7], ok, c(2, 3))), not_step),
    list(quote(native("table_counts", replace(step, 3, 11), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 4, 60), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 5, 3), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 8, 20), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 11, 9), ok, c(2, 3))), "its row 1 does not hold theta0"),
    list(quote(native("table_counts", replace(step, 2, 1), ok, c(2, 3))), "layout this one does not read"),
    list(quote(native("table_counts", native("stirling_table", 10, 50L), ok, c(2, 3))), not_step),
    list(quote(native("table_counts", integer(20), ok, c(2, 3))), not_step),
    list(quote(native("table_counts", seq(0, 1, length.out = 100), ok, c(2, 3))), not_step),
    list(quote(native("step_cover", step[-1], ok, c(2, 3), NULL)), not_step),
    list(quote(native("step_check", replace(step, 30, 1))), "its rows are not those it was made with"),
    list(quote(native("step_table", 10, 0L, NULL)), "'K' must be a whole number in 1.."),
    list(quote(native("step_table", 10, 2.5, NULL)), "'K' must be a whole number in 1.."),
    list(quote(native("step_table", c(1, 2), 5L, NULL)), "'theta0' must be a single number"),
    list(quote(native("step_table", -1, 5L, NULL)), "'theta0' must be a positive finite number"),
    list(quote(native("step_table", 0, 5L, NULL)), "'theta0' must be a positive finite number"),
    list(quote(native("step_table", Inf, 5L, NULL)), "'theta0' must be a positive finite number"),
    list(quote(native("step_table", 1, 5L, -1)), "'budget' must be a number of bytes from 0 up"),
    list(quote(native("step_table", 1, 5L, "a")), "'budget' must be a single number"))
  set.seed(1)
  before <- .Random.seed
  for (r in refused) {
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, label = deparse(r[[1]]))
    expect_identical(.Random.seed, before, label = deparse(r[[1]]))
  }
})

# Draws a step could not make before, each a count in 1..m by the law:
# large theta0 past a double's range, theta far below theta0, theta 0
test_that("every valid draw is drawn by the law: large theta0, tiny theta, theta 0, counts 0 and 1", {
  cases <- list(
    list(theta0 = 1000, K = 2001L, n = 2000L, theta = 1000),
    list(theta0 = 1400, K = 800L, n = 743L, theta = 1400),
    list(theta0 = 600, K = 1901L, n = 1900L, theta = 300),
    list(theta0 = 1e5, K = 200L, n = 189L, theta = 100),
    list(theta0 = 1e5, K = 200L, n = 188L, theta = 100),
    list(theta0 = 1, K = 100L, n = 60L, theta = 2^-900),
    list(theta0 = 10, K = 100L, n = 5L, theta = 1e-199),
    list(theta0 = 1e-285, K = 10L, n = 9L, theta = 1e-295),
    list(theta0 = 1e-300, K = 50L, n = 49L, theta = 1e-300),
    list(theta0 = 2, K = 10L, n = 9L, theta = 0),
    # counts past a step's K and thetas above its theta0, which it refused
    list(theta0 = 2, K = 10L, n = 400L, theta = 1.5),
    list(theta0 = 2, K = 10L, n = 9L, theta = 40),
    list(theta0 = 2, K = 10L, n = 3000L, theta = 1e300))
  for (cs in cases) {
    label <- sprintf("theta0 %g, theta %g, n %d", cs$theta0, cs$theta, cs$n)
    step <- native("step_table", cs$theta0, cs$K, NULL)
    set.seed(cs$n)
    got <- native("table_counts", step, matrix(cs$n, 1500L, 1L), cs$theta)
    expect_gt(law_p(got, tables_law(cs$n, cs$theta)), 1e-4, label = label)
  }
  # counts 0 and 1 at any theta, and theta 0, take no number
  step <- native("step_table", 2, 10L, NULL)
  set.seed(2)
  before <- .Random.seed
  expect_identical(native("table_counts", step, matrix(c(0L, 1L, 0L, 1L, 1L, 0L, 9L, 5L), 2),
                          c(NaN, Inf, -3, 0)), matrix(c(0L, 1L, 0L, 1L, 1L, 0L, 1L, 1L), 2))
  expect_identical(native("table_counts", step, matrix(c(0L, 1L), 1), c(0, 1)), matrix(0:1, 1))
  expect_identical(.Random.seed, before)
})

test_that("large concentrations have the law's mean and variance at 10^5 and 10^6 customers", {
  set.seed(8)
  for (cs in list(list(theta = 1000, n = 1e6L, draws = 400L), list(theta = 1e4, n = 1e5L, draws = 400L),
                  list(theta = 1e4, n = 1e6L, draws = 100L))) {
    step <- native("step_cover", NULL, matrix(cs$n), cs$theta, NULL)
    got <- native("table_counts", step, matrix(cs$n, cs$draws, 1L), cs$theta)
    i <- seq_len(cs$n) - 1
    mu <- sum(cs$theta / (cs$theta + i))
    v <- sum(cs$theta * i / (cs$theta + i)^2)
    label <- sprintf("theta %g, n %d", cs$theta, cs$n)
    expect_lt(abs(mean(got) - mu), 5 * sqrt(v / cs$draws), label = paste(label, "mean"))
    expect_lt(abs(var(got) / v - 1), 6 * sqrt(2 / cs$draws), label = paste(label, "variance"))
  }
})

test_that("step_check finds every changed row that table_counts' own check lets through", {
  step <- native("step_table", 6, 400L, NULL)
  W <- step[5]
  rows <- function(m) 10 + (if (m <= W + 1) m * (m - 1) / 2 else W * (W + 1) / 2 + (m - 1 - W) * W) +
    seq_len(min(m, W))
  # one byte of row 150 in an uncompressed .rds file, as a disk or a
  # transfer may change it: the file ends with the vector's doubles
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(step, file, compress = FALSE)
  bytes <- readBin(file, "raw", file.size(file))
  at <- rows(150)[20]
  where <- length(bytes) - (length(step) - at) * 8 - 3
  bytes[where] <- xor(bytes[where], as.raw(1))
  writeBin(bytes, file)
  one_byte <- readRDS(file)
  swapped <- step
  swapped[rows(300)] <- step[rows(301)]
  swapped[rows(301)] <- step[rows(300)]
  other <- native("step_table", 7, 400L, NULL)
  foreign <- replace(step, rows(200), other[rows(200)])
  flip <- function(x) readBin(xor(writeBin(x, raw()), as.raw(c(0, 0, 4, 0, 0, 0, 0, 0))), "double")
  set.seed(5)
  at <- sample(11:length(step), 400)
  flips <- replace(step, at, vapply(step[at], flip, 0))
  for (bad in list(one_byte, swapped, foreign, flips)) {
    expect_false(identical(bad, step))
    expect_silent(native("table_counts", bad, matrix(5L), 3))
    expect_error(native("step_check", bad), "'step' is damaged: its rows are not those it was made with",
                 fixed = TRUE)
  }
  saveRDS(step, file)
  expect_identical(native("step_check", readRDS(file)), step)
})

test_that("table_draws refuses a row no draw can come from before the stream moves", {
  tab <- native("stirling_table", 1000, 400L)
  over <- which(!is.finite(colSums(tab)))[1] - 1L
  expect_false(is.na(over))
  set.seed(3)
  before <- .Random.seed
  expect_error(native("table_draws", tab, c(2, over), seq_len(400) - 1L),
               sprintf("row %d of 'table' has total inf, which no draw can come from", over), fixed = TRUE)
  expect_error(native("table_draws", matrix(0, 3, 3), 1, 0:2), "row 1 of 'table' has total 0", fixed = TRUE)
  expect_identical(.Random.seed, before)
})

cover <- function(step, counts, theta, budget = NULL) native("step_cover", step, counts, theta, budget)

# A count of 300 at theta 1.5 costs the loop some 0.7 us (Mersenne-Twister)
# to 3.8 (L'Ecuyer-CMRG), the route without a table some 0.5 to 1, and a
# pick from a kept row some 0.1: 120 of them repay a step within a few
# calls.  Clusters of 2 cost every route one uniform: no step repays itself.
test_that("step_cover makes a step where its draws repay it, keeps it while it serves, and the draws after are the same", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    counts <- matrix(c(rep(300L, 120), rep(c(0L, 7L), 60)), 120)
    first <- cover(NULL, counts, c(1.5, 0.2))
    expect_identical(first[3:4], c(3, 451))
    expect_identical(cover(first, counts %/% 2L, c(3, 0.1)), first)
    grown <- cover(first, counts, c(3.5, 0.2))
    expect_identical(grown[3:4], c(7, 451))
    expect_identical(cover(first, counts * 2L, c(3, 1))[3:4], c(3, 901))
    # dishes whose counts are 0 and 1 need no theta of the step
    expect_identical(cover(first, replace(counts, 1:120, 1L), c(NaN, 0.2)), first)
    # counts drawn from a grown step are those of a step made at once
    set.seed(4)
    a <- native("table_counts", grown, counts, c(3.5, 0.2))
    set.seed(4)
    expect_identical(native("table_counts", native("step_table", 7, 451L, NULL), counts,
                            c(3.5, 0.2)), a)
    # clusters of 2: a step that keeps no rows, at the theta0 a step would
    # have, and kept as it is; its draws are the loop's
    pairs <- matrix(2L, 1, 400)
    none <- cover(NULL, pairs, rep(8, 400))
    expect_identical(none[c(3, 4, 8)], c(16, 1, 1))
    expect_identical(cover(none, pairs, rep(8, 400)), none)
    set.seed(5)
    got <- native("table_counts", none, pairs, rep(8, 400))
    set.seed(5)
    expect_identical(as.vector(got), 1L + (runif(400) < 8 / 9))
  }
  expect_error(cover(first, counts, 1), "'theta' must be a numeric vector of length 2")
  expect_error(cover(first, counts + 0, c(1, 1)), "'counts' must be an integer")
  expect_error(cover(first, counts, c(1, 1), -5), "'budget' must be a number of bytes")
})

# Two counts of 300 a call save too little for one call to repay a step:
# what each call forgoes accumulates in the step without rows it is handed,
# until the calls' savings repay the making, as skis are rented until their
# price is paid
test_that("a chain's first step is made once what its draws forgo without one repays it", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    counts <- matrix(300L, 1, 2)
    step <- NULL
    forgone <- 0
    for (call in 1:2000) {
      step <- cover(step, counts, c(1.5, 1.5))
      if (step[8] > 2) break
      expect_gt(step[10], forgone)
      forgone <- step[10]
      set.seed(call)
      got <- native("table_counts", step, counts, c(1.5, 1.5))
      expect_true(all(got >= 1 & got <= 300))
    }
    expect_gt(call, 5, label = gen)
    expect_lt(call, 2000, label = gen)
    expect_identical(step[c(3, 4, 10)], c(3, 451, 0))
    expect_identical(cover(step, counts, c(1.5, 1.5)), step)
    # what is forgone is no part of the seal, but is checked
    none <- cover(NULL, counts, c(1.5, 1.5))
    for (bad in c(-1, NaN, Inf))
      expect_error(native("table_counts", replace(none, 10, bad), counts, c(1.5, 1.5)),
                   "'step' is damaged: its header does not hold together", fixed = TRUE)
    expect_error(native("table_counts", replace(step, 10, 1), counts, c(1.5, 1.5)),
                 "'step' is damaged: its header does not hold together", fixed = TRUE)
  }
})

# A chain whose concentration wanders over 300 orders of magnitude and
# whose counts grow: every call is served, a new step only where theta
# passes the step's theta0 or a count its K, theta0 within twice the largest
# theta met and K within 1.5 times the largest count met, plus one
test_that("under a wandering theta from 1e-300 to 1e4 the cover never fails and seldom makes a step", {
  set.seed(11)
  step <- NULL
  made <- 0L
  top <- 0
  most <- 0L
  log_theta <- seq(log(1e-300), log(1e4), length.out = 150)
  log_theta <- c(log_theta, rev(log_theta), log_theta[sample(150)])
  for (it in seq_along(log_theta)) {
    theta <- exp(log_theta[it] + c(0, -1, -5))
    counts <- matrix(as.integer(rgeom(30, 0.2) + it), 10, 3)
    new <- cover(step, counts, theta)
    if (!identical(new, step)) made <- made + 1L
    step <- new
    top <- max(top, theta)
    most <- max(most, counts)
    tables <- native("table_counts", step, counts, theta)
    expect_true(all(tables >= 1 & tables <= counts), label = sprintf("iteration %d", it))
    expect_lte(step[3], 2 * top)
    expect_lte(step[4], 1.5 * (most + 1) + 1)
  }
  expect_lte(made, log2(1e4 / 1e-300) + log(most) / log(1.5) + 2)
})

# The documented loop, natively, in a host's own function of 15 lines: the cover, the check and
# one draw at a time give the counts and stream of step_cover and
# table_counts, whose loop keeps a small count's weights for its next draws
# at the same theta, within a dish and across dishes that share one
test_that("a host drawing one count at a time gives step_cover's step and table_counts' draws", {
  set.seed(2)
  counts <- matrix(as.integer(c(rgeom(400, 0.3), rgeom(200, 0.02))), 60, 10)
  theta <- c(rep(2.5, 4), 0.5 * (1:4), 1e-200, 2.5)
  set.seed(6)
  one <- native("one_by_one", NULL, counts, theta)
  after <- .Random.seed
  step <- cover(NULL, counts, theta)
  set.seed(6)
  expect_identical(native("table_counts", step, counts, theta), `attr<-`(one, "step", NULL))
  expect_identical(.Random.seed, after)
  expect_identical(attr(one, "step"), step)
  # a dish of 2 or more customers at a theta no step serves: refused as
  # table_counts refuses it, before the stream moves, not drawn as NA
  for (bad in c(NaN, Inf, -1)) {
    wrong <- replace(theta, 2, bad)
    said <- tryCatch(native("table_counts", step, counts, wrong), error = conditionMessage)
    set.seed(7)
    before <- .Random.seed
    expect_error(native("one_by_one", NULL, counts, wrong), said, fixed = TRUE)
    expect_identical(.Random.seed, before)
  }
})
