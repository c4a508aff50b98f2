source("../../examples/parallel.R", local = TRUE)

test_that("seeded tasks give the same results here, forked and in other R processes", {
  withr::local_preserve_seed()
  so <- getLoadedDLLs()[["Morlaven"]][["path"]]
  environment(chain) <- globalenv()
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
