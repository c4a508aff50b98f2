test_that("run_chains and task_streams refuse what they cannot run, before any job", {
  streams <- task_streams(1, 2)
  expect_length(task_streams(1, 0), 0)
  refused <- list(
    list(quote(task_streams(1, 2.5)), "'tasks' must be a single whole number from 0 up"),
    list(quote(run_chains(list(1, 2), chain)), "'streams' must be a list of R's generator states"),
    list(quote(run_chains(streams, chain, per_job = 0)), "'per_job' must be a single whole number from 1 up"),
    list(quote(run_chains(streams, chain, time_limit = -1)), "'time_limit' must be a single number of seconds"),
    list(quote(run_chains(streams, chain, previous = list(chains = list()))), "'previous' must be what run_chains() returned"),
    list(quote(run_chains(streams, 42)), "not a function"))
  for (r in refused)
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, label = deparse(r[[1]]))
})

test_that("run_chains keeps what finished, names what did not, and reruns only that", {
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- chains_here(streams)
  expect_length(unique(lapply(here, `[[`, "sums")), 6)
  none <- data.frame(element = integer(), reason = character())
  future::plan("sequential")
  set.seed(7)
  seed <- .Random.seed
  expect_identical(run_chains(streams, chain), list(chains = here, unfinished = none))
  expect_identical(.Random.seed, seed)
  skip_on_cran()
  future::plan("multisession", workers = 2)
  expect_identical(run_chains(streams, chain), list(chains = here, unfinished = none))
  expect_identical(run_chains(streams, chain, per_job = 4)$chains, here)
  expect_identical(.Random.seed, seed)
  # chains that fail in the workers: every element named, with why
  lost <- run_chains(streams, function() dyn.load(file.path(tempdir(), "no", "such.so")),
                     per_job = 4)
  expect_true(all(vapply(lost$chains, is.null, NA)))
  expect_identical(lost$unfinished$element, 1:6)
  expect_true(all(grepl("unable to load shared object", lost$unfinished$reason)))
  # a run that lost elements 2 and 5, completed by rerunning those alone
  partial <- list(chains = replace(here, c(2, 5), list(NULL)),
                  unfinished = data.frame(element = c(2L, 5L), reason = "lost"))
  expect_identical(run_chains(streams, chain, previous = partial)$chains, here)
  # arguments reach the chain
  expect_identical(run_chains(streams, chain, calls = 1L)$chains[[2]]$sums, here[[2]]$sums[1])
})

test_that("run_chains under one multisession plan: each fault costs element 4 alone, and the next call finishes every chain", {
  skip_on_cran()
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- chains_here(streams)
  none <- data.frame(element = integer(), reason = character())
  spin_dir <- withr::local_tempdir(pattern = "spin")
  spin <- fixture_library("spin", spin_dir)
  # the worker of element 4's job writes its pid and temporary folder here
  worker <- withr::local_tempfile(pattern = "worker")
  mark <- function() writeLines(c(Sys.getpid(), tempdir()), worker)
  environment(mark) <- list2env(list(worker = worker), parent = globalenv())
  faults <- list(
    interrupt = list(function() { tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(10) },
                     "the job was interrupted"),
    kill = list(function() { mark(); tools::pskill(Sys.getpid(), tools::SIGKILL) }, "."),
    error = list(function() stop("no table today"), "no table today"),
    hang = list(function() Sys.sleep(3600), "the job ran past its time limit of"),
    native = list(function() { mark(); dyn.load(spin); .C("spin", 600L) },
                  "the job ran past its time limit of [0-9]+ s; its worker was stopped"))
  for (f in names(faults))
    environment(faults[[f]][[1]]) <- list2env(list(mark = mark, spin = spin), parent = globalenv())
  # The workers start in the background, which leaves SIGINT ignored in
  # them, and R 4.5 keeps that ignore (4.2 does not): they start with it at
  # its default, so that the interrupt reaches the chain.  They make their
  # temporary folders in one of the test's, so that whatever one killed by
  # a fault left is removed with the test.
  tmp <- withr::local_tempdir(pattern = "workers")
  future::plan("multisession", workers = 2,
               rscript = c("env", "--default-signal=INT", paste0("TMPDIR=", tmp), "*"))
  # The time limit: ten times what a sound run of all six takes here now,
  # on fresh workers, so that no sound job meets it however loaded the
  # machine is, and half a minute at most, which a job of these chains
  # (milliseconds) never nears
  sound <- system.time(first <- run_chains(streams, chain))[["elapsed"]]
  expect_identical(first, list(chains = here, unfinished = none))
  limit <- ceiling(min(30, max(4, 10 * sound)))
  set.seed(42)
  seed <- .Random.seed
  for (name in names(faults)) {
    unlink(worker)
    got <- run_chains(streams, with_fault(streams, faults[[name]][[1]]), time_limit = limit)
    expect_identical(got$unfinished$element, 4L, label = name)
    expect_match(got$unfinished$reason, faults[[name]][[2]], fixed = name %in% c("error", "hang"),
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
    expect_identical(run_chains(streams, chain), list(chains = here, unfinished = none),
                     label = paste(name, "then none"))
  }
})

test_that("an interrupt of the caller returns the chains that finished, for previous = to complete", {
  skip_on_cran()
  withr::local_preserve_seed()
  withr::defer(future::plan("sequential"))
  streams <- task_streams(2026, 6)
  here <- chains_here(streams)
  worker <- withr::local_tempfile(pattern = "worker")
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
    expect_warning(got <- run_chains(streams, with_fault(streams, fault)),
                   "run_chains was interrupted", label = plan)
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
    expect_identical(run_chains(streams, chain, previous = got)$chains, here, label = plan)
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
  withCallingHandlers(run_chains(streams, with_fault(streams, function() stop("lost")), per_job = 2),
                      progression = function(p) if (p$type == "update") said <<- c(said, p$message))
  expect_identical(said, c("chains-1...2: collected", "chains-3...4: lost", "chains-5: collected"))
})
