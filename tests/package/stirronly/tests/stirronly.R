library(stirronly)
# the step kept across calls, and the same draws from a fresh one
held <- new.env()
counts <- matrix(c(3L, 9L, 0L, 20L), 2)
set.seed(1)
a <- tables_step(held, counts, 4, c(0.5, 0.25))
stopifnot(identical(ls(held), "step"), is.double(held$step), all(a <= counts),
          all(a[counts > 0] >= 1))
set.seed(1)
stopifnot(identical(tables_step(new.env(), counts, 4, c(0.5, 0.25)), a))
# PSI_FUN's sum through .C: row 4 of the usual seed puts all its weight on
# 1 to 4 tables, so ten draws sum to 10..40
set.seed(2)
s <- psi_sum(2, rep(4L, 10), 5L)
stopifnot(s >= 10, s <= 40)
