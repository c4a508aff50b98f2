# Writes the fuzz target's seed corpus, one file per case, in the input
# layout described at the top of fuzz_sampling.cpp.  Rscript tests/fuzz/seeds.R
# Tables are in the layout of psi_draws() (samplers/R/draws.R), whose
# usual_seed() this uses: column m + 1 is row m, as the routine reads it.
source("samplers/R/draws.R")
out <- "tests/fuzz/corpus"
dir.create(out, showWarnings = FALSE)
seed <- function(name, ...) {
  con <- file(file.path(out, name), "wb")
  for (part in list(...)) {
    if (is.raw(part)) writeBin(part, con)
    else writeBin(part, con, size = if (is.integer(part)) 4 else 8, endian = "little")
  }
  close(con)
}
sample_c <- function(name, weights, u, v0 = 10L)
  seed(name, as.raw(0), length(weights), v0, u, as.double(weights))
psi_fun <- function(name, theta, K, rows, values, tab, sum = 0L, u = numeric(),
                    n = length(rows)) {
  picks <- unlist(lapply(rows, function(r) list(as.raw(0), as.integer(r))), recursive = FALSE)
  do.call(seed, c(list(name, as.raw(1), theta, as.integer(K), as.integer(n), as.integer(sum)),
                  picks, list(as.integer(values), as.double(tab), as.double(u))))
}

sample_c("draw-on-a-running-sum", c(0, 1, 2, 0), 1)
sample_c("negative-weight", c(-1, 3), 0.5)
sample_c("all-zero", c(0, 0, 0), 0.5)
psi_fun("four-draws", 2, 4, c(3, 2, 0, 1), c(10, 20, 30, 40), usual_seed(4, 2), 5L,
        c(0.5, 1, 0.3, 1.9))
psi_fun("overflow", 1, 3, c(2, 2), c(2147483600L, 2147483600L, 2147483600L),
        usual_seed(3, 1), 0L, c(0.5, 0.5))
psi_fun("row-out-of-range", 2, 4, c(0, 4), 1:4, usual_seed(4, 2))
psi_fun("no-draws", 0.7, 6, integer(), 1:6, usual_seed(6, 0.7))
sample_c("subnormal-total", c(0, 5e-324, 0, 5e-324), 0)
psi_fun("na-draw-count", 2, 4, integer(), 1:4, usual_seed(4, 2), n = NA_integer_)
