library(stirrcpp)

# Rcpp's exports are in the .Call table and PSI_FUN in the .C table only,
# with its types; nothing else is reachable
dll <- getLoadedDLLs()[["stirrcpp"]]
routines <- getDLLRegisteredRoutines(dll)
stopifnot(identical(dll[["dynamicLookup"]], FALSE),
          identical(names(routines$.C), "PSI_FUN"),
          identical(routines$.C$PSI_FUN$numParameters, 7L),
          !"PSI_FUN" %in% names(routines$.Call),
          setequal(names(routines$.Call), c("_stirrcpp_stirling_table", "_stirrcpp_mixed_draws",
                                                 "_stirrcpp_step_table", "_stirrcpp_table_counts",
                                                 "_stirrcpp_step_cover", "_stirrcpp_step_check",
                                                 "_stirrcpp_one_by_one")),
          !is.loaded("sampleC", PACKAGE = "stirrcpp"))
psi <- function(theta) .C(stirrcpp:::PSI_FUN, theta, 0L, 0L, 0L, 1L, 0, 0L)
stopifnot(identical(tryCatch(psi(1L), error = conditionMessage),
                    "wrong type for argument 1 in call to PSI_FUN"),
          identical(psi(1)[[6]], 0))

# The table completed in C++ has the bits of the .C call's
K <- 200L; theta <- 3.5
seeded <- numeric(K * K); seeded[1] <- 1; seeded[K + 2] <- theta
by_c <- .C(stirrcpp:::PSI_FUN, theta, 0L, 0L, 0L, K, psi = seeded, 0L)$psi
stopifnot(identical(stirling_table(theta, K), matrix(by_c, K, K)))

# Under the rule, runif and sampleC share R's stream: the export's numbers
# are those of one runif sequence, every second one taken by a draw
weights <- c(1, 1, 1); values <- 0:2
set.seed(1); got <- mixed_draws(weights, values, 500); after <- .Random.seed
set.seed(1); u <- runif(1000)
picks <- findInterval(3 * u[c(FALSE, TRUE)], c(1, 2), left.open = TRUE)
stopifnot(identical(got$uniforms, u[c(TRUE, FALSE)]),
          identical(got$picks, values[picks + 1L]),
          identical(after, .Random.seed))

# What the exports would have to coerce is refused, with the stream alone
theta_msg <- "'theta' must be a single number"
K_msg <- "'K' must be a single whole number in 1..46340"
refused <- list(
  list(quote(stirling_table("2", 4)), theta_msg),
  list(quote(stirling_table(c(2, 3), 4)), theta_msg),
  list(quote(stirling_table(NULL, 4)), theta_msg),
  list(quote(stirling_table(factor(2), 4)), theta_msg),
  list(quote(stirling_table(2, 2.7)), K_msg),
  list(quote(stirling_table(2, c(3, 1000))), K_msg),
  list(quote(stirling_table(2, factor(3))), K_msg),
  list(quote(stirling_table(2, "5")), K_msg),
  list(quote(stirling_table(2, 46341)), K_msg),
  list(quote(mixed_draws(1:3, 0:2, 3)), "'weights' must be a double vector of length at least 1"),
  list(quote(mixed_draws(numeric(), integer(), 3)),
       "'weights' must be a double vector of length at least 1"),
  list(quote(mixed_draws(weights, c(0, 1, 2), 3)), "'values' must be an integer vector of length 3"),
  list(quote(mixed_draws(weights, factor(0:2), 3)), "'values' must be an integer vector of length 3"),
  list(quote(mixed_draws(weights, 0:3, 3)), "'values' must be an integer vector of length 3"),
  list(quote(mixed_draws(weights, values, 2.7)), "'n' must be a single whole number in 0..2147483647"),
  list(quote(mixed_draws(weights, values, -1)), "'n' must be a single whole number in 0..2147483647"),
  list(quote(mixed_draws(weights, values, "3")), "'n' must be a single whole number in 0..2147483647"))
for (case in refused) {
  set.seed(3); before <- .Random.seed
  got <- tryCatch({ eval(case[[1]]); "no error" }, error = conditionMessage)
  if (!identical(got, case[[2]]) || !identical(.Random.seed, before))
    stop(deparse(case[[1]]), " gave \"", got, "\", not \"", case[[2]], "\"",
         if (!identical(.Random.seed, before)) ", and moved the stream")
}
