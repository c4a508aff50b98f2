library(stirdraw)
got <- stirling_draws(2, integer(), K = 4)$table
stopifnot(identical(got[, 4], c(0, 2/3, 2, 4/3)))
set.seed(3); a <- stirling_draws(1.5, rep(9L, 100))$sum
set.seed(3); b <- stirling_draws(1.5, rep(9L, 100))$sum
stopifnot(identical(a, b), a >= 100L, a <= 900L)

# R_init_Morlaven ran: the routine is registered with its seven arguments,
# nothing unregistered is reachable and lookup by name is off
dll <- getLoadedDLLs()[["Morlaven"]]
stopifnot(identical(dll[["dynamicLookup"]], FALSE),
          identical(names(getDLLRegisteredRoutines(dll)$.C), "PSI_FUN"),
          !is.loaded("sampleC", PACKAGE = "Morlaven"))
refused <- tryCatch(.C(stirdraw:::C_PSI_FUN, 1), error = conditionMessage)
stopifnot(identical(refused, "Incorrect number of arguments (1), expecting 7 for 'PSI_FUN'"))
