# Rscript bench/run.R [--smoke] [--case NAME ...]
#
# What the table-count step costs a host, under R's default generator and
# under L'Ecuyer-CMRG, its generator for parallel streams:
#   counts       per count m, a draw inside the caller's bracket (held),
#                table_counts from a step table, sampleC, the native
#                Bernoulli loop, vectorised R, and a .C call drawing them all
#   scan         the held draw against its work alone (sum, one uniform,
#                scan), at K = 50
#   step         a hierarchical Dirichlet-process step, theta by dish:
#                table_counts from a step table against the native
#                Bernoulli loop, side by side, with 64 MiB written and read
#                before each call as a chain's other work does (cold) and
#                without (warm); vectorised R, and a table completed per
#                dish, natively and through .C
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
source("examples/wrapper.R")
dyn.load("Morlaven.so")
C_PSI_FUN <- getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE)
dyn.load("build/bench/MorlavenBench.so")
native <- function(name, ...) .Call(name, ..., PACKAGE = "MorlavenBench")
generators <- c("Mersenne-Twister", "L'Ecuyer-CMRG")

cfg <- if (smoke) {
  list(m = c(2L, 10L, 100L), dot_c_m = 10L, draws = 2e4, iterations = 3L, tokens = 300L,
       groups = 10L, dishes = 6L, completion_K = c(100L, 300L), alloc_n = 100L, step_reps = 20L,
       sizes = data.frame(theta0 = c(1, 10), K = c(500L, 5000L)))
} else {
  list(m = c(2L, 5L, 10L, 30L, 100L, 300L, 1000L, 3000L, 10000L), dot_c_m = c(10L, 100L, 1000L),
       draws = 4e5, iterations = 25L, tokens = c(1000L, 5000L), groups = 50L, dishes = 30L,
       completion_K = c(100L, 1000L, 3000L), alloc_n = 1000L, step_reps = 400L,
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
  step <- native("step_table", theta, m + 1L)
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

# random rows of a K = 50 table, each drawn over the table's whole row, as
# PSI_FUN draws, or over the row's support alone
scan_case <- function(gen) {
  RNGkind(gen)
  K <- 50L
  tab <- native("stirling_table", 1, K)
  set.seed(2)
  cols <- sample.int(K, cfg$draws, replace = TRUE) - 1L
  do.call(rbind, lapply(c("whole", "support"), function(weights) {
    counts <- if (weights == "whole") rep(K, length(cols)) else cols + 1L
    t <- timed(list(held = quote(native("bench_held", tab, cols, counts)),
                    plain = quote(native("bench_plain", tab, cols, counts)))) / length(cols) * 1e9
    data.frame(generator = gen, K = K, weights = weights, held = t[["held"]], plain = t[["plain"]])
  }))
}

# counts of an HDP topic model's step: `groups` documents of `tokens`
# tokens over `dishes` topics, beta from a stick-breaking prior, each
# document's topic shares from Dirichlet(alpha0 * beta)
hdp_counts <- function(tokens, alpha0) {
  set.seed(tokens + alpha0)
  v <- rbeta(cfg$dishes, 1, 3)
  beta <- v * cumprod(c(1, 1 - v[-cfg$dishes]))
  beta <- beta / sum(beta)
  counts <- t(vapply(seq_len(cfg$groups), function(g) {
    pi <- rgamma(cfg$dishes, alpha0 * beta)
    as.vector(rmultinom(1, tokens, pi / sum(pi)))
  }, numeric(cfg$dishes)))
  list(counts = matrix(as.integer(counts), cfg$groups), theta = alpha0 * beta)
}

# the step's paths on one matrix of counts, theta by column: table_counts
# and the native Bernoulli loop side by side, cold and warm (microseconds,
# medians of `reps` rounds), then vectorised R and a table per dish, warm;
# the per-dish tables through .C where `dot_c`
step_paths <- function(gen, counts, theta, theta0, dot_c, reps = cfg$step_reps) {
  RNGkind(gen)
  step <- native("step_table", theta0, max(counts) + 1L)
  got <- native("table_counts", step, counts, theta)
  stopifnot(identical(dim(got), dim(counts)), all(got <= counts), all(got >= pmin(counts, 1L)))
  side_by_side <- function(cold) apply(native("bench_steps", step, counts, theta, reps, cold), 1, median) * 1e6
  cold <- side_by_side(TRUE)
  warm <- side_by_side(FALSE)
  per_dish <- function() for (k in seq_along(theta)) {
    side <- max(counts[, k]) + 1L
    native("bench_sampleC", native("stirling_table", theta[k], side), counts[, k], counts[, k] + 1L)
  }
  per_dish_dot_c <- function() for (k in seq_along(theta)) {
    side <- max(counts[, k]) + 1L
    psi_draws(theta[k], usual_seed(side, theta[k]), counts[, k], seq_len(side) - 1L)
  }
  calls <- list(vectorised = quote(bernoulli_r(counts, theta)), per_dish = quote(per_dish()))
  if (dot_c)
    calls$per_dish_dot_c <- quote(per_dish_dot_c())
  t <- timed(calls) * 1e6
  data.frame(generator = gen, theta0 = theta0, groups = nrow(counts), dishes = ncol(counts),
             largest = max(counts), draws = sum(counts >= 2), step_mb = length(step) * 8 / 2^20,
             cold_table_counts = cold[1], cold_bernoulli = cold[2],
             warm_table_counts = warm[1], warm_bernoulli = warm[2],
             vectorised = t[["vectorised"]], per_dish = t[["per_dish"]],
             per_dish_dot_c = if (dot_c) t[["per_dish_dot_c"]] else NA, row.names = NULL)
}

step_case <- function(gen, tokens, alpha0, theta0) {
  s <- hdp_counts(tokens, alpha0)
  cbind(data.frame(tokens = tokens, alpha0 = alpha0),
        step_paths(gen, s$counts, s$theta, theta0, dot_c = tokens <= 1000))
}

# --own FILE: the step's paths on a host's own counts, saved by
# saveRDS(list(counts = , theta = , theta0 = ), FILE), under both
# generators; prints milliseconds per step and the ratios, saves nothing
own <- args[which(args == "--own") + 1L]
if (length(own)) {
  s <- readRDS(own)
  stopifnot(is.integer(s$counts), is.matrix(s$counts), length(s$theta) == ncol(s$counts),
            length(s$theta0) == 1)
  got <- do.call(rbind, lapply(generators, function(gen)
    step_paths(gen, s$counts, as.double(s$theta), s$theta0, dot_c = max(s$counts) <= 1000)))
  got$cold_ratio <- got$cold_table_counts / got$cold_bernoulli
  got$warm_ratio <- got$warm_table_counts / got$warm_bernoulli
  print(got[c("generator", "largest", "draws", "step_mb", "cold_table_counts", "cold_bernoulli",
              "cold_ratio", "warm_table_counts", "warm_bernoulli", "warm_ratio")], digits = 3,
        row.names = FALSE)
  cat("\nMicroseconds per step, medians; cold: 64 MiB written and read before each call, as a\n",
      "chain's other work leaves the caches; warm: the same calls back to back.  Ratios below 1\n",
      "favour table_counts.  Verdict: ", paste(sprintf("%s %s", got$generator,
      ifelse(got$cold_ratio < 1, "table_counts", "the Bernoulli loop")), collapse = "; "),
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
  s <- hdp_counts(1000L, 1)
  step <- native("step_table", 1, max(s$counts) + 1L)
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

# the step at theta0 and K: its width, its size, and the seconds to make
# it, the fastest of three
sizes_case <- function(theta0, K) {
  made <- numeric(3)
  for (i in seq_along(made)) {
    step <- NULL
    gc()
    made[i] <- system.time(step <- native("step_table", theta0, K))[["elapsed"]]
  }
  data.frame(theta0 = theta0, K = K, W = step[5], bytes = 8 * length(step), seconds = min(made))
}

cases <- list(
  counts = function() do.call(rbind, Map(counts_case, rep(generators, each = length(cfg$m)),
                                         rep(cfg$m, length(generators)))),
  scan = function() do.call(rbind, lapply(generators, scan_case)),
  step = function() {
    grid <- expand.grid(tokens = cfg$tokens, alpha = c("fixed", "resampled"),
                        gen = generators, stringsAsFactors = FALSE)
    do.call(rbind, Map(function(tokens, alpha, gen)
      step_case(gen, tokens, if (alpha == "fixed") 1 else 3, if (alpha == "fixed") 1 else 10),
      grid$tokens, grid$alpha, grid$gen))
  },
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
