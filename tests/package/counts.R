# Rscript tests/package/counts.R LIB...: table_counts in C (stircall, from
# examples/native.c, whose law the R tests check) and in C++ (stirrcpp,
# drawing inside its export's RNGScope) give the same table counts and
# leave the same .Random.seed, under both of the benchmark's generators,
# and refuse the same inputs with the same messages, the stream alone.
lib <- commandArgs(TRUE)
for (pkg in c("stircall", "stirrcpp"))
  suppressPackageStartupMessages(library(pkg, lib.loc = lib, character.only = TRUE))
in_c <- stircall::table_counts
in_cpp <- stirrcpp::table_counts

theta0 <- 12
tab <- stircall::stirling_table(theta0, 600L)
stopifnot(identical(tab, stirrcpp::stirling_table(theta0, 600L)))
set.seed(1)
counts <- matrix(as.integer(rgeom(100 * 40, 0.05) %% 600), 100, 40)
theta <- theta0 * c(1, rbeta(39, 1, 5))

failed <- 0L
for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
  RNGkind(gen)
  set.seed(3); a <- in_c(tab, theta0, counts, theta); after_c <- .Random.seed
  set.seed(3); b <- in_cpp(tab, theta0, counts, theta); after_cpp <- .Random.seed
  same <- identical(a, b) && identical(after_c, after_cpp) && !identical(after_c, { set.seed(3); .Random.seed })
  cat(sprintf("%s: C and C++ table counts and .Random.seed %s\n", gen, if (same) "agree" else "DIFFER"))
  failed <- failed + !same
}

refused <- list(
  list(tab, theta0, counts, replace(theta, 2, 13)),
  list(tab, theta0, counts, replace(theta, 2, 0)),
  list(tab, theta0, counts, replace(theta, 2, 1e-307)),
  list(tab, theta0, counts, theta[-1]),
  list(tab, theta0, replace(counts, 5, 600L), theta),
  list(tab, theta0, replace(counts, 5, NA), theta),
  list(tab, theta0, counts + 0, theta),
  list(tab, 11, counts, theta),
  list(tab, Inf, counts, theta),
  list(tab[, -1], theta0, counts, theta),
  list(stircall::stirling_table(200, 3001L), 200, matrix(3000L), 1))
set.seed(4)
before <- .Random.seed
for (args in refused) {
  from_c <- tryCatch(do.call(in_c, args), error = conditionMessage)
  from_cpp <- tryCatch(do.call(in_cpp, args), error = conditionMessage)
  ok <- is.character(from_c) && identical(from_c, from_cpp) && identical(.Random.seed, before)
  cat(sprintf("refused alike: %s\n", if (ok) from_c else paste("NO:", from_c, "|", from_cpp)))
  failed <- failed + !ok
}
quit(status = failed > 0)
