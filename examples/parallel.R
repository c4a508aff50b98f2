# Many chains, many processes: the library keeps no state and draws only
# from R's own generator, so R's parallel package is how a host scales out.
# Each task owns an L'Ecuyer-CMRG stream, made from one seed by
# parallel::nextRNGStream, so its results depend on the seed and the task
# alone: not on the number of workers, nor on which worker runs it, nor on
# whether the workers are forked (mclapply) or separate R processes on this
# or other machines (a socket cluster).
#
# Run from the top of the tree after building Morlaven.so (make):
#   Rscript examples/parallel.R

library(parallel)

# one stream per task, all from one seed
task_streams <- function(seed, tasks) {
  old <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(old[1]))
  set.seed(seed)
  s <- .Random.seed
  lapply(seq_len(tasks), function(i) { if (i > 1) s <<- nextRNGStream(s); s })
}

# A chain's few PSI_FUN calls, drawn from its own stream.  `so` is the
# library's path, for workers that have not loaded it; a host package's
# workers load it with the package instead.
chain <- function(stream, so, K = 60L, theta = 1.5, calls = 3L) {
  if (!is.loaded("PSI_FUN", PACKAGE = "Morlaven"))
    dyn.load(so)
  assign(".Random.seed", stream, envir = globalenv())
  tab <- matrix(0, K, K); tab[1, 1] <- 1; tab[2, 2] <- theta
  sums <- vapply(seq_len(calls), function(call) {
    rows <- sample.int(K, 200L, replace = TRUE) - 1L
    .C("PSI_FUN", theta, rows, length(rows), 0:(K - 1L), K, as.double(t(tab)), 0L,
       PACKAGE = "Morlaven")[[7]]
  }, 0L)
  list(sums = sums, seed = get(".Random.seed", envir = globalenv()))
}

if (sys.nframe() == 0L) {
  so <- normalizePath("Morlaven.so")
  dyn.load(so)
  streams <- task_streams(2026, 8)
  here <- lapply(streams, chain, so = so)
  forked <- mclapply(streams, chain, so = so, mc.cores = 2)
  cl <- makePSOCKcluster(2)
  sockets <- parLapply(cl, streams, chain, so = so)
  stopCluster(cl)
  cat("sums of drawn values, task by task:\n")
  print(t(vapply(here, `[[`, integer(3), "sums")))
  cat("forked workers give the same:", identical(forked, here), "\n")
  cat("a socket cluster gives the same:", identical(sockets, here), "\n")
}
