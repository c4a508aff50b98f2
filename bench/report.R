# Rscript bench/report.R [OUTDIR]   (make bench-report)
#
# docs/performance.md, docs/costs.md and their plots from the saved results
# of the last measuring run (bench/results/run.rds and hosts.rds) and the
# page templates in bench/templates/, with no timing: it takes seconds.
# OUTDIR (by default docs) is where the pages and plots go; the
# documentation suite writes them elsewhere and compares.  In a template,
# {{ expression }} is replaced by its value, evaluated here.

args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "docs"
run <- readRDS("bench/results/run.rds")
hosts <- readRDS("bench/results/hosts.rds")
source("bench/format.R")

## Formats -------------------------------------------------------------------

ns <- function(x) f1(x)
ms <- function(ns) formatC(ns / 1e6, format = "f", digits = 3)
ms1 <- function(s) formatC(1000 * s, format = "f", digits = 1)
pct <- function(x) paste0(round(100 * x), "%")
times <- function(x) formatC(x, format = "f", digits = if (max(x) < 10) 2 else 1)
range_of <- function(x, f = times) paste(f(min(x)), "to", f(max(x)))
mb <- function(K) formatC(K^2 * 8 / 1e6, format = "fg", digits = 2, big.mark = ",")
md <- function(df) paste(md_table(df), collapse = "\n")
list_of <- function(x) if (length(x) < 2) x else
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])

## The run ---------------------------------------------------------------------

m <- run$machine
machine_line <- sprintf("%s, %s CPUs online, caches %s%s", m$cpu_model, m$cpus,
                        paste(m$caches, collapse = ", "),
                        if (nzchar(m$pinned)) sprintf("; pinned to CPU %s", m$pinned) else "")
toolchain_line <- sprintf("%s; `%s` (%s) with R's flags `%s`", m$r, m$cxx, m$cxx_version, m$cxxflags)
minutes <- function(r) round(sum(unlist(r$seconds)) / 60)

## Draws -----------------------------------------------------------------------

draws <- run$draws
d <- function(K) draws[draws$K == K, ]
K_lo <- min(draws$K); K_hi <- max(draws$K)
share <- function(row) row$bracket / (row$bracket + row$passes)
slope <- function(x, y) unname(coef(lm(log(y) ~ log(x)))[2])
draw_table <- data.frame(
  K = draws$K, draws = draws$draws,
  "ns per draw" = ns(draws$per_draw), "bracket ns" = ns(draws$bracket),
  "work on the row ns" = ns(draws$passes),
  "bracket share" = pct(share(draws)),
  "inline loop ns per draw" = ns(draws$inline_per_draw),
  "PSI_FUN / inline, per call" = f3(draws$vs_inline), check.names = FALSE)
call_table <- data.frame(
  K = draws$K, draws = draws$draws,
  ".C ms per call" = ms(draws$dot_c_call), "native ms per call" = ms(draws$lib_call),
  ".C ms, no draws" = ms(draws$dot_c_0),
  "bracket ns, 10% to 90%" = paste(ns(draws$bracket_lo), "to", ns(draws$bracket_hi)),
  "sample.int loop ns per draw" = ns(draws$r_loop),
  "grouped sample.int ns per draw" = ns(draws$r_grouped), check.names = FALSE)

## Large tables ----------------------------------------------------------------

big <- run$big
b <- function(gen, K, rows, th = 1) big[big$generator == gen & big$K == K & big$rows == rows & big$theta == th, ]
lec <- "L'Ecuyer-CMRG"; mt <- "Mersenne-Twister"
big_K <- sort(unique(big$K))
gain <- function(row) row$full_per_draw / row$per_draw
gbps <- function(row) 8 * row$K / (row$per_draw - row$bracket)
big_table <- data.frame(
  generator = big$generator, K = big$K, rows = big$rows, θ = big$theta,
  "mean row" = ns(big$mean_row), "ns per draw" = ns(big$per_draw), "bracket ns" = ns(big$bracket),
  "summing all K weights, ns" = ns(big$full_per_draw),
  "all K / now" = f2(gain(big)),
  "inline loop ns per draw" = ns(big$inline_per_draw),
  "PSI_FUN / inline, per call" = f3(big$vs_inline), check.names = FALSE)
reads <- setNames(run$reads$gb_per_s, run$reads$where)

## Brackets --------------------------------------------------------------------

brackets <- run$brackets
bracket_of <- function(gen) brackets$bracket[brackets$generator == gen]
bracket_table <- data.frame(generator = brackets$generator,
                            "bracket ns per draw" = ns(brackets$bracket), check.names = FALSE)

## The same law as Bernoulli sums ----------------------------------------------

bern <- run$bernoulli
# from which m of the grid on a way stays cheaper than a PSI_FUN draw
cheaper_from <- function(gen, cost) {
  rows <- bern[bern$generator == gen, ]
  ok <- rows[[cost]] > rows$per_draw
  hit <- which(ok & rev(cumprod(rev(ok))) == 1)
  if (length(hit)) sprintf("from m = %d on", rows$m[min(hit)]) else "at none of these m"
}
bern_table <- data.frame(
  generator = bern$generator, m = bern$m,
  "PSI_FUN draw ns (table completed)" = ns(bern$per_draw),
  "completing the table of side m + 1, ns" = ns(bern$fill),
  "Bernoulli, native loop ns per count" = ns(bern$native_loop),
  "Bernoulli, vectorised R ns per count" = ns(bern$vectorised_r), check.names = FALSE)
at_m <- function(gen, mm, what) bern[bern$generator == gen & bern$m == mm, what]

## Completion ------------------------------------------------------------------

fills <- run$fills
fl <- function(K) fills[fills$K == K, ]
F_lo <- min(fills$K); F_hi <- max(fills$K)
fill_table <- data.frame(
  K = fills$K, entries = f0(fills$entries),
  "ns per entry" = f3(fills$lib / fills$entries),
  "inline, GCC's very cheap model, ns per entry" = f3(fills$inline / fills$entries),
  "inline, cheap model, ns per entry" = f3(fills$cheap / fills$entries),
  "very cheap / cheap" = f2(fills$inline / fills$cheap),
  "native ms" = ms(fills$lib), ".C ms" = ms(fills$dot_c),
  ".C copy share" = pct(1 - fills$lib / fills$dot_c),
  "vectorised R ms" = ms(fills$r_vector), check.names = FALSE)
within <- c(draws$vs_inline, big$vs_inline, fills$vs_inline) <= 1.05

alloc <- run$allocations
alloc_table <- data.frame(
  run = c("no PSI_FUN call", "1000 completions of a 50×50 table", "1 completion and 1000 draws"),
  "allocations in the process" = f0(alloc$allocs), "under PSI_FUN" = f0(alloc$psi_fun),
  "under its draws" = f0(alloc$draws), "under the draws' `PutRNGstate()`" = f0(alloc$put),
  check.names = FALSE)
imports <- paste0("`", run$imports$all, "`", collapse = ", ")

## Whole calls -------------------------------------------------------------------

calls <- hosts$calls
path_label <- c(transposed = "`.C`, transposing in and out", dot_c = "`.C` in its layout",
                wrapper = "`psi_draws()` wrapper", native = "native (`examples/native.c`)")
ca <- function(path, K) calls[calls$path == path & calls$K %in% K, ]
calls_K <- sort(unique(calls$K))
whole_table <- data.frame(
  K = f0(calls$K), path = path_label[calls$path], seconds = formatC(calls$seconds, format = "f", digits = 3),
  "× native" = f1(calls$vs_native), "peak, tables (R's count)" = f2(calls$peak_gc),
  "peak, tables (high-water mark)" = f2(calls$peak_hwm), check.names = FALSE)

## The cost rule ---------------------------------------------------------------

u <- hosts$units
# E(K), z(K), C(K) between the measured sides, log-linear, held at the ends
by_K <- function(what, K) {
  x <- log(u$by_K$K); y <- u$by_K[[what]]
  if (all(y > 0)) exp(approx(x, log(y), log(K), rule = 2)$y) else approx(x, y, log(K), rule = 2)$y
}
gen_cost <- function(gen, what) u$by_generator[u$by_generator$generator == gen, what]
# b(T), r(T): a trial's cost in a Bernoulli sum of T trials in all, log-linear in T
trial <- function(gen, what, T) {
  g <- u$by_T[u$by_T$generator == gen, ]
  exp(approx(log(g$T), log(g[[what]]), log(T), rule = 2)$y)
}
# predicted ns of a step's calls (K, n, T, zeros) by the library's native path
work <- function(calls, gen)
  sum(by_K("entry", calls$K) * calls$K^2 / 2 + calls$n * gen_cost(gen, "bracket") +
        u$weight * (calls$T + calls$n) + by_K("zero", calls$K) * calls$zeros)
predict_native <- function(calls, gen) work(calls, gen) + nrow(calls) * u$call_native
predict_dot_c <- function(calls, gen)
  work(calls, gen) + nrow(calls) * u$call_dot_c + sum(by_K("copy", calls$K) * calls$K^2)

sampler <- hosts$sampler
pred <- do.call(rbind, lapply(seq_len(nrow(sampler)), function(i) {
  s <- sampler[i, ]; gen <- s$generator; calls <- s$calls[[1]]
  lib <- predict_native(calls, gen) / 1e9
  loop <- s$trials * trial(gen, "trial_native", s$trials)
  data.frame(native_vs_loop = lib / (loop / 1e9),
             native_vs_r = lib / (s$trials * trial(gen, "trial_r", s$trials) / 1e9),
             dot_c_vs_loop = predict_dot_c(calls, gen) / loop)
}))
measured <- with(sampler, data.frame(native_vs_loop = native / bernoulli_native,
                                     native_vs_r = native / bernoulli_r,
                                     dot_c_vs_loop = dot_c / bernoulli_native))
off <- pmax(as.matrix(pred) / as.matrix(measured), as.matrix(measured) / as.matrix(pred))
verdict_ok <- (as.matrix(pred) > 1) == (as.matrix(measured) > 1)
close_ok <- off <= 1.5
case_label <- with(sampler, ifelse(counts == "long", sprintf("uniform on 1..%d, fixed θ", customers),
                                   sprintf("%s per group, %s, θ %s", f0(customers), counts, theta)))
rule_table <- data.frame(
  generator = sampler$generator, case = case_label,
  "native / Bernoulli loop: rule" = f2(pred$native_vs_loop),
  "measured" = f2(measured$native_vs_loop),
  "native / vectorised R: rule" = f2(pred$native_vs_r), "measured " = f2(measured$native_vs_r),
  ".C / Bernoulli loop: rule" = f2(pred$dot_c_vs_loop), "measured  " = f2(measured$dot_c_vs_loop),
  check.names = FALSE)
misses <- which(!close_ok | !verdict_ok, arr.ind = TRUE)
miss_lines <- if (!nrow(misses)) "Every predicted ratio is within 1.5 times of the measured one, with the same verdict." else
  vapply(seq_len(nrow(misses)), function(k) {
    i <- misses[k, 1]; j <- misses[k, 2]
    lib <- c("native", "native", "dot_c")[j]
    sprintf("- %s, %s, %s: the rule says %s, the step measured %s%s. There a draw's load and store cost %s ns (B = %s alone); R's collector took %s ms of the library path's %s ms, which touched %s MB of fresh memory for %s MB of tables.",
            sampler$generator[i], case_label[i], c("native against the Bernoulli loop",
            "native against vectorised R", ".C against the Bernoulli loop")[j],
            f2(as.matrix(pred)[i, j]), f2(as.matrix(measured)[i, j]),
            if (!verdict_ok[i, j]) ", the other verdict" else "",
            f0(sampler$bracket_in_step[i]), f0(gen_cost(sampler$generator[i], "bracket")),
            ms1(sampler[[paste0("gc_", lib)]][i]), ms1(sampler[[lib]][i]),
            f0(sampler[[paste0("faults_", lib)]][i] * 4096 / 1e6),
            f0(16 * sampler$table_entries[i] / 1e6))
  }, "")
missed_by <- function(gen) sum(!close_ok[sampler$generator == gen, ] | !verdict_ok[sampler$generator == gen, ])
in_step <- function(gen) sampler$bracket_in_step[sampler$generator == gen]
unit_K_table <- data.frame(
  "table side K" = f0(u$by_K$K), "E(K): entry, ns" = f2(u$by_K$entry),
  "z(K): trailing zero tested, ns" = f3(u$by_K$zero), "C(K): .C copy per K², ns" = f2(u$by_K$copy),
  check.names = FALSE)
unit_gen_table <- data.frame(
  generator = u$by_generator$generator, "B: bracket, ns" = ns(u$by_generator$bracket),
  check.names = FALSE)
unit_T_table <- data.frame(
  generator = u$by_T$generator, "T: trials in all" = f0(u$by_T$T),
  "b(T): native trial, ns" = f2(u$by_T$trial_native),
  "r(T): vectorised R trial, ns" = f2(u$by_T$trial_r), check.names = FALSE)
step_table <- with(sampler, data.frame(
  generator = generator, "customers per group" = ifelse(counts == "long", "", f0(customers)),
  counts = ifelse(counts == "long", sprintf("uniform on 1..%d", customers), counts),
  θ = ifelse(theta == "fixed", "5", sprintf("%s to %s", formatC(theta_lo, digits = 2, format = "g"),
                                             formatC(theta_hi, digits = 2, format = "g"))),
  draws = f0(draws), "largest count" = f0(largest), "Bernoulli trials" = f0(trials),
  "table entries" = f0(table_entries), ".C ms" = ms1(dot_c), "native ms" = ms1(native),
  "complete once ms" = ifelse(is.na(once), "", ms1(once)), "reweight ms" = ms1(reweight),
  "Bernoulli, vectorised R ms" = ms1(bernoulli_r), "Bernoulli, native loop ms" = ms1(bernoulli_native),
  check.names = FALSE))
per_dish_vs <- function(gen, against) {
  s <- sampler[sampler$generator == gen & sampler$theta == "per dish", ]
  pmin(s$dot_c, s$native) / s[[against]]
}
long_vs <- function(gen, against) {
  s <- sampler[sampler$generator == gen & sampler$counts == "long", ]
  s$native / s[[against]]
}
reweight_vs <- function(gen, theta_kind) {
  s <- sampler[sampler$generator == gen & sampler$theta == theta_kind & sampler$counts != "long", ]
  s$reweight / s$bernoulli_native
}

## Plots -------------------------------------------------------------------------

dir.create(out, showWarnings = FALSE)
png(file.path(out, "cost-per-draw.png"), width = 900, height = 600, res = 110)
y <- with(draws, cbind(per_draw, bracket, passes, inline_per_draw, r_loop, r_grouped))
matplot(draws$K, y, log = "xy", type = "b", pch = 1:6, lty = 1:6, col = 1:6,
        xlab = "K (row length)", ylab = "ns per draw", main = "Cost per draw against K, and where it goes")
legend("topleft", bty = "n", pch = 1:6, lty = 1:6, col = 1:6, cex = 0.85,
       legend = c("PSI_FUN, per draw", "R's load, draw and store alone", "the work on the row alone",
                  "inline loop, per draw", "R: sample.int(K, 1, prob = row) per draw",
                  "R: sample.int grouped by row (another stream)"))
invisible(dev.off())

png(file.path(out, "completion.png"), width = 900, height = 600, res = 110)
y <- with(fills, cbind(lib, inline, cheap, dot_c, r_vector)) / 1e6
matplot(fills$K, y, log = "xy", type = "b", pch = 1:5, lty = 1:5, col = 1:5,
        xlab = "K", ylab = "ms per completion", main = "Completion time against K")
legend("topleft", bty = "n", pch = 1:5, lty = 1:5, col = 1:5, cex = 0.85,
       legend = c("PSI_FUN, native", "inline loop, GCC's very cheap cost model",
                  "inline loop, cheap cost model", "PSI_FUN through .C (copies in and out)", "vectorised R"))
invisible(dev.off())

png(file.path(out, "calls.png"), width = 1000, height = 440, res = 110)
op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2, 1))
cols <- c(transposed = "firebrick", dot_c = "darkorange", wrapper = "steelblue", native = "black")
plot(NULL, xlim = range(calls_K), ylim = range(calls$seconds), log = "xy",
     xlab = "K", ylab = "seconds, whole call", main = "Time")
for (p in names(cols)) with(calls[calls$path == p, ], lines(K, seconds, type = "b", col = cols[p], pch = 19))
legend("topleft", legend = gsub("`", "", path_label[names(cols)]), col = cols, pch = 19, bty = "n", cex = 0.8)
plot(NULL, xlim = range(calls_K), ylim = c(0, max(calls$peak_hwm, calls$peak_gc)), log = "x",
     xlab = "K", ylab = "peak, in tables of 8 K^2 bytes", main = "Peak memory (high-water mark)")
for (p in names(cols)) with(calls[calls$path == p, ], lines(K, peak_hwm, type = "b", col = cols[p], pch = 19))
par(op)
invisible(dev.off())

## Pages -------------------------------------------------------------------------

render <- function(template) {
  text <- paste(readLines(template, encoding = "UTF-8"), collapse = "\n")
  at <- gregexpr("\\{\\{(.*?)\\}\\}", text, perl = TRUE)
  regmatches(text, at) <- list(vapply(regmatches(text, at)[[1]], function(e)
    paste(eval(parse(text = substr(e, 3, nchar(e) - 2)), globalenv()), collapse = "\n"), ""))
  text
}
for (page in c("performance.md", "costs.md"))
  writeLines(render(file.path("bench/templates", page)), file.path(out, page), useBytes = TRUE)
