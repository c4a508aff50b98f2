# Rscript tests/package/ronly.R LIB...: the R-only host's table step
# (stirronly, through MorlavenSamplers, its step held in an environment)
# draws what a linked C host draws one count at a time with
# morlaven_count_held (linkcall's one_by_one) on the same step and seed:
# the same counts and .Random.seed, iteration by iteration of a chain whose
# concentration and counts climb, under both generators.  LIB... are the
# libraries that hold stirronly, linkcall and their dependencies.
.libPaths(c(commandArgs(TRUE), .libPaths()))
library(stirronly)
library(linkcall)
ok <- TRUE
for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
  RNGkind(gen)
  held <- new.env()
  step <- NULL
  for (i in 1:25) {
    set.seed(i)
    counts <- matrix(rpois(40, 4 * i), 5)
    beta <- runif(8)
    alpha0 <- 1.3^i
    set.seed(1000 + i)
    by_r <- tables_step(held, counts, alpha0, beta)
    seed_r <- .Random.seed
    set.seed(1000 + i)
    by_c <- one_by_one(step, counts, alpha0 * beta)
    step <- attr(by_c, "step")
    attr(by_c, "step") <- NULL
    same <- identical(by_r, by_c) && identical(.Random.seed, seed_r) &&
      identical(held$step, step)
    if (!same) {
      cat(sprintf("%s, iteration %d: the R-only host's draws differ\n", gen, i))
      ok <- FALSE
    }
  }
}
cat("R-only host against morlaven_count_held:", if (ok) "the same" else "different", "\n")
quit(status = !ok)
