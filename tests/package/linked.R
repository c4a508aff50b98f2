# Rscript tests/package/linked.R LIB...: the hosts that link to the
# installed Morlaven (linkcall, linkrcpp) draw as the hosts holding a copy
# (stircall, stirrcpp): the same tables, sums, steps, counts and
# .Random.seed, under both of the benchmark's generators.
lib <- commandArgs(TRUE)
for (pkg in c("stircall", "stirrcpp", "linkcall", "linkrcpp"))
  suppressPackageStartupMessages(library(pkg, lib.loc = lib, character.only = TRUE))

# each run: the values and the stream after them, from one seed
run <- function(f) { set.seed(5); list(f(), .Random.seed) }
set.seed(1)
rows <- sample.int(200, 500, replace = TRUE) - 1L
counts <- matrix(as.integer(rgeom(60 * 20, 0.05) %% 400), 60, 20)
theta <- 9 * c(1, rbeta(19, 1, 5))
pairs <- list(
  "C: stirling_draws" = function(p) function() p$stirling_draws(3.5, rows, 200L),
  "C: stirling_table and table_draws" = function(p) function() p$table_draws(p$stirling_table(3.5, 200L), rows),
  "C: step_table and table_counts" = function(p) function() p$table_counts(p$step_table(9, 400L), counts, theta),
  "C++: stirling_table and mixed_draws" = function(p) function()
    list(p$stirling_table(3.5, 200L), p$mixed_draws(c(0.5, 2, 1, 0, 3), 0:4, 300L)),
  "C++: step_table and table_counts" = function(p) function() p$table_counts(p$step_table(9, 400L), counts, theta))
hosts <- list(C = c("stircall", "linkcall"), "C++" = c("stirrcpp", "linkrcpp"))
failed <- 0L
for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
  RNGkind(gen)
  for (what in names(pairs)) {
    pkgs <- hosts[[sub(":.*", "", what)]]
    runs <- lapply(pkgs, function(p) run(pairs[[what]](asNamespace(p))))
    same <- identical(runs[[1]], runs[[2]])
    cat(sprintf("%s, %s: %s %s\n", gen, what, paste(pkgs, collapse = " and "),
                if (same) "alike" else "DIFFER"))
    failed <- failed + !same
  }
}
quit(status = failed > 0)
