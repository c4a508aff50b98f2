library(stircall)

# The native table has the bits of the .C call's, and draws from it the .C
# call's sum and stream
K <- 300L; theta <- 2.5
tab <- stirling_table(theta, K)
stopifnot(identical(tab, stirling_draws(theta, integer(), K)$table))
set.seed(2); rows <- sample.int(K, 2000, replace = TRUE) - 1L
set.seed(7); by_c <- stirling_draws(theta, rows, K)$sum; after_c <- .Random.seed
set.seed(7); native <- table_draws(tab, rows); after_native <- .Random.seed
stopifnot(identical(native, as.double(by_c)), identical(after_native, after_c))

# Complete once, draw many: one table serves every iteration
set.seed(9)
many <- vapply(1:20, function(i) table_draws(tab, rows[1:50 + 50 * i]), 0)
set.seed(9)
once_each <- vapply(1:20, function(i) stirling_draws(theta, rows[1:50 + 50 * i], K)$sum, 0L)
stopifnot(identical(many, as.double(once_each)))

# A wrong row is refused before any draw
set.seed(3); before <- .Random.seed
refused <- tryCatch(table_draws(tab, c(1L, K)), error = conditionMessage)
stopifnot(identical(refused, "'rows' must lie in 0..299"), identical(.Random.seed, before))

# One object, the package's own: its routines and PSI_FUN are registered,
# PSI_FUN as a .C routine with its types, nothing else is reachable
dll <- getLoadedDLLs()[["stircall"]]
routines <- getDLLRegisteredRoutines(dll)
stopifnot(identical(dll[["dynamicLookup"]], FALSE),
          identical(names(routines$.C), "PSI_FUN"),
          identical(sort(names(routines$.Call)), c("stirling_table", "table_draws")),
          !is.loaded("sampleC", PACKAGE = "stircall"),
          is.null(getLoadedDLLs()[["Morlaven"]]))
psi <- function(theta) .C(stircall:::C_PSI_FUN, theta, 0L, 0L, 0L, 1L, 0, 0L)
stopifnot(identical(tryCatch(psi(1L), error = conditionMessage),
                    "wrong type for argument 1 in call to PSI_FUN"),
          identical(tryCatch(.C(stircall:::C_PSI_FUN, 1), error = conditionMessage),
                    "Incorrect number of arguments (1), expecting 7 for 'PSI_FUN'"))
