# Rscript bench/run.R [--smoke] [--case NAME ...]
#
# What the table-count step costs a host, under R's default generator and
# under L'Ecuyer-CMRG, its generator for parallel streams:
#   counts       per count m, a draw inside the caller's bracket (held),
#                table_counts from a step table, sampleC, the native
#                Bernoulli loop, vectorised R, and a .C call drawing them all
#   scan         the held draw against its work alone (sum, one uniform,
#                scan), at K = 50
#   psi          PSI_FUN's draws against the plainest C of its contract, at
#                K = 50
#   regimes      the step's whole path against the loop where they meet
#                closest: clusters of 2, large concentrations, climbing ones
#   step         a hierarchical Dirichlet-process step, theta by dish:
#                table_counts from a step table against the native
#                Bernoulli loop, side by side, with 64 MiB written and read
#                before each call as a chain's other work does (cold) and
#                without (warm); vectorised R, and a table completed per
#                dish, natively and through .C
#   free         large concentrations, theta 1000 and 10^4 at 10^4 and 10^6
#                customers, drawn without a table, against the Bernoulli
#                loop
#   sizes        the step table's width, size and time to make, by theta0
#                and K
#   completion   completing a table natively and through .C
#   allocations  what R allocates inside the calls, by Rprofmem
# Times are medians of bench::mark; the native loops make many draws per
# call, so that the call's own cost is spread thin.  The full run writes
# bench/results/run.rds, keeping the cases --case does not name; --smoke
# runs small cases, checks them and writes nothing; --own FILE times the
# step on a host's own counts (below).

args <- commandArgs(trailingOnly = TRUE)
smoke <- "--smoke" %in% args
only <- args[which(args == "--case") + 1L]
source("bench/machine.R")
source("samplers/R/draws.R")
dyn.load("Morlaven.so")
C_PSI_FUN <- getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE)
dyn.load("build/bench/MorlavenBench.so")
native <- function(name, ...) .Call(name, ..., PACKAGE = "MorlavenBench")
C_step_cover <- getNativeSymbolInfo("step_cover", "MorlavenBench")
C_table_counts <- getNativeSymbolInfo("table_counts", "MorlavenBench")
C_bench_bernoulli <- getNativeSymbolInfo("bench_bernoulli", "MorlavenBench")
generators <- c("Mersenne-Twister", "L'Ecuyer-CMRG")

cfg <- if (smoke) {
  list(m = c(2L, 10L, 100L), dot_c_m = 10L, draws = 2e4, iterations = 3L, tokens = 300L,
       groups = 10L, dishes = 6L, completion_K = c(100L, 300L), alloc_n = 100L, step_reps = 20L,
       step_its = 5L, climbing_customers = 500L, climbing_its = 30L,
       regimes = data.frame(regime = c("dp2", "large"), kind = c("dp", "large"),
                            theta = c(8, 1000), clusters = c(400L, 4L), size = c(2L, 1000L)),
       free_m = c(1e3, 1e4), free_customers = 1e5,
       sizes = data.frame(theta0 = c(1, 10), K = c(500L, 5000L)))
} else {
  list(m = c(2L, 5L, 10L, 30L, 100L, 300L, 1000L, 3000L, 10000L), dot_c_m = c(10L, 100L, 1000L),
       draws = 4e5, iterations = 25L, tokens = c(100L, 1000L, 5000L), groups = 50L, dishes = 30L,
       completion_K = c(100L, 1000L, 3000L), alloc_n = 1000L, step_reps = 400L,
       step_its = 50L, climbing_customers = 5000L, climbing_its = 125L,
       regimes = data.frame(
         regime = c("dp2", "t1000_m1000", "t1000_m10000", "t1000_million", "t3000", "t10000",
                    "climb_1570", "climb_1e5"),
         kind = c("dp", rep("large", 5), "climbing", "climbing"),
         theta = c(8, 1000, 1000, 1000, 3000, 1e4, 1570, 1e5),
         clusters = c(400L, 40L, 40L, 4L, 10L, 4L, 40L, 40L),
         size = c(2L, 1000L, 10000L, 1000000L, 60000L, 200000L, 5000L, 5000L)),
       free_m = c(1e4, 1e6), free_customers = 2e7,
       sizes = data.frame(theta0 = c(1, 10, 10, 10, 50, 100),
                          K = c(5000L, 5000L, 100000L, 1000000L, 100000L, 100000L)))
}

# seconds per evaluation of each named call: bench::mark's median, in two
# rounds that run the calls in opposite orders after one warm-up call each,
# averaged, so that no call is favoured by running first or last
timed <- function(calls) {
  env <- parent.frame()
  for (call in calls) eval(call, env)
  round <- function(order) {
    m <- bench::mark(exprs = calls[order], check = FALSE, memory = FALSE, filter_gc = FALSE,
                     min_iterations = cfg$iterations, min_time = 0.05, env = env)
    setNames(as.numeric(m$median), names(calls)[order])[names(calls)]
  }
  (round(seq_along(calls)) + round(rev(seq_along(calls)))) / 2
}

# row m of the usual seed, its support 0..m
row_of <- function(m, theta) {
  row <- c(0, theta)
  if (m == 0) return(1)
  for (i in seq_len(m - 1) + 1) row <- c(0, row) * (theta / i) + c(row, 0) * ((i - 1) / i)
  row
}

# the same law, as one vectorised R expression over every count
bernoulli_r <- function(counts, theta) {
  n <- as.vector(counts)
  th <- rep(theta, each = nrow(counts))
  cell <- rep.int(seq_along(n), n)
  hit <- runif(length(cell)) < th[cell] / (th[cell] + sequence(n) - 1)
  matrix(tabulate(cell[hit], length(n)), nrow(counts))
}

counts_case <- function(gen, m) {
  RNGkind(gen)
  theta <- 1
  n <- as.integer(max(20, round(cfg$draws / m)))
  w <- matrix(row_of(m, theta))
  cols <- integer(n)
  support <- rep(m + 1L, n)
  counts <- matrix(m, n, 1L)
  seed <- usual_seed(m + 1L, theta)
  step <- native("step_table", theta, m + 1L, NULL)
  calls <- list(held = quote(native("bench_held", w, cols, support)),
                step = quote(native("table_counts", step, counts, theta)),
                sampleC = quote(native("bench_sampleC", w, cols, support)),
                bernoulli = quote(native("bench_bernoulli", counts, theta)),
                vectorised = quote(bernoulli_r(counts, theta)))
  if (m %in% cfg$dot_c_m)
    calls$dot_c <- quote(psi_draws(theta, seed, rep(m, n), 0:m))
  # the held draw, sampleC and PSI_FUN make the same picks
  set.seed(1); held <- native("bench_held", w, cols, support)
  set.seed(1); one_by_one <- native("bench_sampleC", w, cols, support)
  set.seed(1); by_dot_c <- psi_draws(theta, seed, rep(m, n), 0:m)$sum
  stopifnot(held == one_by_one, held == by_dot_c)
  t <- timed(calls) / n * 1e9
  data.frame(generator = gen, m = m, draws = n, held = t[["held"]], step = t[["step"]],
             sampleC = t[["sampleC"]],
             bernoulli = t[["bernoulli"]], vectorised = t[["vectorised"]],
             dot_c = if (is.null(calls$dot_c)) NA else t[["dot_c"]])
}

# under generator gen, the usual seed's K = 50 table at theta = 1 and
# cfg$draws random row numbers of it
table_rows <- function(gen) {
  RNGkind(gen)
  K <- 50L
  tab <- native("stirling_table", 1, K)
  set.seed(2)
  list(tab = tab, K = K, rows = sample.int(K, cfg$draws, replace = TRUE) - 1L)
}

# random rows of a K = 50 table, each drawn over the table's whole row, as
# PSI_FUN draws, or over the row's support alone
scan_case <- function(gen) {
  r <- table_rows(gen)
  tab <- r$tab
  K <- r$K
  cols <- r$rows
  do.call(rbind, lapply(c("whole", "support"), function(weights) {
    counts <- if (weights == "whole") rep(K, length(cols)) else cols + 1L
    t <- timed(list(held = quote(native("bench_held", tab, cols, counts)),
                    plain = quote(native("bench_plain", tab, cols, counts)))) / length(cols) * 1e9
    data.frame(generator = gen, K = K, weights = weights, held = t[["held"]], plain = t[["plain"]])
  }))
}

# PSI_FUN's draws from random rows of a K = 50 table against the same
# draws in the plainest C its contract allows, each draw in a load and
# store of its own; both make the same picks from the same numbers
psi_case <- function(gen) {
  r <- table_rows(gen)
  tab <- r$tab
  rows <- r$rows
  set.seed(3)
  by_psi <- native("bench_psi", tab, rows)
  set.seed(3)
  stopifnot(identical(native("bench_plainest", tab, rows), by_psi))
  t <- timed(list(psi = quote(native("bench_psi", tab, rows)),
                  plainest = quote(native("bench_plainest", tab, rows)))) / length(rows) * 1e9
  data.frame(generator = gen, K = r$K, psi = t[["psi"]], plainest = t[["plainest"]])
}

# a chain's counts, iteration by iteration: an HDP topic model's
# `groups` documents of `tokens` tokens over `dishes` topics, beta from a
# stick-breaking prior, each document's topic shares from
# Dirichlet(alpha0 * beta), theta_k = alpha0 * beta_k.  alpha0 is `alpha0`
# throughout, or, resampled as a sampler resamples it, a random walk on its
# log that stays about it.
hdp_counts <- function(tokens, alpha0, resampled = FALSE, its = 1L) {
  set.seed(tokens + alpha0 + resampled)
  v <- rbeta(cfg$dishes, 1, 3)
  beta <- v * cumprod(c(1, 1 - v[-cfg$dishes]))
  beta <- beta / sum(beta)
  a <- alpha0
  lapply(seq_len(its), function(i) {
    if (resampled) a <<- exp(0.8 * log(a) + 0.2 * log(alpha0) + rnorm(1, 0, 0.1))
    counts <- t(vapply(seq_len(cfg$groups), function(g) {
      pi <- rgamma(cfg$dishes, a * beta)
      as.vector(rmultinom(1, tokens, pi / sum(pi)))
    }, numeric(cfg$dishes)))
    list(counts = matrix(as.integer(counts), cfg$groups), theta = a * beta, alpha0 = a)
  })
}

# a Dirichlet process's clusters, 400 of `size` customers each, at one
# concentration about alpha0, resampled
dp_counts <- function(size, alpha0, its) {
  set.seed(size)
  lapply(seq_len(its), function(i) {
    a <- alpha0 * exp(rnorm(1, 0, 0.1))
    list(counts = matrix(as.integer(size), 1L, 400L), theta = rep(a, 400L), alpha0 = a)
  })
}

# `clusters` counts of `size` customers at one large concentration theta,
# the same every iteration
large_counts <- function(theta, clusters, size, its)
  rep(list(list(counts = matrix(as.integer(size), 1L, clusters), theta = rep(theta, clusters),
                alpha0 = theta)), its)

# a Dirichlet process whose concentration climbs 3% an iteration from
# `from`, over 40 clusters of `customers`: the step grows with it
climbing_counts <- function(from, customers, its) {
  set.seed(7)
  lapply(seq_len(its), function(i) {
    a <- from * 1.03^(i - 1)
    list(counts = matrix(as.integer(rmultinom(1, customers, rgamma(40, 1))), 1L),
         theta = rep(a, 40L), alpha0 = a)
  })
}

# What a host's R code calls, each a closure over .Call as a package
# registers it: the step's whole path is step_cover then table_counts.
step_cover <- function(step, counts, theta, budget = NULL)
  .Call(C_step_cover, step, counts, theta, budget)
table_counts <- function(step, counts, theta) .Call(C_table_counts, step, counts, theta)
bernoulli <- function(counts, theta) .Call(C_bench_bernoulli, counts, theta)

# The step's whole path against the native Bernoulli loop on a chain's
# iterations, side by side, alternately, `reps` rounds of each, cold (64
# MiB written and read before each call) and warm: microseconds, medians,
# or means where `mean` (a chain whose step grows, where its remakes
# count); the path starts with no step, so its first round makes one.
# Beside them the one call with the step held in an environment,
# table_counts(held, ...), which covers and draws as the two calls do.
# Then the same with every count 0: what a call costs before any draw.
step_paths <- function(gen, chain, reps = cfg$step_reps, mean = FALSE) {
  RNGkind(gen)
  zero <- lapply(chain, function(x) replace(x, "counts", list(x$counts * 0L)))
  path <- quote({
    it <- it %% length(chain) + 1L
    x <- chain[[it]]
    step <- step_cover(step, x$counts, x$theta)
    table_counts(step, x$counts, x$theta)
  })
  loop <- quote({
    at <- at %% length(chain) + 1L
    x <- chain[[at]]
    bernoulli(x$counts, x$theta)
  })
  held_path <- quote({
    kept <- kept %% length(chain) + 1L
    x <- chain[[kept]]
    table_counts(held, x$counts, x$theta)
  })
  run <- function(counts, cold) {
    env <- new.env(parent = environment(step_paths))
    env$chain <- counts
    env$it <- env$at <- env$kept <- 0L
    env$step <- NULL
    env$held <- new.env()
    t <- native("bench_paths", list(path, loop, held_path), env, as.integer(reps), cold)
    list(us = apply(t, 1, if (mean) base::mean else stats::median) * 1e6, step = env$step)
  }
  x <- chain[[1]]
  got <- table_counts(step_cover(NULL, x$counts, x$theta), x$counts, x$theta)
  stopifnot(identical(dim(got), dim(x$counts)), all(got <= x$counts), all(got >= pmin(x$counts, 1L)))
  cold <- run(chain, TRUE)
  warm <- run(chain, FALSE)
  fixed <- run(zero, TRUE)
  data.frame(generator = gen, groups = nrow(x$counts), dishes = ncol(x$counts),
             alpha0 = base::mean(vapply(chain, `[[`, 0, "alpha0")), theta0 = cold$step[3],
             largest = max(vapply(chain, function(x) max(x$counts), 0L)),
             draws = base::mean(vapply(chain, function(x) sum(x$counts >= 2), 0L)),
             step_mb = length(cold$step) * 8 / 2^20,
             cold_table_counts = cold$us[1], cold_bernoulli = cold$us[2], cold_held = cold$us[3],
             warm_table_counts = warm$us[1], warm_bernoulli = warm$us[2], warm_held = warm$us[3],
             cold_fixed = fixed$us[1], cold_fixed_bernoulli = fixed$us[2], row.names = NULL)
}

# the HDP step by its whole path, then, on its first iteration's counts,
# vectorised R and a table per dish, warm; the per-dish tables through .C
# where `dot_c`
step_case <- function(gen, tokens, alpha) {
  chain <- hdp_counts(tokens, 8, resampled = alpha == "resampled", its = cfg$step_its)
  x <- chain[[1]]
  counts <- x$counts
  theta <- x$theta
  per_dish <- function() for (k in seq_along(theta)) {
    side <- max(counts[, k]) + 1L
    native("bench_sampleC", native("stirling_table", theta[k], side), counts[, k], counts[, k] + 1L)
  }
  per_dish_dot_c <- function() for (k in seq_along(theta)) {
    side <- max(counts[, k]) + 1L
    psi_draws(theta[k], usual_seed(side, theta[k]), counts[, k], seq_len(side) - 1L)
  }
  dot_c <- tokens <= 1000
  calls <- list(vectorised = quote(bernoulli_r(counts, theta)), per_dish = quote(per_dish()))
  if (dot_c)
    calls$per_dish_dot_c <- quote(per_dish_dot_c())
  RNGkind(gen)
  t <- timed(calls) * 1e6
  cbind(data.frame(chain = "hdp", tokens = tokens, alpha = alpha),
        step_paths(gen, chain),
        data.frame(vectorised = t[["vectorised"]], per_dish = t[["per_dish"]],
                   per_dish_dot_c = if (dot_c) t[["per_dish_dot_c"]] else NA))
}

# large concentrations, where rows past a double's range are drawn without
# a table: table_counts from the step step_cover makes, against the native
# Bernoulli loop, warm, per count
free_case <- function(gen) {
  RNGkind(gen)
  grid <- expand.grid(theta = c(1000, 1e4), m = cfg$free_m)
  do.call(rbind, Map(function(theta, m) {
    counts <- matrix(as.integer(m), max(10L, as.integer(cfg$free_customers / m)), 1L)
    step <- step_cover(NULL, counts, theta)
    t <- timed(list(step = quote(table_counts(step, counts, theta)),
                    bernoulli = quote(bernoulli(counts, theta)))) / nrow(counts) * 1e6
    data.frame(generator = gen, theta = theta, m = m, rows_kept = step[8],
               step = t[["step"]], bernoulli = t[["bernoulli"]])
  }, grid$theta, grid$m))
}

# the small and the growing chains, by their whole path alone
step_chain_case <- function(gen, chain) {
  counts <- switch(chain, dp5 = dp_counts(5L, 8, cfg$step_its),
                   climbing = climbing_counts(20, cfg$climbing_customers, cfg$climbing_its))
  cbind(data.frame(chain = chain, tokens = NA, alpha = if (chain == "dp5") "resampled" else "climbing"),
        step_paths(gen, counts, reps = if (chain == "climbing") length(counts) else cfg$step_reps,
                   mean = chain == "climbing"),
        data.frame(vectorised = NA, per_dish = NA, per_dish_dot_c = NA))
}

# The regimes where the step meets the loop closest, each by its whole
# path against the loop, cold and warm: clusters of 2, large
# concentrations at a fixed theta, and concentrations that climb 3% an
# iteration from 1 to about 1570 and to 10^5 over 40 clusters of some 5000
regime_case <- function(gen, regime) {
  r <- cfg$regimes[cfg$regimes$regime == regime, ]
  counts <- switch(r$kind,
                   dp = dp_counts(r$size, r$theta, cfg$step_its),
                   large = large_counts(r$theta, r$clusters, r$size, cfg$step_its),
                   climbing = climbing_counts(1, r$clusters * r$size, ceiling(log(r$theta) / log(1.03)) + 1))
  climbing <- r$kind == "climbing"
  cbind(data.frame(chain = regime, tokens = NA,
                   alpha = if (climbing) "climbing" else if (r$kind == "dp") "resampled" else "fixed"),
        step_paths(gen, counts, reps = if (climbing) length(counts) else cfg$step_reps, mean = climbing),
        data.frame(vectorised = NA, per_dish = NA, per_dish_dot_c = NA))
}

# --own FILE: the step's whole path on a host's own counts, saved by
# saveRDS(list(counts = , theta = ), FILE), or a list of those, one an
# iteration, under both generators; prints microseconds per step and the
# ratios, saves nothing
own <- args[which(args == "--own") + 1L]
if (length(own)) {
  s <- readRDS(own)
  chain <- if (!is.null(s$counts)) list(s) else s
  for (x in chain)
    stopifnot(is.integer(x$counts), is.matrix(x$counts), length(x$theta) == ncol(x$counts))
  chain <- lapply(chain, function(x) list(counts = x$counts, theta = as.double(x$theta), alpha0 = NA))
  got <- do.call(rbind, lapply(generators, function(gen) step_paths(gen, chain)))
  got$cold_ratio <- got$cold_table_counts / got$cold_bernoulli
  got$warm_ratio <- got$warm_table_counts / got$warm_bernoulli
  print(got[c("generator", "largest", "draws", "step_mb", "cold_table_counts", "cold_bernoulli",
              "cold_ratio", "warm_table_counts", "warm_bernoulli", "warm_ratio")], digits = 3,
        row.names = FALSE)
  cat("\nMicroseconds per step, medians, of the whole path a sampler's R code takes: step_cover()\n",
      "then table_counts(), each through .Call, against a native Bernoulli loop through .Call.\n",
      "Cold: 64 MiB written and read before each call, as a chain's other work leaves the caches;\n",
      "warm: the same calls back to back.  Ratios below 1 favour the step.  Verdict: ",
      paste(sprintf("%s %s", got$generator,
                    ifelse(got$cold_ratio < 1, "the step", "the Bernoulli loop")), collapse = "; "),
      " (cold).  make bench-own pins the last CPU; make bench-own FILE=... BENCH_CPU=N pins CPU N.\n", sep = "")
  quit(save = "no")
}


completion_case <- function(K) {
  seed <- usual_seed(K, 1.5)
  t <- timed(list(native = quote(native("stirling_table", 1.5, K)),
                  dot_c = quote(psi_draws(1.5, seed, integer(), seq_len(K) - 1L))))
  data.frame(K = K, native_ms = t[["native"]] * 1e3, dot_c_ms = t[["dot_c"]] * 1e3,
             ns_per_entry = t[["native"]] * 1e9 / (K * (K - 1) / 2))
}

# What R allocates for a call's draws, as Rprofmem sees it: every vector R
# allocates and every new page of small ones, in a call with its draws less
# the same call with none, which leaves out what evaluating the call
# allocates
profiled <- function(f) {
  file <- tempfile()
  f()
  Rprofmem(file, threshold = 0)
  f()
  Rprofmem(NULL)
  lines <- readLines(file)
  unlink(file)
  sized <- grepl("^[0-9]+ :", lines)
  c(allocations = length(lines), bytes = sum(as.numeric(sub(" :.*", "", lines[sized]))))
}

allocations_case <- function(gen) {
  RNGkind(gen)
  n <- cfg$alloc_n
  K <- 50L
  tab <- native("stirling_table", 1, K)
  set.seed(3)
  cols <- sample.int(K, n, replace = TRUE) - 1L
  support <- cols + 1L
  none <- integer()
  seed <- usual_seed(K, 1)
  s <- hdp_counts(1000L, 1)[[1]]
  step <- native("step_table", 1, max(s$counts) + 1L, NULL)
  zeros <- s$counts * 0L
  paths <- list(
    sampleC = function(cols) { k <- if (length(cols)) support else none
                               function() native("bench_sampleC", tab, cols, k) },
    held = function(cols) { k <- if (length(cols)) support else none
                            function() native("bench_held", tab, cols, k) },
    dot_c = function(cols) function() .C("PSI_FUN", 1, cols, length(cols), 0:(K - 1L), K, seed,
                                         0L, PACKAGE = "Morlaven"),
    table_counts = function(counts) function() native("table_counts", step, counts, s$theta))
  do.call(rbind, lapply(names(paths), function(p) {
    step <- p == "table_counts"
    used <- profiled(paths[[p]](if (step) s$counts else cols)) -
      profiled(paths[[p]](if (step) zeros else none))
    data.frame(generator = gen, path = p, draws = if (step) sum(s$counts >= 2) else n,
               allocations = used[["allocations"]], bytes = used[["bytes"]])
  }))
}

# the step at theta0 and K, with the default budget (NULL) and with none
# (Inf): its width, the rows it keeps, its size, and the seconds to make
# it, the fastest of three
sizes_case <- function(theta0, K) {
  do.call(rbind, lapply(list(NULL, Inf), function(budget) {
    made <- numeric(3)
    for (i in seq_along(made)) {
      step <- NULL
      gc()
      made[i] <- system.time(step <- native("step_table", theta0, K, budget))[["elapsed"]]
    }
    data.frame(theta0 = theta0, K = K, budget = if (is.null(budget)) "default" else "none",
               W = step[5], R = step[8], bytes = 8 * length(step), seconds = min(made))
  }))
}

cases <- list(
  counts = function() do.call(rbind, Map(counts_case, rep(generators, each = length(cfg$m)),
                                         rep(cfg$m, length(generators)))),
  scan = function() do.call(rbind, lapply(generators, scan_case)),
  psi = function() do.call(rbind, lapply(generators, psi_case)),
  step = function() {
    grid <- expand.grid(tokens = cfg$tokens, alpha = c("fixed", "resampled"),
                        gen = generators, stringsAsFactors = FALSE)
    rbind(do.call(rbind, Map(step_case, grid$gen, grid$tokens, grid$alpha)),
          do.call(rbind, Map(step_chain_case, rep(generators, 2), rep(c("dp5", "climbing"), each = 2))))
  },
  regimes = function() do.call(rbind, Map(regime_case, rep(generators, each = nrow(cfg$regimes)),
                                           rep(cfg$regimes$regime, length(generators)))),
  free = function() do.call(rbind, lapply(generators, free_case)),
  sizes = function() do.call(rbind, Map(sizes_case, cfg$sizes$theta0, cfg$sizes$K)),
  completion = function() do.call(rbind, lapply(cfg$completion_K, completion_case)),
  allocations = function() do.call(rbind, lapply(generators, allocations_case)))

bad <- setdiff(only, names(cases))
if (length(bad)) stop("no case ", paste(bad, collapse = ", "), "; the cases are ",
                      paste(names(cases), collapse = ", "))
path <- "bench/results/run.rds"
results <- if (!smoke && length(only) && file.exists(path)) readRDS(path) else list()
for (name in if (length(only)) only else names(cases)) {
  started <- Sys.time()
  results[[name]] <- cases[[name]]()
  results$seconds[[name]] <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  if (smoke) { cat("==", name, "\n"); print(results[[name]]) }
}
if (!smoke) {
  # the machine of a full run; a case measured again alone says its own
  here <- machine(Sys.getenv("MORLAVEN_BENCH_CPU"))
  if (length(only)) {
    for (name in only) results$machines[[name]] <- here
  } else {
    results$machine <- here
    results$machines <- NULL
  }
  results$cfg <- cfg
  dir.create("bench/results", showWarnings = FALSE)
  saveRDS(results, path)
}
