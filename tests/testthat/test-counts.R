# table_counts of examples/native.c: the number of tables for each count
# of a groups x dishes matrix, from one table completed at theta0 and
# reweighted to each dish's theta.

# P(j tables | n customers, theta) for j = 0..n, by the seating recursion:
# customer i + 1 opens a table with probability theta / (theta + i), a
# convex combination at each step that keeps every figure accurate
tables_law <- function(n, theta) {
  p <- 1
  for (i in seq_len(n) - 1L)
    p <- c(0, p) * theta / (theta + i) + c(p, 0) * i / (theta + i)
  p
}

# The counts drawn for `n` customers at each theta, `draws` times each
test_that("table counts follow the exact law at theta / theta0 down to 1e-6, under both generators", {
  theta0 <- 8
  tab <- native("stirling_table", theta0, 401L)
  ratios <- c(1, 0.3, 1e-2, 1e-6)
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    for (n in c(2L, 7L, 60L, 400L)) {
      set.seed(n)
      got <- native("table_counts", tab, theta0, matrix(n, 4000L, length(ratios)),
                    theta0 * ratios)
      for (d in seq_along(ratios)) {
        p <- tables_law(n, theta0 * ratios[d])
        seen <- tabulate(got[, d] + 1L, n + 1L)
        # cells expected below 5 times are pooled, so that chi-squared holds
        rare <- p * 4000 < 5
        obs <- c(seen[!rare], sum(seen[rare]))
        exp <- c(p[!rare], sum(p[rare]))
        keep <- exp > 0
        expect_equal(sum(seen[p == 0]), 0, label = sprintf("%s, n %d, ratio %g: impossible counts", gen, n, ratios[d]))
        if (sum(keep) > 1)
          expect_gt(suppressWarnings(chisq.test(obs[keep], p = exp[keep])$p.value), 1e-4,
                    label = sprintf("%s, n %d, ratio %g", gen, n, ratios[d]))
      }
    }
  }
})

# Row n of the table reweighted in R, (theta / theta0)^j as a running
# product in double arithmetic, which is what the routine must draw from
reweighted <- function(tab, theta0, n, theta) {
  powers <- Reduce(`*`, rep(theta / theta0, n), accumulate = TRUE)
  c(tab[seq_len(n + 1), n + 1] * c(1, powers), numeric(nrow(tab) - n - 1))
}

# The routine computes a row's weights only up to the first below 2^-54
# times the largest before it: rows of the usual seed fall after their one
# mode, so each weight after is below half an ulp of the running sum and
# leaves its bits alone.  Over whole tables, at ratios from 1 to 1e-6:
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

test_that("each count of 2 or more is sampleC's pick from its reweighted row; 0 and 1 take nothing", {
  theta0 <- 30
  tab <- native("stirling_table", theta0, 300L)
  set.seed(5)
  counts <- matrix(c(sample(0:299, 180, replace = TRUE), rep(0:1, 30)), 40, 6)
  theta <- c(30, 12.5, 1, 0.01, 1e-7, 3)
  set.seed(9)
  got <- native("table_counts", tab, theta0, counts, theta)
  after <- .Random.seed

  # the same draws, one sampleC call per count of 2 or more, in the same order
  drawn <- which(counts >= 2)
  rows <- do.call(cbind, lapply(drawn, function(i)
    reweighted(tab, theta0, counts[i], theta[(i - 1) %/% nrow(counts) + 1])))
  set.seed(9)
  picks <- native("sampleC_picks", rows, seq_along(drawn) - 1L)
  expect_identical(got[drawn], picks)
  expect_identical(.Random.seed, after)
  expect_identical(got[counts < 2], counts[counts < 2])
  expect_identical(dim(got), dim(counts))
  expect_true(all(got <= counts & got >= pmin(counts, 1L)))

  set.seed(9)
  before <- .Random.seed
  expect_identical(native("table_counts", tab, theta0, matrix(rep(0:1, 6), 3), rep(2, 4)),
                   matrix(rep(0:1, 6), 3))
  expect_identical(.Random.seed, before)
})

test_that("what would give a wrong law or touch what it should not is refused before the stream moves", {
  tab <- native("stirling_table", 10, 50L)
  ok <- matrix(c(3L, 10L, 0L, 49L), 2)
  above <- "'theta' must lie above 0 and at or below 'theta0'"
  overflowing <- native("stirling_table", 200, 3001L)
  refused <- list(
    list(quote(native("table_counts", tab, 10, ok, c(2, 20))), above),
    list(quote(native("table_counts", tab, 10, ok, c(2, 0))), above),
    list(quote(native("table_counts", tab, 10, ok, c(-1, 2))), above),
    list(quote(native("table_counts", tab, 10, ok, c(NaN, 2))), above),
    list(quote(native("table_counts", tab, 10, ok, c(Inf, 2))), above),
    list(quote(native("table_counts", tab, 10, ok, c(NA, 2))), above),
    list(quote(native("table_counts", tab, 10, ok, c(2, 1e-308))),
         "theta[2] (1e-308) is too small beside 'theta0' (10): its weights underflow"),
    list(quote(native("table_counts", tab, 10, ok, 2)), "'theta' must be a numeric vector of length 2"),
    list(quote(native("table_counts", tab, 10, ok, c("2", "3"))), "'theta' must be a numeric vector"),
    list(quote(native("table_counts", tab, 10, ok + c(0L, 0L, 0L, 1L), c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", tab, 10, ok - 4L, c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", tab, 10, replace(ok, 2, NA), c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", tab, 10, ok + 0, c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", tab, 10, c(3L, 10L), c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", tab, 9, ok, c(2, 3))), "'table' was not completed at 'theta0'"),
    list(quote(native("table_counts", tab, NaN, ok, c(2, 3))), "'theta0' must be finite and above 0"),
    list(quote(native("table_counts", tab, 0, ok, c(2, 3))), "'theta0' must be finite and above 0"),
    list(quote(native("table_counts", tab, c(10, 10), ok, c(2, 3))), "'theta0' must be a single number"),
    list(quote(native("table_counts", tab[, 1:49], 10, ok, c(2, 3))), "'table' must be a square double matrix"),
    list(quote(native("table_counts", overflowing, 200, matrix(3000L), 1)),
         "row 3000 of 'table' is not finite: 'theta0' is too large"))
  set.seed(1)
  before <- .Random.seed
  for (r in refused) {
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, label = deparse(r[[1]]))
    expect_identical(.Random.seed, before, label = deparse(r[[1]]))
  }
  # rows below an overflowing one are finite, and draw
  expect_true(is.matrix(native("table_counts", overflowing, 200, matrix(100L), 1)))
})
