# Sourced by bench/hosts.R after a full run: docs/calls.png and the last
# section of docs/performance.md, from what that run measured.

source("bench/format.R")
label <- c(transposed = "transposing `.C` (old README)", dot_c = "`.C` in its layout",
           wrapper = "`psi_draws()` wrapper", native = "native (`examples/native.c`)")
cpu <- sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])

## the plot ------------------------------------------------------------------

png("docs/calls.png", width = 1000, height = 440, res = 110)
op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2, 1))
cols <- c(transposed = "firebrick", dot_c = "darkorange", wrapper = "steelblue", native = "black")
plot(NULL, xlim = range(Ks), ylim = range(calls$seconds), log = "xy",
     xlab = "K", ylab = "seconds, whole call", main = "Time")
for (p in names(cols)) with(calls[calls$path == p, ], lines(K, seconds, type = "b", col = cols[p], pch = 19))
legend("topleft", legend = gsub("`", "", label[names(cols)]), col = cols, pch = 19, bty = "n", cex = 0.8)
plot(NULL, xlim = range(Ks), ylim = c(0, max(calls$peak_hwm, calls$peak_gc)), log = "x",
     xlab = "K", ylab = "peak, in tables of 8 K^2 bytes", main = "Peak memory (high-water mark)")
for (p in names(cols)) with(calls[calls$path == p, ], lines(K, peak_hwm, type = "b", col = cols[p], pch = 19))
par(op)
invisible(dev.off())

## the section -----------------------------------------------------------------

at <- function(path, K) calls[calls$path == path & calls$K == K, ]
ratio <- function(path, K) f1(at(path, K)$vs_native)
call_table <- data.frame(
  K = f0(calls$K), path = label[calls$path], seconds = formatC(calls$seconds, format = "f", digits = 3),
  "× native" = f1(calls$vs_native),
  "peak, tables (R's count)" = f2(calls$peak_gc),
  "peak, tables (high-water mark)" = f2(calls$peak_hwm), check.names = FALSE)

ms <- function(s) formatC(1000 * s, format = "f", digits = 1)
long <- sampler$counts == "long"
step_table <- data.frame(
  "customers per group" = ifelse(long, "", f0(sampler$customers)),
  counts = ifelse(long, sprintf("uniform on 1..%d", sampler$customers), sampler$counts),
  θ = sampler$theta,
  draws = f0(sampler$draws), "largest count" = f0(sampler$largest),
  "Bernoulli trials" = f0(sampler$trials), "table entries" = f0(sampler$table_entries),
  ".C ms" = ms(sampler$dot_c), "native ms" = ms(sampler$native),
  "complete once, draw many ms" = ms(sampler$once),
  "Bernoulli, vectorised R ms" = ms(sampler$bernoulli_r),
  "Bernoulli, native loop ms" = ms(sampler$bernoulli_native), check.names = FALSE)

# the library's faster per-call path against the faster Bernoulli sum
lib_vs_bern <- with(sampler, pmin(dot_c, native) / pmin(bernoulli_r, bernoulli_native))
u <- units
per_draw_trials <- u[["draw"]] / u[["trial_native"]]
per_entry_trials <- u[["entry"]] / u[["trial_native"]]
per_dish <- sampler$theta == "per dish"
range_of <- function(x, which) range(x[which])

section <- c(
"## What a host pays: whole calls and a sampler's step",
"",
sprintf("Measured by `make bench-hosts` (`bench/hosts.R`) in one run, on %s, %s; each K and path of the whole call in a fresh R process.", cpu, R.version.string),
"",
"### A whole call",
"",
"Each path goes from nothing to the completed K × K table for the usual seed (θ = 1.5, no draws), as a caller reads it: the input made, the call, the result. Peak memory is over what R held before, in tables of 8·K² bytes, as R counts its vectors and as the process's high-water mark. The transposing path is the call this README once showed (`as.double(t(tab))` in, `matrix(…, byrow = TRUE)` out); the `.C` path builds the table as a matrix in `.C`'s layout and passes `NAOK = TRUE`; the wrapper is `examples/wrapper.R`; the native path is `stirling_table()` of `examples/native.c`, which completes a matrix R allocated.",
"",
md_table(call_table),
"",
"![Time and peak memory of a whole call, by path](calls.png)",
"",
sprintf("At K = 6000 and 10000 the wrapper takes %s and %s times the native path's time, and the `.C` call in its layout %s and %s; the transposing call took %s and %s times. What remains is `.C`'s own copy of the table, which no `.C` caller can avoid, and the caller's allocation of the input. At K = %d the `.C` paths' time is mostly R's and the allocator's: the `.C` call alone, on a table allocated before it, took %s ms here, against %s ms for the whole path. Peak memory includes the input: the `.C` call in its layout and the wrapper hold two tables, the input and `.C`'s copy, which comes back as the result; the transposing call holds three.",
        ratio("wrapper", 6000), ratio("wrapper", 10000), ratio("dot_c", 6000), ratio("dot_c", 10000),
        ratio("transposed", 6000), ratio("transposed", 10000), min(Ks),
        f1(1000 * call_alone), f1(1000 * at("dot_c", min(Ks))$seconds)),
"",
"### The table-count step of a sampler",
"",
"A hierarchical Dirichlet-process sampler's step that draws, for each of 50 dishes and 100 groups, the number of tables among a group's customers of that dish: a draw from row n of the Stirling table for θ = α₀·β_k (α₀ = 10), which differs by dish, or, in the rows marked fixed, θ = 5 for all. Counts are skewed (dish weights by stick-breaking) or equal; the last two rows have one θ and 5000 counts drawn uniformly up to 1000 or 5000. Per dish, `.C` and the native path complete a table of side (largest count + 1) and draw one row per group; with one θ they make one call for the whole step. \"Complete once, draw many\" draws from tables completed before the step, which is sound only while θ stays the same from step to step. The Bernoulli sums draw each count as the successes among n Bernoulli(θ / (θ + i)), i < n: five lines of vectorised R, or a native loop under one bracket for the step. All under R's default generator; milliseconds per step, medians of 7.",
"",
md_table(step_table),
"",
sprintf("What the pieces cost here: %s ns per entry of a table completed in memory just allocated (its first touch is most of it), %s ns per draw (%s ns under `L'Ecuyer-CMRG`), %s ns per Bernoulli trial in a native loop and %s ns in vectorised R. So one draw from a short row costs as much as %s native Bernoulli trials under the default generator, and one completed entry as much as %s.",
        f2(u[["entry"]]), f0(u[["draw"]]), f0(u[["draw_lecuyer"]]), f2(u[["trial_native"]]),
        f2(u[["trial_r"]]), f0(per_draw_trials), f2(per_entry_trials)),
"",
"Where each wins, with T the sum of the counts drawn in a call, n the number of draws and K the table's side (a call that completes its table costs K²/2 entries and n draws, a Bernoulli sum T trials):",
"",
sprintf("- A call that completes its table beats a native Bernoulli loop only when T > %s·K²/2 + %s·n, i.e. when the counts average more than %s and the draws are many enough to pay for the K²/2 entries as well. With θ differing by dish, as in the first four rows above, the library's faster per-call path (`.C` or native) took %s to %s times the faster Bernoulli sum: the Bernoulli sum is the better tool for a sampler that resamples θ every step, whose counts are small and skewed.",
        f2(per_entry_trials), f0(per_draw_trials), f0(per_draw_trials),
        f1(range_of(lib_vs_bern, per_dish)[1]), f1(range_of(lib_vs_bern, per_dish)[2])),
sprintf("- With one θ and many draws from long rows (the last two rows), the native path took %s to %s times vectorised R's Bernoulli sum and %s to %s times the native loop's.",
        f2(range_of(sampler$native / sampler$bernoulli_r, long)[1]),
        f2(range_of(sampler$native / sampler$bernoulli_r, long)[2]),
        f2(range_of(sampler$native / sampler$bernoulli_native, long)[1]),
        f2(range_of(sampler$native / sampler$bernoulli_native, long)[2])),
sprintf("- Completing once and drawing many removes the K² term, and is the one way to pay for a table over many calls: it wins when the counts average more than about %s under the default generator, or %s under `L'Ecuyer-CMRG`, whose bracket is cheaper. Above it took %s to %s times vectorised R's Bernoulli sum and %s to %s times the native loop's.",
        f0(per_draw_trials), f0(u[["draw_lecuyer"]] / u[["trial_native"]]),
        f2(min(sampler$once / sampler$bernoulli_r)), f2(max(sampler$once / sampler$bernoulli_r)),
        f2(min(sampler$once / sampler$bernoulli_native)), f2(max(sampler$once / sampler$bernoulli_native))),
"- The Bernoulli sum draws only the usual seed's law. A table seeded otherwise, or any other weights in the table, has no such shortcut.")

doc <- readLines("docs/performance.md")
start <- grep("^## What a host pays", doc)
if (length(start)) doc <- doc[seq_len(start[1] - 1L)]
while (length(doc) && doc[length(doc)] == "") doc <- doc[-length(doc)]
writeLines(c(doc, "", section), "docs/performance.md")
cat("wrote docs/performance.md and docs/calls.png\n")
