library(stirrcpp)

# Rcpp's exports are in the .Call table and PSI_FUN in the .C table only,
# with its types; nothing else is reachable
dll <- getLoadedDLLs()[["stirrcpp"]]
routines <- getDLLRegisteredRoutines(dll)
stopifnot(identical(dll[["dynamicLookup"]], FALSE),
          identical(names(routines$.C), "PSI_FUN"),
          identical(routines$.C$PSI_FUN$numParameters, 7L),
          !"PSI_FUN" %in% names(routines$.Call),
          setequal(names(routines$.Call), c("_stirrcpp_stirling_table", "_stirrcpp_mixed_draws")),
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
