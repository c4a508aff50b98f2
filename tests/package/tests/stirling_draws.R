library(Morlaven)
got <- stirling_draws(2, integer(), K = 4)$table
stopifnot(identical(got[4, ], c(0, 2/3, 2, 4/3)))
set.seed(3); a <- stirling_draws(1.5, rep(9L, 100))$sum
set.seed(3); b <- stirling_draws(1.5, rep(9L, 100))$sum
stopifnot(identical(a, b), a >= 100L, a <= 900L)
