# Rscript tests/matrix/check.R label::path/Morlaven.so ...
# Loads each build in turn and holds its table, its sum and the stream it
# leaves against one reference computed by R's own arithmetic.  A build that
# fused a multiply and an add, or whose result depends on its flags, differs
# in the table's bits.
source("tests/check.R")
builds <- commandArgs(trailingOnly = TRUE)
labels <- sub("::.*", "", builds)
paths <- sub("^.*::", "", builds)

paths <- normalizePath(paths)
Sys.setenv(MORLAVEN_SO = paths[1])
for (helper in c("helper-morlaven.R", "helper-reference.R"))
  source(file.path("tests/testthat", helper), chdir = TRUE)
dyn.unload(paths[1])

K <- 200; theta <- 0.7
tab <- usual_seed(K, theta)
set.seed(17)
rows <- sample.int(K, 300, replace = TRUE) - 1L
set.seed(18)
ref <- psi_fun_ref(theta, rows, 0:(K - 1), tab)
ref_seed <- r_seed()

# NA and NaN in the input: which of the two an entry becomes is the
# compiler's choice of operand order (as in R's own arithmetic), so only
# is.na() and the bits of every other entry are held to R's.
na_tab <- na_nan_seed()
na_ref <- complete_ref(2, na_tab)

for (i in seq_along(paths)) {
  dyn.load(paths[i])
  set.seed(18)
  got <- psi_fun(theta, rows, 0:(K - 1), tab)
  na_got <- psi_fun(2, integer(), 0:39, na_tab, NAOK = TRUE)$table
  dyn.unload(paths[i])
  wrong <- sum(got$table != ref$table | xor(is.na(got$table), is.na(ref$table)))
  ok <- identical(got, ref) && identical(r_seed(), ref_seed)
  cat(sprintf("%s: %d of %d entries differ, sum %d (expected %d), stream %s\n",
              labels[i], wrong, K * K, got$sum, ref$sum,
              if (identical(r_seed(), ref_seed)) "as R's" else "differs"))
  check(sprintf("%s, result", labels[i]), ok)
  na_ok <- identical(is.na(na_got), is.na(na_ref)) &&
    identical(na_got[!is.na(na_got)], na_ref[!is.na(na_ref)])
  cat(sprintf("%s: with NA and NaN input, %d entries NA where R has NaN or the reverse\n",
              labels[i], sum(is.nan(na_got) != is.nan(na_ref))))
  check(sprintf("%s, NA and NaN input", labels[i]), na_ok)
}
