# Rscript bench/hosts.R [--smoke]
#
# What a host pays, as it calls the library:
#   - a whole call that completes a K x K table (the input made, the call,
#     the result read back) by four paths: the transposing .C call this
#     library once documented, the .C call built in .C's layout, the
#     example wrapper, and a native routine (examples/native.c) that
#     completes a matrix R allocated; time, and peak memory in tables of
#     8 K^2 bytes, each K and path in a fresh R process;
#   - the table-count step of a hierarchical Dirichlet-process sampler,
#     through .C, natively, by completing once and drawing many, and as
#     Bernoulli sums in vectorised R and in a native loop.
# The full run writes the last section of docs/performance.md (from its
# heading on, replacing it) and docs/calls.png; --smoke runs small cases,
# checks that every path gives the same table and sums, and writes nothing.

args <- commandArgs(trailingOnly = TRUE)
smoke <- "--smoke" %in% args
theta <- 1.5

load_libs <- function() {
  dyn.load("Morlaven.so")
  dyn.load("build/native/MorlavenNative.so")
  dyn.load("bench/MorlavenBench.so")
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
print(calls, digits = 3, row.names = FALSE)

## The table-count step of a sampler ---------------------------------------
#
# 100 groups, 50 dishes.  Each group's customers are spread over the dishes
# in proportion to a draw from Dirichlet(alpha0 * beta), with beta the
# dishes' global weights: skewed (stick-breaking) or all equal.  A dish's
# table counts, one per group, are draws from the Stirling rows of its
# customer counts with theta = alpha0 * beta_k, and the step needs each
# dish's total.

groups <- 100L; dishes <- 50L; alpha0 <- 10
sizes <- if (smoke) 200L else c(1000L, 5000L)
steps <- if (smoke) 2L else 7L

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

# each path returns the dishes' totals for thetas th (one per dish)
step_paths <- function(counts, th, tables) {
  by_dish <- lapply(seq_len(dishes), function(k) { n <- counts[, k]; n[n > 0L] })
  list(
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
    once = function() vapply(seq_len(dishes), function(k) {
      rows <- by_dish[[k]]
      if (!length(rows)) return(0L)
      as.integer(.Call("table_draws", tables[[k]], rows, seq_len(nrow(tables[[k]])) - 1L,
                       PACKAGE = "MorlavenNative"))
    }, 0L),
    bernoulli_r = function() {
      n <- as.vector(counts); thn <- rep(rep(th, each = groups), n)
      i <- sequence(n) - 1L
      hit <- runif(length(i)) < thn / (thn + i)
      tabulate(rep(rep(seq_len(dishes), each = groups), n)[hit], dishes)
    },
    bernoulli_native = function()
      .Call("bench_tables", as.vector(counts), rep(th, each = groups),
            rep(seq_len(dishes), each = groups), dishes, PACKAGE = "MorlavenBench"))
}

step_case <- function(per_group, kind, fixed) {
  cu <- customers(per_group, kind)
  th <- if (fixed) rep(5, dishes) else alpha0 * cu$beta
  counts <- cu$counts
  nonzero <- lapply(seq_len(dishes), function(k) counts[counts[, k] > 0L, k])
  # each dish's table, completed before the step; with one theta, one table
  # serves all, where fifty of side 5000 would hold 10 GB
  tables <- if (!fixed) lapply(seq_len(dishes), function(k) {
    K <- if (length(nonzero[[k]])) max(nonzero[[k]]) + 1L else 1L
    .Call("stirling_table", th[k], K, PACKAGE = "MorlavenNative")
  })
  paths <- step_paths(counts, th, tables)
  if (fixed) {
    # one theta: every count of the step in one call, from one table
    rows <- unlist(nonzero); K <- max(rows) + 1L
    big <- .Call("stirling_table", 5, K, PACKAGE = "MorlavenNative")
    paths$dot_c <- function()
      .C("PSI_FUN", 5, rows, length(rows), 0:(K - 1L), K, psi = usual_seed(K, 5),
         drawSum = 0L, NAOK = TRUE, PACKAGE = "Morlaven")$drawSum
    paths$native <- function() {
      tab <- .Call("stirling_table", 5, K, PACKAGE = "MorlavenNative")
      .Call("table_draws", tab, rows, 0:(K - 1L), PACKAGE = "MorlavenNative")
    }
    paths$once <- function() .Call("table_draws", big, rows, 0:(K - 1L), PACKAGE = "MorlavenNative")
  }
  # the library's paths draw the same numbers, so give the same totals
  set.seed(3); a <- sum(paths$dot_c())
  set.seed(3); b <- sum(paths$native())
  set.seed(3); c <- sum(paths$once())
  stopifnot(a == b, b == c)
  t <- vapply(names(paths), function(p) {
    median(vapply(seq_len(steps), function(s) {
      invisible(gc())
      seconds(paths[[p]])
    }, 0))
  }, 0)
  n <- counts[counts > 0L]
  data.frame(customers = per_group, counts = kind,
             theta = if (fixed) "fixed" else "per dish", draws = length(n),
             largest = max(n), trials = sum(n),
             table_entries = if (fixed) (max(n) + 1)^2 / 2 else sum(sapply(tables, nrow)^2) / 2,
             t(t))
}

step_names <- c("dot_c", "native", "once", "bernoulli_r", "bernoulli_native")
# and, for one theta, counts drawn uniformly up to 1000 or 5000: many draws
# from long rows, where a table serves many draws
cases <- rbind(expand.grid(per_group = sizes, kind = c("skewed", "equal"), fixed = c(FALSE, TRUE),
                           stringsAsFactors = FALSE),
               data.frame(per_group = sizes, kind = "long", fixed = TRUE))
sampler <- do.call(rbind, Map(step_case, cases$per_group, cases$kind, cases$fixed))
print(sampler, digits = 3, row.names = FALSE)

## What each piece costs, for the break-even --------------------------------

RNGkind("default")
set.seed(1)
unit_K <- if (smoke) 300L else 3000L
unit_n <- if (smoke) 1e4L else 2e5L
time_of <- function(f, reps = 5L) median(vapply(seq_len(reps), function(i) seconds(f), 0))
per_entry <- time_of(function() .Call("stirling_table", 1, unit_K, PACKAGE = "MorlavenNative")) /
  (unit_K^2 / 2)
small <- .Call("stirling_table", 1, 20L, PACKAGE = "MorlavenNative")
per_draw <- time_of(function() .Call("table_draws", small, rep(19L, unit_n), 0:19,
                                     PACKAGE = "MorlavenNative")) / unit_n
RNGkind("L'Ecuyer-CMRG"); set.seed(1)
per_draw_lecuyer <- time_of(function() .Call("table_draws", small, rep(19L, unit_n), 0:19,
                                             PACKAGE = "MorlavenNative")) / unit_n
RNGkind("default"); set.seed(1)
trial_counts <- rep(100L, unit_n / 10)
per_trial_native <- time_of(function()
  .Call("bench_tables", trial_counts, rep(1, length(trial_counts)), rep(1L, length(trial_counts)),
        1L, PACKAGE = "MorlavenBench")) / sum(trial_counts)
per_trial_r <- time_of(function() {
  i <- sequence(trial_counts) - 1L
  sum(runif(length(i)) < 1 / (1 + i))
}) / sum(trial_counts)
units <- c(entry = per_entry, draw = per_draw, draw_lecuyer = per_draw_lecuyer,
           trial_native = per_trial_native,
           trial_r = per_trial_r) * 1e9
print(round(units, 2))

if (smoke) {
  stopifnot(all(is.finite(calls$seconds)), all(calls$peak_gc > 0), all(is.finite(units)),
            all(is.finite(as.matrix(sampler[, step_names]))))
  cat("hosts smoke: ok\n")
  quit(save = "no")
}

source("bench/hosts-report.R")
