# Rscript bench/run.R [--smoke] [--case NAME ...]
#
# What a draw and a completion cost, timed natively through PSI_FUN's
# address and end to end through .C, against a plain inline loop doing the
# same work, against the same law drawn as Bernoulli sums the way hosts
# write them, and against what an R user would write instead.  Every case
# is repeated with its comparisons interleaved, and medians are kept.
#
# The full run writes what it measured to bench/results/run.rds, and
# `make bench-report` turns that into docs/performance.md; --case re-runs
# only the named parts (draws, big, brackets, reads, bernoulli, fills,
# allocations) and
# keeps the rest of the saved results.  --smoke runs a few small cases in
# seconds, checks them and writes nothing.

args <- commandArgs(trailingOnly = TRUE)
smoke <- "--smoke" %in% args
only <- if (smoke) character() else args[which(args == "--case") + 1L]
cfg <- if (smoke) {
  list(draw_K = c(5L, 50L), fill_K = c(100L, 300L), big_K = 300L, big_n = 2000L,
       big_reps = 3L, bernoulli_m = c(10L, 100L), reps = 3L, budget = 2e6)
} else {
  list(draw_K = c(5L, 50L, 300L, 2000L), fill_K = c(100L, 300L, 1000L, 3000L, 10000L),
       big_K = c(3000L, 10000L), big_n = 100000L, big_reps = 9L,
       bernoulli_m = c(10L, 30L, 100L, 300L, 1000L, 10000L), reps = 41L, budget = 1e7)
}
theta <- 1
generators <- c("L'Ecuyer-CMRG", "Mersenne-Twister")
use_generator <- function(kind) suppressWarnings(RNGkind(kind))

dyn.load("Morlaven.so")
source("examples/wrapper.R")   # usual_seed(): column m + 1 is row m
dyn.load("build/bench/MorlavenBench.so")
psi_sym <- getNativeSymbolInfo("PSI_FUN", "Morlaven")$address
now <- function() .Call("bench_now", PACKAGE = "MorlavenBench")

# .Call hands the routines R's own vectors, which they change in place, so
# each gets a copy of its own
own <- function(x) x + if (is.integer(x)) 0L else 0

native <- function(which, rows, n, values, K, psi, sum, reps = 1L, th = theta)
  .Call(which, psi_sym, th, rows, as.integer(n), values, K, psi, sum,
        as.integer(reps), PACKAGE = "MorlavenBench")
inline <- function(rows, n, values, K, psi, sum, reps = 1L, th = theta, which = "bench_inline")
  .Call(which, th, rows, as.integer(n), values, K, psi, sum,
        as.integer(reps), PACKAGE = "MorlavenBench")
bracket <- function(n) .Call("bench_bracket", 1, as.integer(n), PACKAGE = "MorlavenBench")
passes <- function(rows, n, values, K, psi, fractions)
  .Call("bench_passes", rows, as.integer(n), values, K, psi, fractions, own(0L),
        PACKAGE = "MorlavenBench")
dot_c <- function(rows, n, values, K, psi)
  .C("PSI_FUN", theta, rows, as.integer(n), values, K, psi, 0L, PACKAGE = "Morlaven")

# ns per call of f, timed over `reps` calls from R
per_call <- function(f, reps) {
  t0 <- now()
  for (i in seq_len(reps)) f()
  (now() - t0) / reps
}

# Runs each timing function once per round, in an order that alternates
# between rounds so that drift hits all alike; returns the medians, and the
# median over rounds of the ratio of PSI_FUN's time to the inline loop's,
# each pair timed side by side.  A first round, while R's heap still grows
# to the case's size, is not counted.  Every draw makes R allocate a new
# .Random.seed, so R's collector runs during the timings; each starts from a
# collected heap, so that none inherits the garbage of another.
interleaved <- function(timers, rounds = cfg$reps) {
  got <- matrix(NA_real_, rounds + 1, length(timers), dimnames = list(NULL, names(timers)))
  for (r in seq_len(rounds + 1)) {
    order <- if (r %% 2) seq_along(timers) else rev(seq_along(timers))
    for (i in order) {
      invisible(gc())
      got[r, i] <- timers[[i]]()
    }
  }
  got <- got[-1, , drop = FALSE]
  spread <- if ("bracket" %in% colnames(got))
    c(bracket_lo = quantile(got[, "bracket"], 0.1, names = FALSE),
      bracket_hi = quantile(got[, "bracket"], 0.9, names = FALSE))
  paired <- if ("inline" %in% colnames(got)) c(vs_inline = median(got[, "lib"] / got[, "inline"]))
  c(apply(got, 2, median), paired, spread)
}

entries <- function(K) K * (K - 1) / 2 - 1
batch <- function(cost_ns) max(1L, as.integer(round(cfg$budget / cost_ns)))

## Draws -------------------------------------------------------------------

draw_case <- function(K) {
  values <- seq_len(K) - 1L
  psi <- own(as.double(usual_seed(K, theta)))
  inline_psi <- own(psi)
  n <- batch(1000 + 3 * K)
  set.seed(1)
  rows <- sample.int(K, n, replace = TRUE) - 1L
  fills <- batch(1 + entries(K))
  # the R alternatives are far slower: fewer draws, same kind of rows
  n_r <- max(20L, as.integer(round(n / (3 + K / 20))))
  native("bench_psi", rows, 0, values, K, psi, 0L)
  w <- matrix(psi, K, K)   # column m + 1 is row m
  fractions <- runif(n)

  t <- interleaved(list(
    lib = function() native("bench_psi", rows, n, values, K, psi, own(0L)),
    lib_fill = function() native("bench_psi", rows, 0, values, K, psi, 0L, fills),
    inline = function() inline(rows, n, values, K, inline_psi, own(0L)),
    inline_fill = function() inline(rows, 0, values, K, inline_psi, 0L, fills),
    bracket = function() bracket(n),
    passes = function() passes(rows, n, values, K, psi, fractions),
    dot_c = function() per_call(function() dot_c(rows, n, values, K, psi), 1L),
    dot_c_0 = function() per_call(function() dot_c(rows, 0, values, K, psi), 20L),
    r_loop = function() {
      t0 <- now(); s <- 0L
      for (i in seq_len(n_r))
        s <- s + values[sample.int(K, 1L, prob = w[, rows[i] + 1L])]
      (now() - t0) / n_r
    },
    r_grouped = function() {
      t0 <- now(); s <- 0L
      counts <- tabulate(rows[seq_len(n_r)] + 1L, K)
      for (r in which(counts > 0))
        s <- s + sum(values[sample.int(K, counts[r], replace = TRUE, prob = w[, r])])
      (now() - t0) / n_r
    }))

  # both did the same work: the same table and, from the same seed, the same sum
  set.seed(2); s1 <- own(0L); native("bench_psi", rows, n, values, K, psi, s1)
  set.seed(2); s2 <- own(0L); inline(rows, n, values, K, inline_psi, s2)
  stopifnot(identical(psi, inline_psi), identical(s1, s2))

  per_draw <- (t[["lib"]] - t[["lib_fill"]]) / n
  data.frame(K = K, draws = n, lib_call = t[["lib"]], inline_call = t[["inline"]],
             per_draw = per_draw, inline_per_draw = (t[["inline"]] - t[["inline_fill"]]) / n,
             bracket = t[["bracket"]], passes = t[["passes"]],
             bracket_lo = t[["bracket_lo"]], bracket_hi = t[["bracket_hi"]],
             dot_c_call = t[["dot_c"]], dot_c_0 = t[["dot_c_0"]], r_loop = t[["r_loop"]], r_grouped = t[["r_grouped"]],
             vs_inline = t[["vs_inline"]])
}

## Large tables ------------------------------------------------------------

# Rows as MCMC loops draw them: mostly short ones, from a geometric law, and
# a few percent uniform over all rows; or all uniform.
big_rows <- function(kind, K, n) {
  rows <- if (kind == "short") pmin(rgeom(n, 0.05), K - 1) else sample.int(K, n, TRUE) - 1
  if (kind == "short") {
    wide <- runif(n) < 0.03
    rows[wide] <- sample.int(K, sum(wide), replace = TRUE) - 1
  }
  as.integer(rows)
}

big_case <- function(K, kind, th, generator) {
  use_generator(generator)
  set.seed(1)
  n <- cfg$big_n
  rows <- big_rows(kind, K, n)
  values <- seq_len(K) - 1L
  # One table for all three, each completing it anew with the same bits:
  # uniform rows of a large table are read from memory, whose speed varies
  # with where a table's pages lie.
  psi <- own(as.double(usual_seed(K, th)))
  native("bench_psi", rows, 0, values, K, psi, 0L, th = th)
  t <- interleaved(list(
    lib = function() native("bench_psi", rows, n, values, K, psi, own(0L), th = th),
    lib_fill = function() native("bench_psi", rows, 0, values, K, psi, 0L, th = th),
    inline = function() inline(rows, n, values, K, psi, own(0L), th = th),
    inline_fill = function() inline(rows, 0, values, K, psi, 0L, th = th),
    full = function() inline(rows, n, values, K, psi, own(0L), th = th, which = "bench_full"),
    bracket = function() bracket(n)),
    rounds = cfg$big_reps)
  inline_psi <- own(as.double(usual_seed(K, th))); full_psi <- own(inline_psi); psi <- own(inline_psi)
  set.seed(2); s1 <- own(0L); native("bench_psi", rows, n, values, K, psi, s1, th = th)
  set.seed(2); s2 <- own(0L); inline(rows, n, values, K, inline_psi, s2, th = th)
  set.seed(2); s3 <- own(0L); inline(rows, n, values, K, full_psi, s3, th = th, which = "bench_full")
  stopifnot(identical(psi, inline_psi), identical(psi, full_psi), identical(s1, s2),
            identical(s1, s3))
  per <- function(call) (t[[call]] - t[["inline_fill"]]) / n
  data.frame(generator = generator, K = K, rows = kind, theta = th, draws = n,
             mean_row = mean(rows),
             per_draw = (t[["lib"]] - t[["lib_fill"]]) / n,
             inline_per_draw = per("inline"), full_per_draw = per("full"),
             bracket = t[["bracket"]], vs_inline = t[["vs_inline"]])
}

big_cases <- expand.grid(K = cfg$big_K, kind = c("short", "uniform"), th = 1,
                         generator = generators, stringsAsFactors = FALSE)
big_cases <- rbind(big_cases, expand.grid(K = cfg$big_K, kind = "uniform", th = 50,
                                          generator = generators, stringsAsFactors = FALSE))

# What a draw's search for the last nonzero weight reads per second, in
# PSI_FUN itself: with theta = 0 and column 0 all ones every row is
# (1, 0, ..., 0), so a draw is R's bracket and a search through K - 1 zeros,
# from a row that stays in cache (row 0 every time) or from rows all over a
# table far larger than the caches.
read_rate <- function() {
  K <- if (smoke) 1000L else 10000L
  n <- if (smoke) 2000L else 100000L
  psi <- numeric(K * K); psi[seq(1, K * K, by = K)] <- 1
  values <- seq_len(K) - 1L
  use_generator("L'Ecuyer-CMRG"); set.seed(1)
  rows <- list(cache = rep(0L, n), memory = sample.int(K, n, TRUE) - 1L)
  t <- interleaved(list(
    cache = function() native("bench_psi", rows$cache, n, values, K, psi, own(0L), th = 0),
    memory = function() native("bench_psi", rows$memory, n, values, K, psi, own(0L), th = 0),
    fill = function() native("bench_psi", 0L, 0, values, K, psi, 0L, th = 0),
    bracket = function() bracket(n)), rounds = if (smoke) 3L else 9L)
  per <- function(which) (t[[which]] - t[["fill"]]) / n - t[["bracket"]]
  c(cache = 8 * (K - 1) / per("cache"), memory = 8 * (K - 1) / per("memory"))
}

## R's bracket by generator ------------------------------------------------

bracket_by_generator <- function() {
  kinds <- c("Mersenne-Twister", "Wichmann-Hill", "Marsaglia-Multicarry", "L'Ecuyer-CMRG")
  n <- if (smoke) 1000L else 100000L
  rounds <- if (smoke) 3L else 21L
  time_it <- function() median(replicate(rounds, { invisible(gc()); bracket(n) }))
  got <- sapply(kinds, function(kind) { use_generator(kind); set.seed(1); time_it() })
  use_generator("Mersenne-Twister"); set.seed(1)
  crowd <- lapply(seq_len(if (smoke) 1e4 else 1e6), function(i) c(i, i))
  crowded <- time_it()
  label <- sprintf("Mersenne-Twister, %s small objects alive", format(length(crowd), big.mark = ","))
  rm(crowd); invisible(gc())
  data.frame(generator = c(kinds, label), bracket = c(got, crowded))
}

## The same law another way -------------------------------------------------

# The number of occupied tables of row m is the sum of m independent
# Bernoulli(theta / (theta + i)), i = 0..m-1: drawn from m uniforms, which is
# another stream than PSI_FUN's one runif per draw.  Each is timed the way a
# host writes it, under one generator: a native loop over many counts under
# one load and store of the generator state for the whole call, and one
# vectorised R expression over all the counts of a step.  Beside them, a
# PSI_FUN draw from row m of a table already completed (one bracket per
# draw, as every draw pays) and the completion of that table.
bernoulli_case <- function(m, generator) {
  use_generator(generator); set.seed(1)
  # enough draws that they, not the completion subtracted, make the time
  K <- m + 1L; n <- if (smoke) 2000L else max(20000L, 10L * m)
  rows <- rep(m, n); values <- seq_len(K) - 1L
  psi <- own(as.double(usual_seed(K, theta)))
  counts <- rep(m, if (smoke) 200L else max(20L, as.integer(2e7 / (m + 100))))
  t <- interleaved(list(
    lib = function() native("bench_psi", rows, n, values, K, psi, own(0L)),
    lib_fill = function() native("bench_psi", rows, 0, values, K, psi, 0L),
    native_loop = function() per_call(function()
      .Call("bench_tables", counts, rep(theta, length(counts)), rep(1L, length(counts)), 1L,
            PACKAGE = "MorlavenBench"), 1L) / length(counts),
    vectorised_r = function() per_call(function() {
      i <- sequence(counts) - 1L
      sum(runif(length(i)) < theta / (theta + i))
    }, 1L) / length(counts)),
    rounds = if (smoke) 3L else 15L)
  data.frame(generator = generator, m = m, per_draw = (t[["lib"]] - t[["lib_fill"]]) / n,
             fill = t[["lib_fill"]], native_loop = t[["native_loop"]],
             vectorised_r = t[["vectorised_r"]])
}

## Completion --------------------------------------------------------------

# the recursion as vectorised R, on the table by rows (its column m + 1 is
# row m); R rounds each operation on its own, so the bits are the library's
complete_r <- function(psi, K) {
  tab <- matrix(psi, K, K)
  if (K > 2) for (m in 2:(K - 1)) {
    j <- seq_len(m)
    tab[j + 1L, m + 1L] <- (theta / m) * tab[j, m] + tab[j + 1L, m] * ((m - 1) / m)
  }
  as.vector(tab)
}

fill_case <- function(K) {
  seed <- as.double(usual_seed(K, theta))
  psi <- own(seed); inline_psi <- own(seed); cheap_psi <- own(seed)
  fills <- batch(1 + 0.5 * entries(K))
  big <- K >= 3000   # each .C call copies the table in and out
  t <- interleaved(list(
    lib = function() native("bench_psi", 0L, 0, 0L, K, psi, 0L, fills),
    inline = function() inline(0L, 0, 0L, K, inline_psi, 0L, fills),
    cheap = function() inline(0L, 0, 0L, K, cheap_psi, 0L, fills, which = "bench_cheap"),
    dot_c = function() per_call(function() dot_c(0L, 0, 0L, K, psi), 1L),
    r_vector = function() per_call(function() complete_r(seed, K), 1L)),
    rounds = if (big) min(cfg$reps, 5L) else cfg$reps)
  stopifnot(identical(psi, inline_psi), identical(psi, cheap_psi), identical(psi, complete_r(seed, K)),
            identical(psi, dot_c(0L, 0, 0L, K, seed)[[6]]))
  data.frame(K = K, entries = entries(K), lib = t[["lib"]], inline = t[["inline"]],
             cheap = t[["cheap"]],
             dot_c = t[["dot_c"]], r_vector = t[["r_vector"]], vs_inline = t[["vs_inline"]])
}

## The run -----------------------------------------------------------------

cases <- list(
  draws = function() do.call(rbind, lapply(cfg$draw_K, draw_case)),
  big = function() do.call(rbind, Map(big_case, big_cases$K, big_cases$kind, big_cases$th,
                                      big_cases$generator)),
  brackets = bracket_by_generator,
  reads = function() data.frame(where = c("cache", "memory"), gb_per_s = read_rate()),
  bernoulli = function() do.call(rbind, Map(bernoulli_case, rep(cfg$bernoulli_m, 2),
                                            rep(generators, each = length(cfg$bernoulli_m)))),
  fills = function() { use_generator("default"); do.call(rbind, lapply(cfg$fill_K, fill_case)) },
  allocations = function() do.call(rbind, lapply(c("none", "complete", "draws"), allocations)))
if (smoke) cases$allocations <- NULL
stopifnot(all(only %in% names(cases)))

source("bench/machine.R")
file <- "bench/results/run.rds"
results <- if (length(only) && !smoke) readRDS(file) else list()
for (name in if (length(only)) only else names(cases)) {
  started <- now()
  results[[name]] <- cases[[name]]()
  results$seconds[[name]] <- (now() - started) / 1e9
  cat(sprintf("%s: %.0f s\n", name, results$seconds[[name]]))
  print(results[[name]], digits = 4, row.names = FALSE)
}

if (smoke) {
  with(results, stopifnot(
    all(is.finite(c(draws$per_draw, fills$lib, fills$cheap, big$per_draw, bernoulli$per_draw,
                    bernoulli$native_loop, bernoulli$vectorised_r))),
    all(draws$passes > 0), all(brackets$bracket > 0), all(reads$gb_per_s > 0)))
  cat("bench smoke: ok\n")
  quit(save = "no")
}

results$machine <- machine(cpu = Sys.getenv("MORLAVEN_BENCH_CPU"))
results$cfg <- cfg
results$imports <- imports("Morlaven.so")
dir.create(dirname(file), showWarnings = FALSE)
saveRDS(results, file)
cat("wrote", file, "\n")
