# With no cluster here, parallelly must not ask scontrol to expand a node
# list: without a slurm.conf the probe fails, and the failure is a warning.
# Two workers are what the tests need, on a machine of one CPU too, where
# parallelly would warn of them.
options(parallelly.slurm_expand_nodelist.manual = TRUE,
        parallelly.maxWorkers.localhost = c(Inf, Inf))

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

# run_chains with element 4's chain made to fail one way, as chain() is
# found where run_chains looks it up; the faulty chain runs in the workers
with_fault <- function(streams, fault) {
  faulty <- function(stream, so) {
    if (identical(stream, streams[[4]])) fault() else sound(stream, so)
  }
  environment(faulty) <- list2env(list(streams = streams, fault = fault, sound = chain),
                                  parent = globalenv())
  env <- new.env(parent = environment(run_chains))
  env$chain <- faulty
  run <- run_chains
  environment(run) <- env
  run
}

# whether process pid still runs 10 s on (a killed process takes a moment
# to end, longer on a busy machine), a zombie not counted
alive <- function(pid) {
  path <- sprintf("/proc/%d/stat", pid)
  runs <- function() {
    stat <- if (file.exists(path)) tryCatch(readLines(path, warn = FALSE), error = function(e) "") else ""
    nzchar(stat[1]) && !grepl("^[0-9]+ \\(.*\\) [ZX] ", stat[1])
  }
  for (i in 1:100) if (runs()) Sys.sleep(0.1) else return(FALSE)
  TRUE
}

test_that("run_chains under one multisession plan: each fault costs element 4 alone, and the next call finishes every chain", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- lapply(streams, chain, so = so)
  none <- data.frame(element = integer(), reason = character())
  spin_dir <- tempfile("spin")
  dir.create(spin_dir)
  withr::defer(unlink(spin_dir, recursive = TRUE))
  spin <- fixture_library("spin", spin_dir)
  # the worker of element 4's job writes its pid here
  worker <- tempfile("worker")
  withr::defer(unlink(worker))
  mark <- function() writeLines(c(Sys.getpid(), tempdir()), worker)
  environment(mark) <- list2env(list(worker = worker), parent = globalenv())
  faults <- list(
    interrupt = list(function() { tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(10) },
                     "the job was interrupted"),
    kill = list(function() { mark(); tools::pskill(Sys.getpid(), tools::SIGKILL) }, "."),
    error = list(function() stop("no table today"), "no table today"),
    null = list(function() NULL, "the chain returned NULL, not list(sums, seed)"),
    shape = list(function() list(sums = 1:3), "the chain returned a list of length 1"),
    hang = list(function() Sys.sleep(3600), "the job ran past its time limit of"),
    native = list(function() { mark(); dyn.load(spin); .C("spin", 600L) },
                  "the job ran past its time limit of [0-9]+ s; its worker was stopped"))
  for (f in names(faults))
    environment(faults[[f]][[1]]) <- list2env(list(mark = mark, spin = spin), parent = globalenv())
  # The workers start in the background, which leaves SIGINT ignored in
  # them, and R 4.5 keeps that ignore (4.2 does not): they start with it at
  # its default, so that the interrupt reaches the chain.  The plan is set
  # once for all the faults.
  # The workers make their temporary folders here, so that whatever one
  # killed by a fault left is removed with the test.
  tmp <- tempfile("workers")
  dir.create(tmp)
  withr::defer(unlink(tmp, recursive = TRUE))
  future::plan("multisession", workers = 2,
               rscript = c("env", "--default-signal=INT", paste0("TMPDIR=", tmp), "*"))
  # The time limit: ten times what a sound run of all six takes here now,
  # on fresh workers, so that no sound job meets it however loaded the
  # machine is, and half a minute at most, which a job of these chains
  # (milliseconds) never nears
  sound <- system.time(first <- run_chains(streams, so))[["elapsed"]]
  expect_identical(first, list(chains = here, unfinished = none))
  limit <- ceiling(min(30, max(4, 10 * sound)))
  set.seed(42)
  seed <- .Random.seed
  for (name in names(faults)) {
    unlink(worker)
    got <- with_fault(streams, faults[[name]][[1]])(streams, so, time_limit = limit)
    expect_identical(got$unfinished$element, 4L, label = name)
    expect_match(got$unfinished$reason, faults[[name]][[2]], fixed = name %in% names(faults)[3:6],
                 label = name)
    expect_identical(got$chains[-4], here[-4], label = name)
    expect_null(got$chains[[4]], label = name)
    expect_identical(.Random.seed, seed, label = name)
    if (file.exists(worker)) {
      expect_false(alive(as.integer(readLines(worker)[1])), label = paste(name, "worker"))
      # the worker run_chains stopped, or that died, leaves no temporary folder
      expect_false(dir.exists(readLines(worker)[2]), label = paste(name, "worker's folder"))
    }
    # the next call, on the plan as it stands, finishes every chain
    expect_identical(run_chains(streams, so), list(chains = here, unfinished = none),
                     label = paste(name, "then none"))
  }
})

test_that("an interrupt of the caller returns the chains that finished, for previous = to complete", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- lapply(streams, chain, so = so)
  worker <- tempfile("worker")
  withr::defer(unlink(worker))
  caller <- Sys.getpid()
  # element 4's chain interrupts the caller once the others are done
  fault <- function() {
    writeLines(as.character(Sys.getpid()), worker)
    Sys.sleep(if (Sys.getpid() == caller) 0 else 1)
    tools::pskill(caller, tools::SIGINT)
    Sys.sleep(30)
  }
  environment(fault) <- list2env(list(worker = worker, caller = caller), parent = globalenv())
  for (plan in c("multisession", "sequential")) {
    if (plan == "multisession")
      future::plan(plan, workers = 2, rscript = c("env", "--default-signal=INT", "*"))
    else
      future::plan(plan)
    expect_warning(got <- with_fault(streams, fault)(streams, so), "run_chains was interrupted",
                   label = plan)
    # in sequence 1 to 3 have run; beside it, what the other worker finished
    finished <- which(!vapply(got$chains, is.null, NA))
    if (plan == "sequential")
      expect_identical(finished, 1:3)
    expect_identical(got$chains[finished], here[finished], label = plan)
    expect_identical(got$unfinished$element, setdiff(1:6, finished), label = plan)
    expect_true(4L %in% got$unfinished$element, label = plan)
    expect_match(got$unfinished$reason[got$unfinished$element == 4L],
                 "the call was interrupted while the job ran", label = plan)
    expect_match(got$unfinished$reason, "^the call was interrupted", label = plan)
    pid <- as.integer(readLines(worker))
    if (pid != caller)
      expect_false(alive(pid), label = paste(plan, "worker"))
    expect_identical(run_chains(streams, so, previous = got)$chains, here, label = plan)
  }
})

test_that("run_chains reports each job collected through progressr", {
  withr::defer(future::plan("sequential"))
  future::plan("sequential")
  # progressr reports only where it is enabled, as it is by default in an
  # interactive session
  withr::local_options(progressr.enable = TRUE)
  streams <- task_streams(2026, 5)
  said <- character()
  withCallingHandlers(with_fault(streams, function() stop("lost"))(streams, so, per_job = 2),
                      progression = function(p) if (p$type == "update") said <<- c(said, p$message))
  expect_identical(said, c("chains-1...2: collected", "chains-3...4: lost", "chains-5: collected"))
})
