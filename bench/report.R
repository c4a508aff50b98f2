# Rscript bench/report.R [OUTDIR]   (make bench-report)
#
# docs/performance.md, docs/costs.md and the sizes part of docs/step.md from
# the saved results of the last measuring run (bench/results/run.rds) and
# the templates in bench/templates/, rendered by glue, with no timing: it
# takes seconds.
# OUTDIR (by default docs) is where the pages go; the documentation suite
# writes them elsewhere and compares.  In a template, {{ expression }} is
# replaced by its value, evaluated here.

args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "docs"
dir.create(out, showWarnings = FALSE, recursive = TRUE)
run <- readRDS("bench/results/run.rds")

## Formats -----------------------------------------------------------------------

num <- function(x, digits = 1) formatC(x, format = "f", digits = digits, big.mark = ",")
# ratios: two decimals, three below 0.1
times <- function(x) vapply(x, function(v) formatC(v, format = "f", digits = if (v < 0.1) 3 else 2), "")
range_of <- function(x) if (diff(range(x)) == 0) times(x[1]) else
  paste(times(min(x)), "to", times(max(x)))
list_of <- function(x) if (length(x) < 2) x else
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
md <- function(df) paste(c(paste("|", paste(names(df), collapse = " | "), "|"),
                           paste("|", paste(rep("---:", ncol(df)), collapse = " | "), "|"),
                           apply(df, 1, function(r) paste("|", paste(r, collapse = " | "), "|"))),
                         collapse = "\n")
gens <- c("Mersenne-Twister", "L'Ecuyer-CMRG")
short <- c("Mersenne-Twister" = "Mersenne-Twister", "L'Ecuyer-CMRG" = "`L'Ecuyer-CMRG`")

## The run -----------------------------------------------------------------------

m <- run$machine
machine_line <- sprintf("%s, %s CPUs online, caches %s%s", m$cpu_model, m$cpus,
                        paste(m$caches, collapse = ", "),
                        if (nzchar(m$pinned)) sprintf("; pinned to CPU %s", m$pinned) else "")
toolchain_line <- sprintf("%s; `%s` (%s) with R's flags `%s`", m$r, m$cxx, m$cxx_version, m$cxxflags)
minutes <- max(1, round(sum(unlist(run$seconds)) / 60))

## Per count ---------------------------------------------------------------------

counts <- run$counts
counts$held_vs_bernoulli <- counts$held / counts$bernoulli
counts$step_vs_bernoulli <- counts$step / counts$bernoulli
counts_table <- function(gen) {
  d <- counts[counts$generator == gen, ]
  md(data.frame(m = d$m, `held ns` = num(d$held), `table_counts ns` = num(d$step),
                `sampleC ns` = num(d$sampleC),
                `native Bernoulli ns` = num(d$bernoulli), `vectorised R ns` = num(d$vectorised),
                `.C ns` = ifelse(is.na(d$dot_c), "", num(d$dot_c)),
                `held / Bernoulli` = times(d$held_vs_bernoulli),
                `table_counts / Bernoulli` = times(d$step_vs_bernoulli), check.names = FALSE))
}
# per count, from m = 10 on: held against the native Bernoulli loop
from10 <- counts[counts$m >= 10, ]
held_ratio <- function(gen) range_of(from10$held_vs_bernoulli[from10$generator == gen])
held_misses <- from10[from10$held_vs_bernoulli > 1, ]
held_target <- if (nrow(held_misses) == 0) "met at every m from 10 on, under both generators" else
  paste("missed at", list_of(sprintf("m = %d under %s (%s)", held_misses$m,
                                     short[held_misses$generator], times(held_misses$held_vs_bernoulli))))
# what loading and storing the state adds to each draw: sampleC less held
bracket <- function(gen) {
  d <- counts[counts$generator == gen, ]
  median(d$sampleC - d$held)
}
# the smallest m from which an R host's .C call per count beats vectorised R
dot_c <- counts[!is.na(counts$dot_c), ]
dot_c_ratio <- function(gen) {
  d <- dot_c[dot_c$generator == gen, ]
  paste(sprintf("%s at m = %d", times(d$dot_c / d$vectorised), d$m), collapse = ", ")
}

## The scan ----------------------------------------------------------------------

scan <- run$scan
scan$ratio <- scan$held / scan$plain
scan_table <- md(data.frame(generator = scan$generator, K = scan$K, weights = scan$weights,
                            `held ns` = num(scan$held), `plain scan ns` = num(scan$plain),
                            `held / plain` = times(scan$ratio), check.names = FALSE))
scan_missed <- scan[scan$ratio > 1.10, ]
scan_target <- if (nrow(scan_missed) == 0) "met under both generators, on whole rows and on supports" else
  paste0("missed under ", list_of(sprintf("%s on %s", short[scan_missed$generator],
                                          ifelse(scan_missed$weights == "whole", "whole rows", "supports"))),
         ", by ", range_of(scan_missed$ratio), " times, ", num(min(scan_missed$held - scan_missed$plain)),
         " to ", num(max(scan_missed$held - scan_missed$plain)), " ns a draw")
scan_extra <- function(weights) with(scan[scan$weights == weights, ], held - plain)

psi <- run$psi
psi$ratio <- psi$psi / psi$plainest
psi_table <- md(data.frame(generator = psi$generator, K = psi$K, `PSI_FUN ns` = num(psi$psi),
                           `plainest C ns` = num(psi$plainest), `PSI_FUN / plainest` = times(psi$ratio),
                           check.names = FALSE))
psi_missed <- psi[psi$ratio > 1.10, ]
psi_target <- if (nrow(psi_missed) == 0) "met under both generators" else
  paste0("missed under ", list_of(short[psi_missed$generator]), ", by ", range_of(psi_missed$ratio), " times")
# the held draw's cost at m = 2, nearly all of it fixed: the serial sum, the call and the scan
held_at_2 <- function(gen) counts$held[counts$generator == gen & counts$m == 2]

## The step ----------------------------------------------------------------------

step <- rbind(run$step, run$regimes)
step$cold_ratio <- step$cold_table_counts / step$cold_bernoulli
step$warm_ratio <- step$warm_table_counts / step$warm_bernoulli
step$vs_vectorised <- step$warm_table_counts / step$vectorised
step$per_dish_vs_bernoulli <- step$per_dish / step$warm_bernoulli
step$cold_held_share <- step$cold_held / step$cold_table_counts
step$warm_held_share <- step$warm_held / step$warm_table_counts
us <- function(x) ifelse(is.na(x), "", formatC(x, format = "f", digits = 0, big.mark = ","))
ms <- function(x) ifelse(is.na(x), "", formatC(x, format = "f", digits = 3, big.mark = ","))
chain_name <- c(hdp = "HDP", dp5 = "DP, counts of 5", climbing = "DP, α₀ climbing",
                dp2 = "DP, counts of 2", t1000_m1000 = "θ 1000, 40 counts of 1,000",
                t1000_m10000 = "θ 1000, 40 counts of 10⁴", t1000_million = "θ 1000, 4 counts of 10⁶",
                t3000 = "θ 3000, 10 counts of 6·10⁴", t10000 = "θ 10⁴, 4 counts of 2·10⁵",
                climb_1570 = "DP, α₀ climbing from 1 to 1570", climb_1e5 = "DP, α₀ climbing from 1 to 10⁵")
step_table <- md(data.frame(
  generator = step$generator, chain = chain_name[step$chain],
  tokens = ifelse(is.na(step$tokens), "", num(step$tokens, 0)), `α₀` = step$alpha,
  `mean α₀` = num(step$alpha0, 1), `last θ₀` = num(step$theta0, 1),
  `largest count` = num(step$largest, 0), draws = num(step$draws, 0), `step MiB` = num(step$step_mb, 2),
  `cold step µs` = us(step$cold_table_counts), `cold Bernoulli µs` = us(step$cold_bernoulli),
  `cold ratio` = times(step$cold_ratio),
  `warm step µs` = us(step$warm_table_counts), `warm Bernoulli µs` = us(step$warm_bernoulli),
  `warm ratio` = times(step$warm_ratio),
  `held, cold µs` = us(step$cold_held), `held / two calls, cold` = times(step$cold_held_share),
  `held / two calls, warm` = times(step$warm_held_share),
  `cold, no draw: step µs` = us(step$cold_fixed), `Bernoulli µs` = us(step$cold_fixed_bernoulli),
  check.names = FALSE))
hdp <- step[step$chain == "hdp", ]
step_other_table <- md(data.frame(
  generator = hdp$generator, tokens = num(hdp$tokens, 0), `α₀` = hdp$alpha,
  `vectorised R µs` = us(hdp$vectorised), `per-dish tables µs` = us(hdp$per_dish),
  `per-dish .C µs` = us(hdp$per_dish_dot_c), check.names = FALSE))
# the HDP step at 1,000 tokens a group and more, where targets hold
big <- hdp[hdp$tokens >= 1000, ]
step_ratio <- function(gen, what = "cold_ratio") range_of(big[big$generator == gen, what])
# the cold targets: by generator and tokens per group, and for small
# counts and a climbing concentration, the loop itself
step$target <- ifelse(step$chain == "t1000_million", 0.1,
                ifelse(step$chain != "hdp" | step$tokens < 1000, 1,
                      ifelse(step$generator == "Mersenne-Twister",
                             ifelse(step$tokens <= 1000, 0.25, 0.08),
                             ifelse(step$tokens <= 1000, 0.08, 0.03))))
case_name <- function(d) ifelse(d$chain == "hdp", sprintf("%s tokens, α₀ %s", num(d$tokens, 0), d$alpha),
                                chain_name[d$chain])
# warm, every case at most the loop itself
step_misses <- step[step$cold_ratio > step$target | step$warm_ratio > 1, ]
# where a miss's time goes: what the path costs before any draw, against
# the loop's, and the draws
step_target <- if (nrow(step_misses) == 0) "met in every case, cold and warm, under both generators" else
  paste("missed", list_of(sprintf(
    "under %s, %s (%s cold, %s warm, target %s cold: %s µs of the step's %s cold before any draw, against the loop's %s)",
    short[step_misses$generator], case_name(step_misses), times(step_misses$cold_ratio),
    times(step_misses$warm_ratio), times(step_misses$target), us(step_misses$cold_fixed),
    us(step_misses$cold_table_counts), us(step_misses$cold_fixed_bernoulli))))
fixed_share <- range_of(hdp$cold_fixed / hdp$cold_table_counts)
# the one call with the step held in an environment, against the two
held_share <- range_of(c(step$cold_held_share, step$warm_held_share))
held_dearer <- step[step$cold_held_share > 1 | step$warm_held_share > 1, ]
held_verdict <- if (nrow(held_dearer) == 0) "in every case, cold and warm, under both generators" else
  paste("in every case but", list_of(sprintf("%s under %s (%s cold, %s warm)", case_name(held_dearer),
                                             short[held_dearer$generator], times(held_dearer$cold_held_share),
                                             times(held_dearer$warm_held_share))))
dot_c_step <- hdp[!is.na(hdp$per_dish_dot_c), ]
dot_c_step_ratio <- range_of(dot_c_step$per_dish_dot_c / dot_c_step$vectorised)
groups_dishes <- sprintf("%d groups × %d dishes", hdp$groups[1], hdp$dishes[1])

## Large concentrations ------------------------------------------------------------

free <- run$free
free$ratio <- free$step / free$bernoulli
free_table <- md(data.frame(generator = free$generator, `θ` = num(free$theta, 0), m = num(free$m, 0),
                            `rows kept` = num(free$rows_kept, 0),
                            `table_counts µs a count` = num(free$step), `Bernoulli µs a count` = num(free$bernoulli),
                            ratio = times(free$ratio), check.names = FALSE))
free_big <- free[free$m == max(free$m), ]
free_misses <- free_big[free_big$ratio > 0.1, ]
free_target <- if (nrow(free_misses) == 0) "met in every case, under both generators" else
  paste("missed", list_of(sprintf("under %s at θ = %s (%s)", short[free_misses$generator],
                                  num(free_misses$theta, 0), times(free_misses$ratio))))

## The step's sizes ----------------------------------------------------------------

sizes <- run$sizes
sizes_table <- md(data.frame(`θ₀` = as.character(sizes$theta0), K = num(sizes$K, 0),
                             budget = sizes$budget,
                             `width W` = as.character(sizes$W), `rows kept R` = num(sizes$R, 0),
                             MiB = num(sizes$bytes / 2^20, 2),
                             `seconds to make it` = formatC(sizes$seconds, format = "fg", digits = 2),
                             check.names = FALSE))
sm <- if (is.null(run$machines$sizes)) m else run$machines$sizes
sizes_machine <- sprintf("%s, %s with R's flags", sm$cpu_model, sm$cxx_version)
sizes_date <- sm$date

## The plot: what one count costs on each path, against m ----------------------------

per_count_plot <- "costs-per-count.png"
png(file.path(out, per_count_plot), width = 960, height = 440, res = 110)
par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.2, 0.6))
paths <- c(step = "table_counts (step)", held = "sampleC_held", bernoulli = "native Bernoulli",
           vectorised = "vectorised R")
colours <- c(step = "black", held = "grey45", bernoulli = "firebrick", vectorised = "steelblue")
for (gen in gens) {
  d <- counts[counts$generator == gen, ]
  matplot(d$m, as.matrix(d[names(paths)]), type = "b", log = "xy", pch = 19, lty = 1,
          col = colours, xlab = "customers m in the count", ylab = "ns per count (warm)", main = gen)
  if (gen == gens[1])
    legend("topleft", legend = paths, col = colours, pch = 19, lty = 1, bty = "n", cex = 0.85)
}
invisible(dev.off())
# where the step's per-count cost falls below the Bernoulli loop's
crossing <- function(gen) {
  d <- counts[counts$generator == gen, ]
  below <- d$m[d$step < d$bernoulli]
  if (length(below)) sprintf("m = %d", min(below)) else "no m measured"
}

## Completion and allocations ------------------------------------------------------

completion <- run$completion
completion_table <- md(data.frame(K = num(completion$K, 0), `native ms` = ms(completion$native_ms),
                                  `.C ms` = ms(completion$dot_c_ms),
                                  `native ns per entry` = num(completion$ns_per_entry, 2),
                                  `.C / native` = times(completion$dot_c_ms / completion$native_ms),
                                  check.names = FALSE))
alloc <- run$allocations
alloc_table <- md(data.frame(generator = alloc$generator, path = paste0("`", alloc$path, "`"),
                             draws = alloc$draws, allocations = alloc$allocations,
                             bytes = num(alloc$bytes, 0), check.names = FALSE))
alloc_of <- function(gen, path) alloc[alloc$generator == gen & alloc$path == path, ]

## Pages -----------------------------------------------------------------------------

render <- function(template) {
  text <- paste(readLines(file.path("bench/templates", template), encoding = "UTF-8"), collapse = "\n")
  enc2utf8(as.character(glue::glue(text, .open = "{{", .close = "}}", .envir = globalenv(), .trim = FALSE)))
}
for (page in c("performance.md", "costs.md"))
  writeLines(render(page), file.path(out, page), useBytes = TRUE)
# docs/step.md is written by hand but for its sizes, between its two marks
step_page <- readLines("docs/step.md", encoding = "UTF-8")
marks <- grep("^<!-- (from here to the end mark bench/report.R writes|end of what bench/report.R writes)", step_page)
if (length(marks) != 2) stop("docs/step.md lacks the two marks around its sizes")
writeLines(enc2utf8(c(step_page[seq_len(marks[1])], render("step-sizes.md"), step_page[marks[2]:length(step_page)])),
           file.path(out, "step.md"), useBytes = TRUE)
