# Chains through future.batchtools on the Slurm cluster that
# tests/suites/slurm starts (SLURM_CONF names it): the same chains, from the
# same streams, in sequence, in two R sessions, as one job each, four to a
# job, and one element again on its own; every result and final
# .Random.seed identical, and every Slurm result from a job of its own
# chunk.  Prints one "== label: N passed, N failed" line per check.
so <- Sys.getenv("MORLAVEN_SO")
jobs <- Sys.getenv("MORLAVEN_JOBS")
stopifnot(nzchar(so), nzchar(jobs), nzchar(Sys.getenv("SLURM_CONF")))
source("examples/parallel.R")
template <- normalizePath("examples/slurm.tmpl")
# batchtools keeps each job's files in future's cache path, which every
# node must see; here, the suite's scratch directory
dir.create(jobs)
options(future.cache.path = jobs)
dyn.load(so)

check <- function(label, ok, why = NULL) {
  ok <- isTRUE(ok)
  if (!ok && !is.null(why)) cat("slurm:", label, ":", why, "\n")
  cat(sprintf("== slurm: %s: %d passed, %d failed\n", label, ok, !ok))
}
# the value of expr, printing how long it took
timed <- function(what, expr) {
  t <- system.time(value <- expr)[["elapsed"]]
  cat(sprintf("slurm: %s: %.2f s\n", what, t))
  value
}
# each element's chain, and the Slurm job it ran in, per_job chains to a job
located_chains <- function(streams, per_job) {
  got <- future.apply::future_lapply(seq_along(streams), function(i)
    list(chain = chain(NULL, so), job = Sys.getenv("SLURM_JOB_ID")),
    future.seed = streams, future.chunk.size = per_job)
  list(chains = lapply(got, `[[`, "chain"), ids = vapply(got, `[[`, "", "job"))
}

streams <- task_streams(2026, 8)
here <- lapply(streams, chain, so = so)
future::plan("sequential")
in_sequence <- timed("8 chains in sequence", future_chains(streams, 8, so))
future::plan("multisession", workers = 2)
in_sessions <- future_chains(streams, 8, so)
check("future_lapply in sequence and in two R sessions gives what the streams give in this process",
      identical(in_sequence, here) && identical(in_sessions, here))

future::plan(future.batchtools::batchtools_slurm, template = template,
             resources = list(walltime = 600, memory = 500, ncpus = 1))
one_each <- timed("8 chains as 8 jobs", located_chains(streams, 1))
ids <- one_each$ids
check("8 chains as 8 Slurm jobs give the same results and final .Random.seed",
      identical(one_each$chains, in_sequence))
known <- vapply(ids, function(id) nzchar(id) && any(grepl(
  paste0("JobId=", id, " "), system2("scontrol", c("show", "job", id), stdout = TRUE,
                                     stderr = FALSE), fixed = TRUE)), NA)
check("each chain ran in a Slurm job of its own, which the controller knows",
      length(unique(ids)) == 8 && all(known),
      paste("jobs:", paste(ids, collapse = " ")))

four_each <- timed("8 chains four to a job", located_chains(streams, 4))
ids <- four_each$ids
check("8 chains four to a job give the same results, from two jobs",
      identical(four_each$chains, in_sequence) && all(nzchar(ids)) &&
        length(unique(ids[1:4])) == 1 && length(unique(ids[5:8])) == 1 &&
        ids[1] != ids[5],
      paste("jobs:", paste(ids, collapse = " ")))

again <- timed("element 5 again, alone", future_chains(streams[5], 1, so))
check("element 5 submitted again alone gives what it gave among the 8",
      identical(again[[1]], in_sequence[[5]]))
future::plan("sequential")
