# With no cluster here, parallelly must not ask scontrol to expand a node
# list: without a slurm.conf the probe fails, and the failure is a warning.
options(parallelly.slurm_expand_nodelist.manual = TRUE)

source("../../examples/parallel.R", local = TRUE)
so <- getLoadedDLLs()[["Morlaven"]][["path"]]
environment(chain) <- globalenv()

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
  # mclapply drops them, which is why with_warnings is there
  expect_silent(lost <- parallel::mclapply(1:2, overflow, mc.cores = 2))
  expect_identical(lost, list(NA_integer_, NA_integer_))
  kept <- parallel::mclapply(1:2, function(i) with_warnings(overflow(i)), mc.cores = 2)
  for (k in kept) {
    expect_identical(k$value, NA_integer_)
    expect_identical(vapply(k$warnings, conditionMessage, ""), "NAs produced by integer overflow")
  }
  future::plan("multicore", workers = 2)
  relayed <- character()
  withCallingHandlers(future.apply::future_lapply(1:2, overflow, future.seed = 1L),
                      warning = function(w) {
                        relayed <<- c(relayed, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_identical(relayed, rep("NAs produced by integer overflow", 2))
})

test_that("run_chains keeps what finished, names what did not, and reruns only that", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- lapply(streams, chain, so = so)
  future::plan("multisession", workers = 2)
  expect_identical(run_chains(streams, so), list(chains = here, unfinished = data.frame(
    element = integer(), reason = character())))
  expect_identical(run_chains(streams, so, per_job = 4)$chains, here)
  # fresh workers that cannot load the library: every element named, with why
  future::plan("sequential")
  future::plan("multisession", workers = 2)
  lost <- run_chains(streams, file.path(tempdir(), "no", "Morlaven.so"), per_job = 4)
  expect_true(all(vapply(lost$chains, is.null, NA)))
  expect_identical(lost$unfinished$element, 1:6)
  expect_true(all(grepl("unable to load shared object", lost$unfinished$reason)))
  # a run that lost elements 2 and 5, completed by rerunning those alone
  partial <- list(chains = replace(here, c(2, 5), list(NULL)),
                  unfinished = data.frame(element = c(2L, 5L), reason = "lost"))
  expect_identical(run_chains(streams, so, previous = partial)$chains, here)
})
