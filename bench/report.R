# Sourced by bench/run.R after a full run: the compiler's vectorisation
# report, the allocation count under valgrind, the two plots and
# docs/performance.md, all from what this run measured.

sh <- function(cmd) suppressWarnings(system(paste(cmd, "2>&1"), intern = TRUE))
r_config <- function(what) sh(paste("R CMD config", what))

## The completion loop as the compiler sees it -----------------------------

cxx <- r_config("CXX")
cxxflags <- r_config("CXXFLAGS")
loop_line <- grep("for (int j = 1; j <= m; j++)", readLines("src/sampling.cpp"), fixed = TRUE)
inline_line <- grep("for (int j = 1; j <= m; j++)", readLines("bench/timing.cpp"), fixed = TRUE)
vec_report <- function(file, line, extra = "") {
  out <- sh(paste(cxx, r_config("--cppflags"), cxxflags, extra,
                  "-fopt-info-vec-all -c", file, "-o /dev/null"))
  # the loop's messages, and the reasons given on its body's line
  hits <- grep(sprintf("%s:(%d|%d):", basename(file), line, line + 1), out, value = TRUE)
  unique(sub("^.*?:[0-9]+:[0-9]+: ", "", hits, perl = TRUE))
}
vec <- list(o2 = vec_report("src/sampling.cpp", loop_line),
            o3 = vec_report("src/sampling.cpp", loop_line, "-O3"),
            inline = vec_report("bench/timing.cpp", inline_line))
cat("\nCompletion loop, R's flags:", vec$o2, sep = "\n  ")
cat("\nCompletion loop, -O3:", vec$o3, sep = "\n  ")
cat("\nInline baseline's loop, R's flags:", vec$inline, sep = "\n  ")

## Allocations -------------------------------------------------------------

imports <- sh("nm -D --undefined-only Morlaven.so | awk '{print $2}'")
imports <- sort(unique(sub("@.*", "", imports)))
allocators <- grep("^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|_Zn|_Zd|R_alloc|R_chk_|Rf_alloc|S_alloc|vmaxget)",
                   imports, value = TRUE)
cat("\nMorlaven.so imports:", paste(imports, collapse = " "), "\n")

valgrind_run <- function(mode) {
  xt <- tempfile(fileext = ".kcg")
  out <- sh(sprintf("R -d 'valgrind --undef-value-errors=no --xtree-memory=full --xtree-memory-file=%s' --vanilla --slave -f bench/alloc.R --args %s",
                    xt, mode))
  usage <- grep("total heap usage", out, value = TRUE)
  allocs <- as.numeric(gsub(",", "", sub(".*usage: ([0-9,]+) allocs.*", "\\1", usage)))
  ann <- sh(sprintf("callgrind_annotate --inclusive=yes --show=totBk --threshold=100 %s", xt))
  count_of <- function(fun) {
    hit <- grep(sprintf("sampling.cpp:%s(\\(.*\\))?$", fun), ann, value = TRUE)
    if (length(hit)) as.numeric(gsub(",", "", sub("^ *([0-9,]+).*", "\\1", hit[1]))) else 0
  }
  # allocations under the one line of the library that calls PutRNGstate
  heads <- grep("Auto-annotated source:", ann, fixed = TRUE)
  from <- grep("Auto-annotated source: .*sampling.cpp", ann)
  src <- if (length(from)) ann[from[1]:(c(heads[heads > from[1]], length(ann) + 1)[1] - 1)]
  put <- grep("^ *[0-9,]+ \\([ 0-9.]+%\\) +PutRNGstate\\(\\);", src, value = TRUE)
  unlink(xt)
  list(allocs = allocs, psi_fun = count_of("PSI_FUN"), sample_c = count_of("draw"),
       put = if (length(put)) as.numeric(gsub(",", "", sub("^ *([0-9,]+).*", "\\1", put[1]))) else 0)
}
have_valgrind <- nzchar(Sys.which("valgrind"))
alloc <- if (have_valgrind) lapply(c(none = "none", complete = "complete", draws = "draws"),
                                   valgrind_run)
if (have_valgrind) for (m in names(alloc))
  cat(sprintf("%-8s: %d allocations in the process, %d under PSI_FUN, %d under its draws, %d under their PutRNGstate call\n",
              m, alloc[[m]]$allocs, alloc[[m]]$psi_fun, alloc[[m]]$sample_c, alloc[[m]]$put))

## Plots -------------------------------------------------------------------

dir.create("docs", showWarnings = FALSE)
png("docs/cost-per-draw.png", width = 900, height = 600, res = 110)
y <- with(draws, cbind(per_draw, bracket, passes, inline_per_draw, r_loop, r_grouped))
matplot(draws$K, y, log = "xy", type = "b", pch = 1:6, lty = 1:6, col = 1:6,
        xlab = "K (row length)", ylab = "ns per draw",
        main = "Cost per draw against K, and where it goes")
legend("topleft", bty = "n", pch = 1:6, lty = 1:6, col = 1:6, cex = 0.85,
       legend = c("PSI_FUN, per draw", "R's load, draw and store alone",
                  "the work on the row alone", "inline loop, per draw",
                  "R: sample.int(K, 1, prob = row) per draw",
                  "R: sample.int grouped by row (another stream)"))
invisible(dev.off())

png("docs/completion.png", width = 900, height = 600, res = 110)
y <- with(fills, cbind(lib, inline, dot_c, r_vector)) / 1e6
matplot(fills$K, y, log = "xy", type = "b", pch = 1:4, lty = 1:4, col = 1:4,
        xlab = "K", ylab = "ms per completion", main = "Completion time against K")
legend("topleft", bty = "n", pch = 1:4, lty = 1:4, col = 1:4, cex = 0.85,
       legend = c("PSI_FUN, native", "inline loop", "PSI_FUN through .C (copies in and out)",
                  "vectorised R"))
invisible(dev.off())

## docs/performance.md -----------------------------------------------------

cpu <- sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
caches <- trimws(sub("^(L[0-9][a-z]*) cache: *", "\\1 ", grep("^L[23] cache:", sh("lscpu"), value = TRUE)))
table_mb <- function(K) formatC(K^2 * 8 / 1e6, format = "fg", digits = 2, big.mark = ",")
pinned <- Sys.getenv("MORLAVEN_BENCH_CPU")
d <- function(K) draws[draws$K == K, ]
f <- function(K) fills[fills$K == K, ]
small <- min(fills$K); large <- max(fills$K)
pct <- function(x) paste0(round(100 * x), "%")
share <- function(row) row$bracket / (row$bracket + row$passes)
fmt_vec <- function(lines) paste0("    ", if (length(lines)) lines else "(no message)")

lec <- big[big$generator == "L'Ecuyer-CMRG", ]
mt <- big[big$generator == "Mersenne-Twister", ]
b <- function(df, K, rows, th) df[df$K == K & df$rows == rows & df$theta == th, ]
speedup <- function(row) f2(row$full_per_draw / row$per_draw)
gbps <- function(row) 8 * row$K / (row$per_draw - row$bracket)
big_notes <- c(
  sprintf("- Under `L'Ecuyer-CMRG`, short rows: %s against %s ns at K = %d (%s times cheaper), %s against %s ns at K = %d (%s times).",
          f1(b(lec, min(cfg$big_K), "short", 1)$per_draw), f1(b(lec, min(cfg$big_K), "short", 1)$full_per_draw),
          min(cfg$big_K), speedup(b(lec, min(cfg$big_K), "short", 1)),
          f1(b(lec, max(cfg$big_K), "short", 1)$per_draw), f1(b(lec, max(cfg$big_K), "short", 1)$full_per_draw),
          max(cfg$big_K), speedup(b(lec, max(cfg$big_K), "short", 1))),
  sprintf("- Uniform rows at θ = 50: %s times cheaper at K = %d and %s at K = %d.",
          speedup(b(lec, min(cfg$big_K), "uniform", 50)), min(cfg$big_K),
          speedup(b(lec, max(cfg$big_K), "uniform", 50)), max(cfg$big_K)),
  sprintf("- Under Mersenne-Twister the same short-row draws are %s and %s times cheaper: its bracket (%s ns here) is paid either way.",
          speedup(b(mt, min(cfg$big_K), "short", 1)), speedup(b(mt, max(cfg$big_K), "short", 1)),
          f1(median(mt$bracket))),
  "- A short-row draw still reads its row's trailing zeros, though it adds",
  sprintf("  none of them: %s KB a draw at K = %d. Less R's bracket, the short-row",
          f1(8 * max(cfg$big_K) / 1000), max(cfg$big_K)),
  sprintf("  draws read %s GB/s at K = %d and %s GB/s at K = %d. The rows they touch",
          f1(gbps(b(lec, min(cfg$big_K), "short", 1))), min(cfg$big_K),
          f1(gbps(b(lec, max(cfg$big_K), "short", 1))), max(cfg$big_K)),
  "  (about a hundred) fill several MB, more than the caches keep for one",
  sprintf("  core. PSI_FUN's own search reads %s GB/s from a row that stays in cache",
          f1(reads[["cache"]])),
  sprintf("  and %s GB/s from rows spread over a table far larger than the caches",
          f1(reads[["memory"]])),
  "  (a table of rows (1, 0, …, 0), timed as above), so these draws cost what",
  "  the caches and memory deliver, not what the search costs.")

doc <- c(
"# Performance",
"",
"For whoever needs the measured cost of a draw, a completion or a whole call, and how it was measured; [costs.md](costs.md) has the figures in short.",
"",
"Every figure here but the last section's was printed by `bench/run.R` in one",
"run, and the last section's by `bench/hosts.R` in another (`make bench` runs both);",
"run it to get this machine's figures for yours.",
"",
sprintf("- Machine: %s, %d CPUs online, caches %s%s.", cpu, parallel::detectCores(),
        paste(caches, collapse = ", "),
        if (nzchar(pinned)) sprintf("; the suite pinned to CPU %s", pinned) else ""),
sprintf("- %s; compiler `%s` (%s), R's default flags `%s`.", R.version.string, cxx,
        sh(paste(cxx, "--version"))[1], cxxflags),
sprintf("- R's default generator (%s). Each figure is the median of %d rounds in",
        RNGkind()[1], cfg$reps),
"  which every method of a case ran once, in an order that alternates between",
"  rounds, each from a collected heap; a first warm-up round is dropped.",
sprintf("- Run on %s.", format(Sys.time(), "%Y-%m-%d %H:%M %Z")),
"",
"## Headline",
"",
sprintf("- A draw costs %s ns at K = %d and %s ns at K = %d. At K = %d, %s of",
        f1(d(min(draws$K))$per_draw), min(draws$K), f1(d(max(draws$K))$per_draw), max(draws$K),
        min(draws$K), pct(share(d(min(draws$K))))),
"  the work is R's load and store of its generator state with the uniform",
"  draw, which the contract makes every draw pay; the library's own work on",
sprintf("  the row takes %s ns there and %s ns at K = %d.",
        f1(d(min(draws$K))$passes), f1(d(max(draws$K))$passes), max(draws$K)),
sprintf("- Completion costs %s ns per entry at K = %d (table: %s MB) and %s ns",
        f3(f(small)$lib / f(small)$entries), small, table_mb(small),
        f3(f(large)$lib / f(large)$entries)),
sprintf("  at K = %d (table: %s MB).", large, table_mb(large)),
sprintf("- Large tables, short rows, under `L'Ecuyer-CMRG`: a draw costs %s ns at K = %d",
        f1(b(lec, min(cfg$big_K), "short", 1)$per_draw), min(cfg$big_K)),
sprintf("  and %s ns at K = %d, %s and %s times less than with the previous",
        f1(b(lec, max(cfg$big_K), "short", 1)$per_draw), max(cfg$big_K),
        speedup(b(lec, min(cfg$big_K), "short", 1)), speedup(b(lec, max(cfg$big_K), "short", 1))),
"  algorithm, which summed all K weights of every row.",
sprintf("- R's bracket alone: %s.",
        paste(sprintf("%s %s ns", brackets$generator, f1(brackets$bracket)), collapse = "; ")),
sprintf("- PSI_FUN is within 5%% of a plain inline loop doing the same work in %d of %d",
        sum(within), length(within)),
sprintf("  cases: whole calls take %s to %s times the inline loop's (ratios below).",
        f3(min(c(draws$vs_inline, big$vs_inline, fills$vs_inline))),
        f3(max(c(draws$vs_inline, big$vs_inline, fills$vs_inline)))),
sprintf("- Against R: a `sample.int` loop costs %s ns per draw at K = %d, %s times",
        f1(d(max(draws$K))$r_loop), max(draws$K),
        formatC(d(max(draws$K))$r_loop / d(max(draws$K))$per_draw, format = "f", digits = 0)),
sprintf("  PSI_FUN's; vectorised R completes a K = %d table in %s ms against %s ms.",
        large, ms(f(large)$r_vector), ms(f(large)$lib)),
"",
"## Draws",
"",
"Random rows of a completed Stirling table (θ = 1), timed natively: a small",
"routine calls PSI_FUN through the address R resolved for it, so `.C`'s",
"copies stay out. The cost per draw is the time of a call with *draws* draws",
"less that of a call with none (the completion), over *draws*. Its two parts",
"are each timed alone: the bracket, a loop of `GetRNGstate`,",
"`runif(0, total)`, `PutRNGstate`; and the work on the row, a loop of the",
"search for its last nonzero weight, the sum up to it and the scan, over the",
"same rows, with u a uniform fraction of the sum. The share",
"is the bracket's of the two. The ratio compares whole calls of PSI_FUN and",
"of the inline loop, paired round by round.",
"",
md_table(draw_table[, 1:8]),
"",
"The inline loop is the same algorithm written plainly: it finds a row's",
"last nonzero weight one word at a time, where PSI_FUN tests sixteen at",
"once; at these K, and for uniform rows, the difference is small.",
"",
"![Cost per draw against K](cost-per-draw.png)",
"",
sprintf("Fitted over K = %s: the cost per draw grows as K^%s, its work on the row as",
        paste(draws$K, collapse = ", "), f2(fit$per_draw)),
sprintf("K^%s. The bracket does not depend on K, so the first exponent is small",
        f2(fit$passes)),
"until the passes outgrow it. With R's default generator the bracket is",
"costly because `PutRNGstate` allocates a new 626-integer `.Random.seed` at",
"every draw and R must later collect it; it also varies from run to run,",
"which is why each case is timed in many rounds.",
"",
"End to end through `.C`, and what an R user would write instead:",
"",
md_table(draw_table[, c(1, 2, 9:14)]),
"",
"- `.C ms per call` is the whole `.C` call with all its draws; the native",
"  call is beside it. A `.C` call with no draws (`.C ms, no draws`) costs what",
"  `.C` adds: finding the routine and copying the seven arguments in and out,",
"  above all the K×K table and the row numbers.",
"- Beyond that, the two columns can differ by more than `.C` adds, because",
"  R's bracket does not cost the same from round to round: its 10th and 90th",
"  percentiles over the rounds are in the column `bracket ns, 10% to 90%`,",
"  and a call's draws can land at either end.",
"- The `sample.int` loop draws one value per call of",
"  `sample.int(K, 1, prob = row)`.",
"- Grouped `sample.int(K, n_r, replace = TRUE, prob = row)` makes one call",
"  per distinct row. It is fast when rows repeat, but it draws a different",
"  stream from `runif(1, 0, total)` per draw, so it cannot reproduce",
"  PSI_FUN's results under the same seed.",
"",
"## Large tables and short rows",
"",
sprintf("Tables of K = %s (θ = 1 and 50, the usual seed), %s draws per call.",
        paste(cfg$big_K, collapse = " and "), format(cfg$big_n, big.mark = ",")),
"*short* rows are drawn as MCMC loops draw them: row numbers from a",
"geometric law (p = 0.05, mean 19) with 3% uniform over all rows; *uniform*",
"rows are uniform over all rows. Row m of the usual seed holds K − m − 1",
"trailing zeros, which a draw now tests sixteen at a time and does not add.",
"The *previous algorithm* is the landed one before that change, written",
"inline: every draw sums all K weights. All three gave the same table and",
"sum from the same seed. The cost per draw excludes the completion.",
"",
md_table(big_table),
"",
big_notes,
"",
"## R's bracket by generator",
"",
"`GetRNGstate`, `runif`, `PutRNGstate` in a loop, per draw, median of the",
"rounds. Every draw pays it whatever K is, so at small K it is most of a",
"draw's cost. Mersenne-Twister's `PutRNGstate` allocates a new 625-integer",
"`.Random.seed` each time, and R's collector must later reclaim it: its cost",
"grows with what else is alive on R's heap (the last row).",
"",
md_table(bracket_table),
"",
"Under `L'Ecuyer-CMRG` (another generator, so other values, equally",
"reproducible under `set.seed`, and R's generator for parallel streams) a",
sprintf("small-K draw costs about %s times less than under the default.",
        formatC(brackets$bracket[1] / brackets$bracket[4], format = "f", digits = 0)),
"",
"## The same law another way",
"",
"Row m's draw picks j with probability θ^j c(m, j) / Σ θ^k c(m, k): the law",
"of the number of occupied tables after m customers, which is also a sum of",
"m independent Bernoulli(θ / (θ + i)), i = 0 … m − 1. Drawn that way it",
"takes m uniforms instead of one, so it is another stream and gives other",
"results under the same seed. Beside a PSI_FUN draw from row m (θ = 1,",
"`L'Ecuyer-CMRG`, the table of side m + 1 already completed, and its",
"completion's cost for one call) are a native loop of m `unif_rand()` under",
"one bracket per draw, and the vectorised R",
"`sum(runif(m) < theta / (theta + 0:(m - 1)))`:",
"",
md_table(occupied_table),
"",
sprintf("- Per draw, with the table completed once for many draws: the native Bernoulli loop is cheaper %s, vectorised R %s.",
        crossover$native, crossover$r),
sprintf("- Counting one completion per draw (a call per draw): the native loop is cheaper %s, vectorised R %s.",
        crossover$native_fill, crossover$r_fill),
"",
"## Completion",
"",
"The table completed with no draws, natively and through `.C`, and by the",
"recursion written as vectorised R (one vector statement per row). Every",
"method's table was checked to have the same bits.",
"",
md_table(fill_table),
"",
"![Completion time against K](completion.png)",
"",
sprintf("Fitted over K = %s, completion time grows as (K²)^%s. Through `.C`, the",
        paste(fills$K, collapse = ", "), f2(fit$fill)),
sprintf("copy of the table in and out is %s of the call at K = %d and %s at",
        pct(1 - f(small)$lib / f(small)$dot_c), small, pct(1 - f(large)$lib / f(large)$dot_c)),
sprintf("K = %d: for large tables a call costs what its copies cost.", large),
"",
"### Vectorisation",
"",
"What GCC reports for the completion loop (`src/sampling.cpp`, line",
sprintf("%d), with R's default flags:", loop_line),
"",
fmt_vec(vec$o2),
"",
"and at `-O3`:",
"",
fmt_vec(vec$o3),
"",
"At `-O2` GCC 12 uses its *very cheap* cost model, which vectorises a loop",
"only when no scalar remainder is left; the rows have every length, so the",
"loop stayed scalar. The library asks for GCC's *cheap* model in the source",
"(beside its guard against fused multiply-add), which allows the remainder",
"and the run-time check that a row and the row above it do not overlap. Each",
"entry is still two products rounded on their own and one addition, so no",
"bit changes (the tests and the compiler matrix hold the bits). The inline",
"loop, built with R's flags alone, stays scalar:",
"",
fmt_vec(vec$inline),
"",
sprintf("and the gain is the ratio in the table: %s ns against %s ns per entry at",
        f3(f(small)$lib / f(small)$entries), f3(f(small)$inline / f(small)$entries)),
sprintf("K = %d, %s against %s at K = %d, where memory bounds both. The weight",
        small, f3(f(large)$lib / f(large)$entries), f3(f(large)$inline / f(large)$entries), large),
"sum and the scan of a draw are chains of additions in a fixed order, which",
"no compiler may vectorise without changing bits.",
"",
"## The library allocates nothing",
"",
sprintf("`Morlaven.so` imports: %s.", paste0("`", imports, "`", collapse = ", ")),
if (length(allocators)) sprintf("Of these, allocators: %s.", paste(allocators, collapse = ", "))
else c("None of them is an allocator (`malloc` and its kin, `operator new`,",
       "`R_alloc`, R's `alloc*`): whatever is allocated during a call, R's own",
       "routines allocate it."),
"")
doc <- c(doc, if (have_valgrind) c(
"Under valgrind, which records every heap allocation and its call stack, a",
"fixed script (`bench/alloc.R`) differs only in what one call loops over:",
"",
"| run | allocations in the process | under PSI_FUN | under its draws | under the draws' `PutRNGstate()` |",
"|---|---:|---:|---:|---:|",
sprintf("| %s | %s | %s | %s | %s |",
        c("no PSI_FUN call", "1000 completions of a 50×50 table", "1 completion and 1000 draws"),
        sapply(alloc, function(a) formatC(a$allocs, format = "d", big.mark = ",")),
        sapply(alloc, function(a) formatC(a$psi_fun, format = "d", big.mark = ",")),
        sapply(alloc, function(a) formatC(a$sample_c, format = "d", big.mark = ",")),
        sapply(alloc, function(a) formatC(a$put, format = "d", big.mark = ","))),
"",
"(Each script makes one warm-up call with one draw first.) Completing the",
"table allocates nothing. Every allocation under PSI_FUN is made inside R's",
"`PutRNGstate`, one per draw: R stores its generator state in a new",
"`.Random.seed` vector each time.")
else "valgrind was not found, so the allocation count was not run.")

writeLines(doc, "docs/performance.md")
cat("\nwrote docs/performance.md, docs/cost-per-draw.png and docs/completion.png\n")
