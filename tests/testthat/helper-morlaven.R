# The library under test, called as a host calls it, on tables in the
# layout of helper-reference.R.

if (!is.loaded("PSI_FUN", PACKAGE = "Morlaven"))
  dyn.load(Sys.getenv("MORLAVEN_SO", "../../Morlaven.so"))

psi_fun <- function(theta, rows, values, tab, sum = 0L, n = length(rows),
                    K = nrow(tab), NAOK = FALSE) {
  r <- .C("PSI_FUN", as.double(theta), as.integer(rows), as.integer(n),
          as.integer(values), as.integer(K), as.double(tab),
          as.integer(sum), NAOK = NAOK, PACKAGE = "Morlaven")
  list(table = matrix(r[[6]], nrow(tab), ncol(tab)), sum = r[[7]])
}

# The usual seed with row 1 a mix of NA, NaN and numbers, K = 40
na_nan_seed <- function() {
  set.seed(19)
  tab <- usual_seed(40, 2)
  tab[, 2] <- sample(c(NA, NaN, 1, 0.5), 40, replace = TRUE)
  tab
}
