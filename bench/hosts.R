# Rscript bench/hosts.R [--smoke] [--case NAME ...]
#
# What a host pays, as it calls the library:
#   calls    a whole call that completes a K x K table (the input made, the
#            call, the result read back) by four paths: the transposing .C
#            call of R's habit, the .C call built in .C's layout, the
#            example wrapper, and a native routine (examples/native.c) that
#            completes a matrix R allocated; time, and peak memory in tables
#            of 8 K^2 bytes, each K and path in a fresh R process;
#   sampler  the table-count step of a hierarchical Dirichlet-process
#            sampler by every path a host can take, under the default
#            generator and under L'Ecuyer-CMRG;
#   units    what each piece of a call costs, for the cost rule.
# The full run writes bench/results/hosts.rds, which `make bench-report`
# turns into the last section of docs/performance.md and its plot; --case
# re-runs only the named parts and keeps the rest; --smoke runs small
# cases, checks that every path gives the same table and sums, and writes
# nothing.

args <- commandArgs(trailingOnly = TRUE)
smoke <- "--smoke" %in% args
only <- if (smoke) character() else args[which(args == "--case") + 1L]
theta <- 1.5

load_libs <- function() {
  dyn.load("Morlaven.so")
  dyn.load("build/native/MorlavenNative.so")
  dyn.load("build/bench/MorlavenBench.so")
  source("examples/wrapper.R", local = globalenv())
  assign("C_PSI_FUN", getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE),
         envir = globalenv())
}
# seconds one call of f takes, by the benchmark's clock
seconds <- function(f) {
  t0 <- .Call("bench_now", PACKAGE = "MorlavenBench")
  f()
  (.Call("bench_now", PACKAGE = "MorlavenBench") - t0) / 1e9
}

# The four ways to a completed table, each from nothing to the result a
# caller reads: a matrix whose [j + 1, m + 1] is entry (m, j), but for the
# old path, which returns the transpose R users were told to make
whole_call <- list(
  transposed = function(K) {
    tab <- matrix(0, K, K); tab[1, 1] <- 1; tab[2, 2] <- theta
    out <- .C("PSI_FUN", theta, integer(), 0L, 0:(K - 1L), K, as.double(t(tab)), 0L,
              PACKAGE = "Morlaven")
    matrix(out[[6]], K, K, byrow = TRUE)
  },
  dot_c = function(K) {
    psi <- matrix(0, K, K); psi[1] <- 1; psi[K + 2] <- theta
    .C("PSI_FUN", theta, integer(), 0L, 0:(K - 1L), K, psi = psi, 0L,
       NAOK = TRUE, PACKAGE = "Morlaven")$psi
  },
  wrapper = function(K) psi_draws(theta, usual_seed(K, theta), integer(), 0:(K - 1L))$table,
  native = function(K) .Call("stirling_table", theta, K, PACKAGE = "MorlavenNative"))

# --one=PATH,K,REPS: one path in this fresh process.  Peak memory of the
# first call, over what R held before it, from R's own count of vector
# memory and from the process's high-water mark; then the median time of
# REPS calls.
one <- grep("^--one=", args, value = TRUE)
if (length(one)) {
  what <- strsplit(sub("^--one=", "", one), ",")[[1]]
  path <- what[1]; K <- as.integer(what[2]); reps <- as.integer(what[3])
  load_libs()
  hwm <- function() {
    s <- readLines("/proc/self/status")
    as.numeric(gsub("[^0-9]", "", grep("^VmHWM", s, value = TRUE))) * 1024
  }
  f <- whole_call[[path]]
  invisible(gc(reset = TRUE)); gc0 <- sum(gc()[, 6]); hwm0 <- hwm()
  res <- f(K)
  peak_gc <- (sum(gc()[, 6]) - gc0) * 2^20; peak_hwm <- hwm() - hwm0
  rm(res)
  times <- vapply(seq_len(reps), function(i) {
    invisible(gc())
    seconds(function() f(K))
  }, 0)
  table <- 8 * K^2
  cat(sprintf("RESULT %s %d %.4f %.3f %.3f\n", path, K, median(times),
              peak_gc / table, peak_hwm / table))
  quit(save = "no")
}

load_libs()

## Whole calls --------------------------------------------------------------

whole_calls <- function() {
  Ks <- if (smoke) c(200L, 400L) else c(1000L, 3000L, 6000L, 10000L)
  ref <- whole_call$native(max(Ks))
  stopifnot(identical(whole_call$transposed(max(Ks)), t(ref)),
            identical(whole_call$dot_c(max(Ks)), ref),
            identical(whole_call$wrapper(max(Ks)), ref))
  rm(ref)
  calls <- do.call(rbind, lapply(Ks, function(K) do.call(rbind, lapply(names(whole_call), function(path) {
    reps <- if (smoke) 2L else if (K >= 6000L) 5L else 7L
    out <- system2("Rscript", c("bench/hosts.R", sprintf("--one=%s,%d,%d", path, K, reps)),
                   stdout = TRUE)
    got <- strsplit(grep("^RESULT ", out, value = TRUE), " ")[[1]]
    data.frame(path = path, K = K, seconds = as.numeric(got[4]),
               peak_gc = as.numeric(got[5]), peak_hwm = as.numeric(got[6]))
  }))))
  # the .C call alone, on a table allocated before it, at the smallest K
  call_alone <- local({
    K <- min(Ks); psi <- matrix(0, K, K); psi[1] <- 1; psi[K + 2] <- theta
    median(vapply(1:21, function(i) seconds(function()
      .C("PSI_FUN", theta, integer(), 0L, 0:(K - 1L), K, psi = psi, 0L, NAOK = TRUE,
         PACKAGE = "Morlaven")), 0))
  })
  native_s <- calls[calls$path == "native", ]
  calls$vs_native <- calls$seconds / native_s$seconds[match(calls$K, native_s$K)]
  calls$call_alone <- call_alone
  calls
}

## The table-count step of a sampler ---------------------------------------
#
# 100 groups, 50 dishes.  Each group's customers are spread over the dishes
# in proportion to a draw from Dirichlet(alpha0 * beta), with beta the
# dishes' global weights: skewed (stick-breaking) or all equal.  A dish's
# table counts, one per group, are draws from the Stirling rows of its
# customer counts with theta = alpha0 * beta_k, and the step needs each
# dish's total.  A sampler redraws beta from the table counts, so theta_k
# changes at every step even with alpha0 fixed.

generators <- c("Mersenne-Twister", "L'Ecuyer-CMRG")
groups <- 100L; dishes <- 50L; alpha0 <- 10
sizes <- if (smoke) 200L else c(1000L, 5000L)
steps <- if (smoke) 2L else 15L

customers <- function(per_group, kind) {
  set.seed(per_group + match(kind, c("skewed", "equal", "long")))
  if (kind == "long")
    return(list(counts = matrix(sample.int(per_group, groups * dishes, replace = TRUE), groups),
                beta = rep(1 / dishes, dishes)))
  beta <- if (kind == "skewed") {
    v <- rbeta(dishes, 1, 3)
    b <- v * cumprod(c(1, 1 - v[-dishes]))
    b / sum(b)
  } else rep(1 / dishes, dishes)
  counts <- vapply(seq_len(groups), function(j) {
    pi <- rgamma(dishes, alpha0 * beta)
    rmultinom(1, per_group, pi / sum(pi))[, 1]
  }, integer(dishes))
  list(counts = t(counts), beta = beta)      # groups x dishes
}

# The paths, each returning the dishes' totals:
#   dot_c, native   per dish, a table of side (largest count + 1) completed
#                   for its theta and one draw per group: .C, or
#                   examples/native.c's stirling_table() and table_draws()
#   once            draws from tables completed before the step: sound only
#                   while theta stays the same from step to step, so only
#                   for the cases of one fixed theta
#   reweight        one table completed before the step at theta0 = alpha0
#                   (or the fixed theta), at or above every theta_k a
#                   sampler can need, each count a sampleC draw from its
#                   row reweighted by (theta_k / theta0)^j
#   bernoulli_r     each count as the successes among n Bernoulli(theta /
#                   (theta + i)), i < n: one vectorised R expression over
#                   the step
#   bernoulli_native  the same as a native loop, one bracket for the step
# With one fixed theta, dot_c and native make one call for the whole step.
step_paths <- function(counts, th, fixed, theta0, table0) {
  by_dish <- lapply(seq_len(dishes), function(k) { n <- counts[, k]; n[n > 0L] })
  flat <- as.vector(counts); flat_th <- rep(th, each = groups)
  flat_dish <- rep(seq_len(dishes), each = groups)
  paths <- list(
    dot_c = function() vapply(seq_len(dishes), function(k) {
      rows <- by_dish[[k]]
      if (!length(rows)) return(0L)
      K <- max(rows) + 1L
      .C("PSI_FUN", th[k], rows, length(rows), 0:(K - 1L), K, psi = usual_seed(K, th[k]),
         drawSum = 0L, NAOK = TRUE, PACKAGE = "Morlaven")$drawSum
    }, 0L),
    native = function() vapply(seq_len(dishes), function(k) {
      rows <- by_dish[[k]]
      if (!length(rows)) return(0L)
      tab <- .Call("stirling_table", th[k], max(rows) + 1L, PACKAGE = "MorlavenNative")
      as.integer(.Call("table_draws", tab, rows, seq_len(nrow(tab)) - 1L,
                       PACKAGE = "MorlavenNative"))
    }, 0L),
    reweight = function()
      .Call("bench_reweight", table0, theta0, flat, flat_th, flat_dish, dishes,
            PACKAGE = "MorlavenBench"),
    bernoulli_r = function() {
      i <- sequence(flat) - 1L
      thn <- rep(flat_th, flat)
      hit <- runif(length(i)) < thn / (thn + i)
      tabulate(rep(flat_dish, flat)[hit], dishes)
    },
    bernoulli_native = function()
      .Call("bench_tables", flat, flat_th, flat_dish, dishes, PACKAGE = "MorlavenBench"))
  if (fixed) {
    rows <- unlist(by_dish); K <- max(rows) + 1L
    paths$dot_c <- function()
      .C("PSI_FUN", th[1], rows, length(rows), 0:(K - 1L), K, psi = usual_seed(K, th[1]),
         drawSum = 0L, NAOK = TRUE, PACKAGE = "Morlaven")$drawSum
    paths$native <- function() {
      tab <- .Call("stirling_table", th[1], K, PACKAGE = "MorlavenNative")
      .Call("table_draws", tab, rows, 0:(K - 1L), PACKAGE = "MorlavenNative")
    }
    paths$once <- function() .Call("table_draws", table0, rows, 0:(nrow(table0) - 1L),
                                   PACKAGE = "MorlavenNative")
  }
  paths
}

# What the library's native path does in a step, call by call, for the cost
# rule: each call's table side K, its draws n, the sum T of the rows drawn
# (the counts) and the sum of the rows' trailing zeros, K - 1 - m
step_calls <- function(counts, fixed) {
  by_dish <- lapply(seq_len(dishes), function(k) { n <- counts[, k]; n[n > 0L] })
  if (fixed) by_dish <- list(unlist(by_dish))
  do.call(rbind, lapply(Filter(length, by_dish), function(rows) {
    K <- max(rows) + 1
    data.frame(K = K, n = length(rows), T = sum(rows), zeros = sum(K - 1 - rows))
  }))
}

step_case <- function(per_group, kind, fixed, generator) {
  cu <- customers(per_group, kind)
  th <- if (fixed) rep(5, dishes) else alpha0 * cu$beta
  counts <- cu$counts
  theta0 <- if (fixed) 5 else alpha0
  table0 <- .Call("stirling_table", theta0, max(counts) + 1L, PACKAGE = "MorlavenNative")
  paths <- step_paths(counts, th, fixed, theta0, table0)
  suppressWarnings(RNGkind(generator))
  # the library's paths from a table completed for theta draw the same
  # numbers, so give the same totals
  totals <- vapply(intersect(c("dot_c", "native", "once"), names(paths)), function(p) {
    set.seed(3); sum(paths[[p]]())
  }, 0)
  stopifnot(length(unique(totals)) == 1)
  # each path's median step, the time R's collector took in that step and
  # the minor page faults (first touches of fresh memory) it took
  faults <- function() as.numeric(strsplit(readLines("/proc/self/stat"), " ")[[1]][10])
  t <- vapply(names(paths), function(p) {
    set.seed(4)
    got <- vapply(seq_len(steps), function(s) {
      invisible(gc())
      g0 <- gc.time()[3]; f0 <- faults()
      c(seconds(paths[[p]]), gc.time()[3] - g0, faults() - f0)
    }, c(0, 0, 0))
    got[, order(got[1, ])[(steps + 1) %/% 2]]
  }, c(0, 0, 0))
  collector <- t[2, ]; fresh <- t[3, ]; t <- t[1, ]
  # R's load, draw and store as the step's draws pay them, in the heap the
  # step leaves behind, against the figure measured alone (units)
  invisible(paths$native())
  in_step <- .Call("bench_bracket", 1, 10000L, PACKAGE = "MorlavenBench")
  n <- counts[counts > 0L]
  calls <- step_calls(counts, fixed)
  data.frame(generator = generator, customers = per_group, counts = kind,
             theta = if (fixed) "fixed" else "per dish", draws = length(n),
             largest = max(n), trials = sum(n), table_entries = sum(calls$K^2 / 2),
             theta_lo = min(th), theta_hi = max(th),
             dot_c = t[["dot_c"]], native = t[["native"]],
             once = if (fixed) t[["once"]] else NA_real_, reweight = t[["reweight"]],
             bernoulli_r = t[["bernoulli_r"]], bernoulli_native = t[["bernoulli_native"]],
             gc_dot_c = collector[["dot_c"]], gc_native = collector[["native"]],
             gc_bernoulli_r = collector[["bernoulli_r"]], bracket_in_step = in_step,
             faults_native = fresh[["native"]], faults_dot_c = fresh[["dot_c"]],
             calls = I(list(calls)))
}

# and, for one theta, counts drawn uniformly up to 1000 or 5000: many draws
# from long rows, where a table serves many draws
cases <- rbind(expand.grid(per_group = sizes, kind = c("skewed", "equal"), fixed = c(FALSE, TRUE),
                           stringsAsFactors = FALSE),
               data.frame(per_group = sizes, kind = "long", fixed = TRUE))
cases <- cases[rep(seq_len(nrow(cases)), length(generators)), ]
cases$generator <- rep(generators, each = nrow(cases) / length(generators))
sampler <- function()
  do.call(rbind, Map(step_case, cases$per_group, cases$kind, cases$fixed, cases$generator))

## What each piece costs, for the cost rule ----------------------------------
#
# A native call that completes a table of side K and makes n draws from rows
# m_1..m_n costs
#   O + E(K) K^2 / 2  +  sum_i [ B + a (m_i + 1) + z(K) (K - 1 - m_i) ]
# with O what R spends on the calls themselves; E(K) the cost of an entry,
# completed in memory just allocated; B the generator's load, draw and
# store; a the cost of a weight summed and scanned; z(K) that of a trailing
# zero tested, in a table of side K.  A .C call costs O_C + C(K) K^2 more
# than the completion and the draws: finding the routine, the seed made in
# R, and the copies of the table in and out.  A Bernoulli sum of T trials in
# all costs b(T) per trial natively, or r(T) in vectorised R, in the step's
# own expressions, by generator.  E and C are timed over calls in a row on
# tables of sides near K, as a step makes them, so that they include what
# R's allocator, its collector and the kernel spend on tables that size; r
# over whole expressions of T trials, whose vectors R allocates.
unit_costs <- function() {
  time_of <- function(f, reps = if (smoke) 3L else 9L)
    median(vapply(seq_len(reps), function(i) { invisible(gc()); seconds(f) }, 0)) * 1e9
  # ns per unit of work over calls in a row, as a step makes them: sides
  # within 10% of K, so that the tables differ in size as a step's do and
  # R's allocator cannot hand each call the block the last one freed
  in_a_row <- function(f, K, work, bytes) {
    calls <- max(5L, min(50L, as.integer(4e8 / (bytes * K^2))))
    sides <- K + round(K * seq(-0.1, 0.1, length.out = calls))
    time_of(function() for (k in sides) f(as.integer(k))) / sum(work(sides))
  }
  n <- if (smoke) 2000L else 200000L
  suppressWarnings(RNGkind("L'Ecuyer-CMRG")); set.seed(1)
  bracket_now <- function(n) .Call("bench_bracket", 1, n, PACKAGE = "MorlavenBench")
  # what R spends on a native call and on a .C call, at the smallest table
  two <- .Call("stirling_table", 1, 2L, PACKAGE = "MorlavenNative")
  reps <- if (smoke) 200L else 20000L
  call_native <- time_of(function() for (i in seq_len(reps)) {
    .Call("stirling_table", 1, 2L, PACKAGE = "MorlavenNative")
    .Call("table_draws", two, 1L, 0:1, PACKAGE = "MorlavenNative")
  }) / reps - bracket_now(n)
  call_dot_c <- time_of(function() for (i in seq_len(reps))
    .C("PSI_FUN", 1, 1L, 1L, 0:1, 2L, psi = usual_seed(2L, 1), drawSum = 0L,
       NAOK = TRUE, PACKAGE = "Morlaven")) / reps - bracket_now(n)
  # weights summed and scanned, which no generator changes: draws from the
  # last row of a table that stays in cache, less the bracket
  K <- 1000L; small <- .Call("stirling_table", 1, K, PACKAGE = "MorlavenNative")
  long <- time_of(function() .Call("table_draws", small, rep(K - 1L, n), 0:(K - 1L),
                                   PACKAGE = "MorlavenNative")) / n
  weight <- (long - bracket_now(n)) / K
  Ks <- if (smoke) c(100L, 300L) else c(100L, 300L, 1000L, 1500L, 2000L, 2500L, 3000L, 5000L)
  by_K <- do.call(rbind, lapply(Ks, function(K) {
    entry <- in_a_row(function(k) .Call("stirling_table", 1, k, PACKAGE = "MorlavenNative"),
                      K, function(k) k^2 / 2, 8)
    # a .C call, less what the call itself and its completion cost, per K^2
    dot_c <- in_a_row(function(k)
      .C("PSI_FUN", 1, integer(), 0L, 0:(k - 1L), k, psi = usual_seed(k, 1), drawSum = 0L,
         NAOK = TRUE, PACKAGE = "Morlaven"), K, function(k) k^2, 24)
    # rows (1, 0, ..., 0) all over a table of side K: a draw is the bracket
    # and a test of K - 1 zeros
    zeros <- matrix(0, K, K); zeros[1, ] <- 1
    rows <- sample.int(K, n, replace = TRUE) - 1L
    draw <- time_of(function() .Call("table_draws", zeros, rows, 0:(K - 1L),
                                     PACKAGE = "MorlavenNative")) / n
    data.frame(K = K, entry = entry, copy = dot_c - call_dot_c / K^2 - entry / 2,
               zero = (draw - bracket_now(n)) / (K - 1))
  }))
  # the step's own Bernoulli expressions, on counts of 100 over 50 dishes
  Ts <- if (smoke) c(1e4, 1e5) else c(1e5, 5e5, 2.5e6, 1.25e7)
  by_T <- do.call(rbind, lapply(generators, function(generator) do.call(rbind, lapply(Ts, function(T) {
    suppressWarnings(RNGkind(generator)); set.seed(1)
    counts <- rep(100L, T / 100); th <- rep(1, length(counts))
    dish <- rep_len(seq_len(dishes), length(counts))
    native <- time_of(function()
      .Call("bench_tables", counts, th, dish, dishes, PACKAGE = "MorlavenBench")) / T
    r <- time_of(function() {
      i <- sequence(counts) - 1L
      thn <- rep(th, counts)
      hit <- runif(length(i)) < thn / (thn + i)
      tabulate(rep(dish, counts)[hit], dishes)
    }) / T
    data.frame(generator = generator, T = T, trial_native = native, trial_r = r)
  }))))
  by_generator <- do.call(rbind, lapply(generators, function(generator) {
    suppressWarnings(RNGkind(generator)); set.seed(1)
    data.frame(generator = generator,
               bracket = median(replicate(if (smoke) 3L else 9L, bracket_now(n))))
  }))
  RNGkind("default")
  list(by_K = by_K, by_T = by_T, by_generator = by_generator, weight = weight,
       call_native = call_native, call_dot_c = call_dot_c)
}

## The run -------------------------------------------------------------------

parts <- list(calls = whole_calls, sampler = sampler, units = unit_costs)
stopifnot(all(only %in% names(parts)))
source("bench/machine.R")
file <- "bench/results/hosts.rds"
results <- if (length(only) && !smoke) readRDS(file) else list()
for (name in if (length(only)) only else names(parts)) {
  started <- .Call("bench_now", PACKAGE = "MorlavenBench")
  results[[name]] <- parts[[name]]()
  results$seconds[[name]] <- (.Call("bench_now", PACKAGE = "MorlavenBench") - started) / 1e9
  cat(sprintf("%s: %.0f s\n", name, results$seconds[[name]]))
  print(if (is.data.frame(results[[name]])) results[[name]][, !names(results[[name]]) %in% "calls"]
        else results[[name]], digits = 4, row.names = FALSE)
}

if (smoke) {
  with(results, stopifnot(
    all(is.finite(calls$seconds)), all(calls$peak_gc > 0),
    all(is.finite(unlist(units$by_K))), all(is.finite(unlist(units$by_T[, -1]))),
    all(is.finite(units$by_generator$bracket)),
    is.finite(units$weight), is.finite(units$call_native), is.finite(units$call_dot_c),
    all(is.finite(as.matrix(sampler[, c("dot_c", "native", "reweight", "bernoulli_r",
                                        "bernoulli_native")])))))
  cat("hosts smoke: ok\n")
  quit(save = "no")
}

results$machine <- machine(cpu = Sys.getenv("MORLAVEN_BENCH_CPU"))
results$steps <- steps
dir.create(dirname(file), showWarnings = FALSE)
saveRDS(results, file)
cat("wrote", file, "\n")
