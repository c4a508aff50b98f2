# The step table and table_counts of examples/native.c: the number of tables
# for each count of a groups x dishes matrix, drawn from one step made at
# theta0 at each dish's theta.

# P(j tables | n customers, theta) for j = 0..n, by the seating recursion:
# customer i + 1 opens a table with probability theta / (theta + i), a
# convex combination at each step that keeps every figure accurate
tables_law <- function(n, theta) {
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

# row m of a step as kept: columns 1..min(m, W)
step_row <- function(step, m) {
  W <- step[5]
  start <- if (m <= W + 1) 8 + m * (m - 1) / 2 else 8 + W * (W + 1) / 2 + (m - 1 - W) * W
  step[start + seq_len(min(m, W))]
}

test_that("a step keeps PSI_FUN's entries bit for bit, and no row wider than a draw can need", {
  # at theta0 = 400, PSI_FUN's rows overflow from some 700 customers on, and
  # the step keeps them scaled
  for (theta0 in c(2^-60, 0.5, 8, 40, 400)) {
    K <- 900L
    tab <- native("stirling_table", theta0, K)
    step <- native("step_table", theta0, K)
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
    expect_equal(length(step), 8 + W * (W + 1) / 2 + (K - 1 - W) * W, label = "length")
  }
  # K = 5000 at theta0 = 10 in at most 8 MB
  expect_lte(length(native("step_table", 10, 5000L)) * 8, 8 * 2^20)
})

# Row n reweighted in R, (theta / theta0)^j as a running product in double
# arithmetic, which is what a count must be drawn from
reweighted <- function(tab, theta0, n, theta) {
  powers <- Reduce(`*`, rep(theta / theta0, n), accumulate = TRUE)
  c(tab[seq_len(n + 1), n + 1] * c(1, powers), numeric(nrow(tab) - n - 1))
}

test_that("each count of 2 or more is sampleC's pick from its reweighted row; 0 and 1 take nothing", {
  old <- RNGkind()
  on.exit(RNGkind(old[1]))
  for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    RNGkind(gen)
    for (theta0 in c(30, 180)) {
      K <- 1200L
      tab <- native("stirling_table", theta0, K)
      step <- native("step_table", theta0, K)
      set.seed(5)
      # rows whose PSI_FUN row and reweighted total are finite
      usable <- which(apply(is.finite(tab), 2, all) & colSums(tab) < Inf) - 1L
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
  step <- native("step_table", 2, 10L)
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
      step <- native("step_table", cs$theta0, cs$K)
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
  step <- native("step_table", 10, 100001L)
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
  step <- native("step_table", 188.6, 3001L)
  got <- native("table_counts", step, matrix(rep(c(3000L, 2999L), each = 2000L), ncol = 1), 188.6)
  for (k in 1:2)
    expect_gt(law_p(got[(k - 1) * 2000 + 1:2000], tables_law(3001L - k, 188.6)), 1e-4,
              label = sprintf("theta0 188.6, n %d", 3001L - k))
  # theta so small that every weight underflows: the law puts all but some
  # 10^-300 of its mass on one table
  for (cs in list(list(theta0 = 2^-60, K = 100L, n = c(99L, 2L), theta = 2^-1074),
                  list(theta0 = 1e-13, K = 10000L, n = c(5000L, 9999L), theta = 1e-320))) {
    step <- native("step_table", cs$theta0, cs$K)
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
  step <- native("step_table", 10, 50L)
  file <- tempfile(fileext = ".rds")
  saveRDS(step, file)
  again <- readRDS(file)
  set.seed(1)
  a <- native("table_counts", step, matrix(49L, 5), 3)
  set.seed(1)
  expect_identical(native("table_counts", again, matrix(49L, 5), 3), a)

  ok <- matrix(c(3L, 10L, 0L, 49L), 2)
  above <- "'theta' must lie above 0 and at or below the step's theta0 (10)"
  not_step <- "'step' is not a step table"
  damaged <- "'step' is damaged"
  refused <- list(
    list(quote(native("table_counts", step, ok, c(2, 20))), above),
    list(quote(native("table_counts", step, ok, c(2, 0))), above),
    list(quote(native("table_counts", step, ok, c(-1, 2))), above),
    list(quote(native("table_counts", step, ok, c(NaN, 2))), above),
    list(quote(native("table_counts", step, ok, c(Inf, 2))), above),
    list(quote(native("table_counts", step, ok, c(NA, 2))), above),
    list(quote(native("table_counts", step, ok, c(2, 1e-308))), "theta[2] (1e-308) is too small beside the step's theta0 (10)"),
    list(quote(native("table_counts", step, ok, 2)), "'theta' must be a numeric vector of length 2"),
    list(quote(native("table_counts", step, ok, c("2", "3"))), "'theta' must be a numeric vector"),
    list(quote(native("table_counts", step, ok + c(0L, 0L, 0L, 1L), c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", step, ok - 4L, c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", step, replace(ok, 2, NA), c(2, 3))), "'counts' must lie in 0..49"),
    list(quote(native("table_counts", step, ok + 0, c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", step, c(3L, 10L), c(2, 3))), "'counts' must be an integer matrix"),
    list(quote(native("table_counts", step[-length(step)], ok, c(2, 3))), "'step' holds more or fewer numbers than its header says"),
    list(quote(native("table_counts", c(step, 0), ok, c(2, 3))), "'step' holds more or fewer numbers than its header says"),
    list(quote(native("table_counts", step[1:7], ok, c(2, 3))), not_step),
    list(quote(native("table_counts", replace(step, 3, 11), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 4, 60), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 5, 3), ok, c(2, 3))), damaged),
    list(quote(native("table_counts", replace(step, 9, 9), ok, c(2, 3))), "its row 1 does not hold theta0"),
    list(quote(native("table_counts", replace(step, 2, 2), ok, c(2, 3))), "layout this one does not read"),
    list(quote(native("table_counts", native("stirling_table", 10, 50L), ok, c(2, 3))), not_step),
    list(quote(native("table_counts", integer(20), ok, c(2, 3))), not_step),
    list(quote(native("table_counts", seq(0, 1, length.out = 100), ok, c(2, 3))), not_step),
    list(quote(native("step_table", 10, 0L)), "'K' must be a single whole number in 1.."),
    list(quote(native("step_table", 10, 2.5)), "'K' must be a single whole number in 1.."),
    list(quote(native("step_table", c(1, 2), 5L)), "'theta0' must be a single number"),
    list(quote(native("step_table", -1, 5L)), "'theta0' must be finite and at least 2^-960"),
    list(quote(native("step_table", Inf, 5L)), "'theta0' must be finite and at least 2^-960"),
    list(quote(native("step_table", 1e3, 5000L)), "at theta0 = 1000 the weights of"))
  set.seed(1)
  before <- .Random.seed
  for (r in refused) {
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, label = deparse(r[[1]]))
    expect_identical(.Random.seed, before, label = deparse(r[[1]]))
  }
  # the largest count a refusal names has a step, and the next has none
  why <- tryCatch(native("step_table", 1e3, 5000L), error = conditionMessage)
  largest <- as.integer(sub(".*counts up to ([0-9]+) can have a step", "\\1", why))
  expect_true(is.double(native("step_table", 1e3, largest + 1L)))
  expect_error(native("step_table", 1e3, largest + 2L), sprintf("counts up to %d can", largest))
})

source("../../examples/step.R", local = TRUE)

test_that("step_cover makes a step only when a theta or a count outgrows it, and the draws after are the same", {
  make <- function(theta0, K) native("step_table", theta0, K)
  counts <- matrix(c(3L, 40L, 0L, 7L), 2)
  first <- step_cover(NULL, counts, c(1.5, 0.2), make)
  expect_identical(first[3:4], c(3, 82))
  expect_identical(step_cover(first, counts + 30L, c(3, 0.1), make), first)
  grown <- step_cover(first, counts, c(3.5, 0.2), make)
  expect_identical(grown[3:4], c(7, 82))
  expect_identical(step_cover(first, counts + 100L, c(1, 1), make)[3:4], c(3, 282))
  # where twice the largest theta is too large for K, the largest itself
  at <- step_cover(NULL, matrix(450L), 600, make)
  expect_identical(at[3:4], c(600, 902))
  # counts drawn from a grown step are those of a step made at once
  set.seed(4)
  a <- native("table_counts", grown, counts, c(3.5, 0.2))
  set.seed(4)
  expect_identical(native("table_counts", make(7, 82L), counts, c(3.5, 0.2)), a)
  expect_error(step_cover(first, counts, c(1, NA), make), "'theta' must be a numeric vector")
  expect_error(step_cover(first, counts + 0, c(1, 1), make), "'counts' must be an integer")
})
