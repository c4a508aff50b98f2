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
