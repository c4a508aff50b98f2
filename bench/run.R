# Rscript bench/run.R [--smoke]
#
# What a draw and a completion cost, timed natively through PSI_FUN's
# address and end to end through .C, against a plain inline loop doing the
# same work and against what an R user would write instead.  Every case is
# repeated with its comparisons interleaved, and medians are reported.  The
# full run writes docs/performance.md and its plots; --smoke runs a few small
# cases in seconds, checks them and writes nothing.

smoke <- "--smoke" %in% commandArgs(trailingOnly = TRUE)
cfg <- if (smoke) {
  list(draw_K = c(5L, 50L), fill_K = c(100L, 300L), big_K = 300L, big_n = 2000L,
       big_reps = 3L, occupied_m = c(10L, 100L), reps = 3L, budget = 2e6)
} else {
  list(draw_K = c(5L, 50L, 300L, 2000L), fill_K = c(100L, 300L, 1000L, 3000L, 10000L),
       big_K = c(3000L, 10000L), big_n = 100000L, big_reps = 9L,
       occupied_m = c(10L, 100L, 1000L, 10000L), reps = 41L, budget = 1e7)
}
theta <- 1
generators <- c("L'Ecuyer-CMRG", "Mersenne-Twister")
use_generator <- function(kind) suppressWarnings(RNGkind(kind))

dyn.load("Morlaven.so")
source("examples/wrapper.R")   # usual_seed(): column m + 1 is row m
dyn.load("bench/MorlavenBench.so")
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
# another stream than PSI_FUN's one runif per draw.
occupied_case <- function(m) {
  use_generator("L'Ecuyer-CMRG"); set.seed(1)
  # enough draws that they, not the completion subtracted, make the time
  K <- m + 1L; n <- if (smoke) 2000L else max(20000L, 10L * m)
  rows <- rep(m, n); values <- seq_len(K) - 1L
  psi <- own(as.double(usual_seed(K, theta)))
  n_occ <- if (smoke) 200L else max(20L, as.integer(2e7 / (m + 100)))
  n_r <- max(20L, as.integer(n_occ / 20))
  t <- interleaved(list(
    lib = function() native("bench_psi", rows, n, values, K, psi, own(0L)),
    lib_fill = function() native("bench_psi", rows, 0, values, K, psi, 0L),
    native_occupied = function()
      .Call("bench_occupied", theta, m, n_occ, own(0L), PACKAGE = "MorlavenBench"),
    r_occupied = function() per_call(function() sum(runif(m) < theta / (theta + 0:(m - 1))), n_r)),
    rounds = if (smoke) 3L else 15L)
  data.frame(m = m, per_draw = (t[["lib"]] - t[["lib_fill"]]) / n, fill = t[["lib_fill"]],
             native_occupied = t[["native_occupied"]], r_occupied = t[["r_occupied"]])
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
  psi <- own(seed); inline_psi <- own(seed)
  fills <- batch(1 + 0.5 * entries(K))
  big <- K >= 3000   # each .C call copies the table in and out
  t <- interleaved(list(
    lib = function() native("bench_psi", 0L, 0, 0L, K, psi, 0L, fills),
    inline = function() inline(0L, 0, 0L, K, inline_psi, 0L, fills),
    dot_c = function() per_call(function() dot_c(0L, 0, 0L, K, psi), 1L),
    r_vector = function() per_call(function() complete_r(seed, K), 1L)),
    rounds = if (big) min(cfg$reps, 5L) else cfg$reps)
  stopifnot(identical(psi, inline_psi), identical(psi, complete_r(seed, K)),
            identical(psi, dot_c(0L, 0, 0L, K, seed)[[6]]))
  data.frame(K = K, entries = entries(K), lib = t[["lib"]], inline = t[["inline"]],
             dot_c = t[["dot_c"]], r_vector = t[["r_vector"]], vs_inline = t[["vs_inline"]])
}

## The run -----------------------------------------------------------------

started <- now()
draws <- do.call(rbind, lapply(cfg$draw_K, draw_case))
big <- do.call(rbind, Map(big_case, big_cases$K, big_cases$kind, big_cases$th, big_cases$generator))
brackets <- bracket_by_generator()
reads <- read_rate()
occupied <- do.call(rbind, lapply(cfg$occupied_m, occupied_case))
use_generator("default")
fills <- do.call(rbind, lapply(cfg$fill_K, fill_case))

slope <- function(x, y) unname(coef(lm(log(y) ~ log(x)))[2])
fit <- list(per_draw = slope(draws$K, draws$per_draw),
            passes = slope(draws$K, draws$passes),
            fill = slope(fills$K^2, fills$lib))

within <- c(draws$vs_inline, big$vs_inline, fills$vs_inline) <= 1.05

source("bench/format.R")
ms <- function(ns) formatC(ns / 1e6, format = "f", digits = 3)

draw_table <- data.frame(
  K = draws$K, draws = draws$draws,
  "ns per draw" = f1(draws$per_draw), "bracket ns" = f1(draws$bracket),
  "work on the row ns" = f1(draws$passes),
  "bracket share" = paste0(round(100 * draws$bracket / (draws$bracket + draws$passes)), "%"),
  "inline ns per draw" = f1(draws$inline_per_draw),
  "PSI_FUN / inline, per call" = f3(draws$vs_inline),
  ".C ms per call" = ms(draws$dot_c_call), "native ms per call" = ms(draws$lib_call),
  ".C ms, no draws" = ms(draws$dot_c_0),
  "bracket ns, 10% to 90%" = paste(f1(draws$bracket_lo), "to", f1(draws$bracket_hi)),
  "R sample.int loop ns per draw" = f1(draws$r_loop),
  "R grouped sample.int ns per draw" = f1(draws$r_grouped),
  check.names = FALSE)
fill_table <- data.frame(
  K = fills$K, entries = formatC(fills$entries, format = "d", big.mark = ","),
  "ns per entry" = f3(fills$lib / fills$entries),
  "inline ns per entry" = f3(fills$inline / fills$entries),
  "PSI_FUN / inline" = f3(fills$vs_inline),
  "native ms" = ms(fills$lib), ".C ms" = ms(fills$dot_c),
  ".C copy share" = paste0(round(100 * (1 - fills$lib / fills$dot_c)), "%"),
  "vectorised R ms" = ms(fills$r_vector),
  check.names = FALSE)

cat("\nDraws (theta = 1, random rows of the completed table)\n")
print(draw_table, row.names = FALSE)
big_table <- data.frame(
  generator = big$generator, K = big$K, rows = big$rows, theta = big$theta,
  "mean row" = f1(big$mean_row),
  "ns per draw" = f1(big$per_draw), "bracket ns" = f1(big$bracket),
  "previous algorithm ns" = f1(big$full_per_draw),
  "previous / now" = f2(big$full_per_draw / big$per_draw),
  "inline ns per draw" = f1(big$inline_per_draw),
  "PSI_FUN / inline, per call" = f3(big$vs_inline),
  check.names = FALSE)
bracket_table <- data.frame(generator = brackets$generator,
                            "bracket ns per draw" = f1(brackets$bracket), check.names = FALSE)
# from which m of the grid on each way is cheaper than a PSI_FUN draw
cheaper_from <- function(cost, against) {
  ok <- cost < against
  hit <- which(ok & rev(cumprod(rev(ok))) == 1)
  if (length(hit)) sprintf("from m = %d on", occupied$m[min(hit)]) else "at none of these m"
}
occupied_table <- data.frame(
  m = occupied$m, "PSI_FUN ns per draw" = f1(occupied$per_draw),
  "completion of the m + 1 table, ns" = f1(occupied$fill),
  "Bernoulli, native loop ns" = f1(occupied$native_occupied),
  "Bernoulli, vectorised R ns" = f1(occupied$r_occupied), check.names = FALSE)
crossover <- with(occupied, list(
  native = cheaper_from(native_occupied, per_draw),
  native_fill = cheaper_from(native_occupied, per_draw + fill),
  r = cheaper_from(r_occupied, per_draw),
  r_fill = cheaper_from(r_occupied, per_draw + fill)))

cat("\nLarge tables (per draw, completion excluded)\n")
print(big_table, row.names = FALSE)
cat(sprintf("\na draw's search reads %.1f GB/s from cache and %.1f GB/s from memory\n",
            reads[["cache"]], reads[["memory"]]))
cat("\nR's bracket alone, by generator\n")
print(bracket_table, row.names = FALSE)
cat("\nThe number of occupied tables as Bernoulli sums, against a PSI_FUN draw from row m\n")
print(occupied_table, row.names = FALSE)
cat(sprintf("cheaper than a PSI_FUN draw %s (native) and %s (R); counting one completion per draw, %s and %s\n",
            crossover$native, crossover$r, crossover$native_fill, crossover$r_fill))
cat("\nCompletion alone\n")
print(fill_table, row.names = FALSE)
cat(sprintf("\nfitted exponents: per draw ~ K^%s, its work on the row ~ K^%s, completion ~ (K^2)^%s\n",
            f2(fit$per_draw), f2(fit$passes), f2(fit$fill)))
cat(sprintf("PSI_FUN within 5%% of the inline loop: %d of %d cases\n", sum(within), length(within)))
cat(sprintf("timings took %.0f s\n", (now() - started) / 1e9))

if (smoke) {
  stopifnot(all(is.finite(c(draws$per_draw, fills$lib, big$per_draw, occupied$per_draw))),
            all(draws$passes > 0), all(brackets$bracket > 0))
  cat("bench smoke: ok\n")
  quit(save = "no")
}

source("bench/report.R")
