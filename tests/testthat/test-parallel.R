# With no cluster here, parallelly must not ask scontrol to expand a node
# list: without a slurm.conf the probe fails, and the failure is a warning.
# Two workers are what the tests need, on a machine of one CPU too, where
# parallelly would warn of them.
options(parallelly.slurm_expand_nodelist.manual = TRUE,
        parallelly.maxWorkers.localhost = c(Inf, Inf))

so <- getLoadedDLLs()[["Morlaven"]][["path"]]

# one L'Ecuyer-CMRG stream per task, all from one seed
task_streams <- function(seed, tasks) {
  old <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(old[1]))
  set.seed(seed)
  Reduce(function(s, i) parallel::nextRNGStream(s), seq_len(tasks - 1), .Random.seed,
         accumulate = TRUE)
}

# A chain's few PSI_FUN calls, drawn from its own stream, or with no stream
# given from the one its worker has; `so` is the library, for workers that
# have not loaded it
chain <- function(stream, so, K = 60L, theta = 1.5, calls = 3L) {
  if (!is.loaded("PSI_FUN", PACKAGE = "Morlaven"))
    dyn.load(so)
  if (!is.null(stream))
    assign(".Random.seed", stream, envir = globalenv())
  psi <- numeric(K * K); psi[1] <- 1; psi[K + 2] <- theta
  sums <- vapply(seq_len(calls), function(call) {
    rows <- sample.int(K, 200L, replace = TRUE) - 1L
    .C("PSI_FUN", theta, rows, length(rows), 0:(K - 1L), K, psi, 0L,
       PACKAGE = "Morlaven")[[7]]
  }, 0L)
  list(sums = sums, seed = get(".Random.seed", envir = globalenv()))
}
environment(chain) <- globalenv()

future_chains <- function(seed, tasks, so)
  future.apply::future_lapply(seq_len(tasks), function(i) chain(NULL, so),
                              future.seed = seed)

test_that("seeded tasks give the same results here, forked and in other R processes", {
  withr::local_preserve_seed()
  streams <- task_streams(2026, 8)
  here <- lapply(streams, chain, so = so)
  expect_length(unique(lapply(here, `[[`, "sums")), 8)
  forked <- parallel::mclapply(streams, chain, so = so, mc.cores = 2)
  expect_identical(forked, here)
  cl <- parallel::makePSOCKcluster(2)
  withr::defer(parallel::stopCluster(cl))
  sockets <- parallel::parLapply(cl, streams, chain, so = so)
  expect_identical(sockets, here)
  # a worker's stream is its task's, whatever else ran on it before
  expect_identical(parallel::parLapply(cl, rev(streams), chain, so = so), rev(here))
})

test_that("future_lapply with a seed gives the same under every plan", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  plans <- list(sequential = list("sequential"), multicore = list("multicore", workers = 2),
                multisession = list("multisession", workers = 2))
  got <- lapply(plans, function(p) {
    do.call(future::plan, p)
    future_chains(2026L, 8, so)
  })
  expect_length(unique(lapply(got$sequential, `[[`, "sums")), 8)
  expect_identical(got$multicore, got$sequential)
  expect_identical(got$multisession, got$sequential)
  # the seed given decides, not the session's stream before the call
  set.seed(99)
  expect_identical(future_chains(2026L, 8, so), got$sequential)
})

test_that("a forked child's warnings reach the caller returned with its value, or through future", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  overflow <- function(i)
    .C("PSI_FUN", 1, c(0L, 0L), 2L, rep(.Machine$integer.max, 2), 2L, c(1, 0, 0, 1), 0L,
       PACKAGE = "Morlaven")[[7]]
  # mclapply drops them
  expect_silent(lost <- parallel::mclapply(1:2, overflow, mc.cores = 2))
  expect_identical(lost, list(NA_integer_, NA_integer_))
  # a child keeps them by returning them beside its value
  kept <- parallel::mclapply(1:2, function(i) {
    warnings <- character()
    value <- withCallingHandlers(overflow(i), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    list(value = value, warnings = warnings)
  }, mc.cores = 2)
  for (k in kept)
    expect_identical(k, list(value = NA_integer_, warnings = "NAs produced by integer overflow"))
  future::plan("multicore", workers = 2)
  relayed <- character()
  withCallingHandlers(future.apply::future_lapply(1:2, overflow, future.seed = 1L),
                      warning = function(w) {
                        relayed <<- c(relayed, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_identical(relayed, rep("NAs produced by integer overflow", 2))
})
