# Chains through future.batchtools on the Slurm cluster that
# tests/suites/slurm starts (SLURM_CONF names it): the same chains, from the
# same streams, in sequence, in two R sessions, as one job each, four to a
# job, and one element again on its own; every result and final
# .Random.seed identical, and every Slurm result from a job of its own
# chunk.  Then run_chains() with one job cancelled while pending and one
# while running: the other chains kept, the two named with Slurm's state,
# their rerun completing the uninterrupted result; and docs/parallel.md's
# recipe, run as the block it prints.  Each check is a line of the suite's
# report (tests/check.R).
jobs <- Sys.getenv("MORLAVEN_JOBS")
stopifnot(nzchar(jobs), nzchar(Sys.getenv("SLURM_CONF")))
# batchtools lists the jobs of squeue --user=$USER, which is no one where
# USER is unset (as under cron and in many containers): every job that runs
# for more than a few polls would then be taken for lost.  The recipe sets
# it so; so does this, for the checks before it.
if (!nzchar(Sys.getenv("USER"))) Sys.setenv(USER = Sys.info()[["user"]])
# the packages, from the library R_LIBS names, which the jobs inherit
library(MorlavenSamplers)
template <- normalizePath("examples/slurm.tmpl")
# batchtools keeps each job's files in future's cache path, which every
# node must see; here, the suite's scratch directory
dir.create(jobs)
options(future.cache.path = jobs)

# The chain of docs/parallel.md's recipe, its block read from the page;
# with the final .Random.seed beside its value, which the checks compare
page <- readLines("docs/parallel.md")
from <- grep("^```r$", page)
from <- from[from > grep("^## On a Slurm cluster", page)][1]
block <- page[(from + 1):(which(page == "```" & seq_along(page) > from)[1] - 1)]
recipe_chain <- Filter(function(e) is.call(e) && identical(e[[2]], as.name("chain")),
                       as.list(parse(text = block)))[[1]]
page_chain <- eval(recipe_chain[[3]], globalenv())
chain <- function() list(value = page_chain(), seed = get(".Random.seed", envir = globalenv()))
environment(chain) <- list2env(list(page_chain = page_chain), parent = globalenv())
seeded <- function(stream) {
  assign(".Random.seed", stream, envir = globalenv())
  chain()
}
# each stream's chain by future_lapply, per_job to a future
future_chains <- function(streams, per_job = 1L)
  future.apply::future_lapply(seq_along(streams), function(i) chain(), future.seed = streams,
                              future.chunk.size = per_job)

source("tests/check.R")
# Jobs through TEMPLATE.  The jobs' files are on this machine's own disk,
# so batchtools need not wait the 65 s it gives a shared file system to
# show a log (of a job cancelled before it started, which has none), nor
# poll Slurm only every second.
# future's plan() warns of both as unknown to it, which they are: they are
# future.batchtools', which hands them to batchtools.
slurm_plan <- function(template)
  withCallingHandlers(
    future::plan(future.batchtools::batchtools_slurm, template = template,
                 fs.latency = 2, scheduler.latency = 0.2,
                 resources = list(walltime = 600, memory = 500, ncpus = 1)),
    warning = function(w)
      if (grepl("unknown future arguments: .fs.latency., .scheduler.latency.", conditionMessage(w)))
        invokeRestart("muffleWarning"))
# the value of expr, printing how long it took
timed <- function(what, expr) {
  t <- system.time(value <- expr)[["elapsed"]]
  cat(sprintf("slurm: %s: %.2f s\n", what, t))
  value
}
# each element's chain, and the Slurm job it ran in, per_job chains to a job
located_chains <- function(streams, per_job) {
  got <- future.apply::future_lapply(seq_along(streams), function(i)
    list(chain = chain(), job = Sys.getenv("SLURM_JOB_ID")),
    future.seed = streams, future.chunk.size = per_job)
  list(chains = lapply(got, `[[`, "chain"), ids = vapply(got, `[[`, "", "job"))
}

streams <- task_streams(2026, 8)
here <- lapply(streams, seeded)
future::plan("sequential")
in_sequence <- timed("8 chains in sequence", future_chains(streams))
future::plan("multisession", workers = 2)
in_sessions <- future_chains(streams)
check("future_lapply in sequence and in two R sessions gives what the streams give in this process",
      identical(in_sequence, here) && identical(in_sessions, here))

slurm_plan(template)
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

again <- timed("element 5 again, alone", future_chains(streams[5]))
check("element 5 submitted again alone gives what it gave among the 8",
      identical(again[[1]], in_sequence[[5]]))

# Element 5's job cancelled while it waits behind a job that holds all of
# the node's memory, and element 3's while it runs: the template is held,
# for element 3's job alone, in a shell sleep before R starts.  batchtools
# waits fs.latency seconds, 65, for the log of the job that never started.
held <- file.path(jobs, "held.tmpl")
writeLines(sub("^Rscript -e",
               "<%= if (identical(job.name, \"chains-3\")) \"sleep 300\" %>\nRscript -e",
               readLines(template)), held)
blocker <- system2("sbatch", c("--parsable", "--mem=2000", "-o", "/dev/null",
                               "--wrap", shQuote("sleep 300")), stdout = TRUE)
canceller <- file.path(jobs, "cancel.sh")
cancelled <- file.path(jobs, "cancelled.txt")
# each wait bounded, so that nothing is left polling if a step never comes
writeLines(c(
  "job() { squeue -h -n \"$1\" -o '%i %T'; }",
  "within() { for _ in $(seq 600); do eval \"$1\" && return 0; sleep 0.2; done; return 1; }",
  sprintf("within '[ \"$(squeue -h -j %s -o %%T)\" = RUNNING ]' || exit 1", blocker),
  "within '[ -n \"$(job chains-5)\" ] && [ -n \"$(job chains-8)\" ]' || exit 1",
  sprintf("set -- $(job chains-5); echo \"5 $2\" >%s; scancel \"$1\"", cancelled),
  sprintf("scancel %s", blocker),
  "within '[ \"$(squeue -h -n chains-3 -o %T)\" = RUNNING ]' || exit 1",
  sprintf("set -- $(job chains-3); echo \"3 $2\" >>%s; scancel \"$1\"", cancelled)), canceller)
system2("bash", canceller, wait = FALSE, stdout = FALSE, stderr = FALSE)
slurm_plan(held)
lost <- timed("8 chains as 8 jobs, two cancelled", run_chains(streams, chain))
when <- if (file.exists(cancelled)) readLines(cancelled) else "the canceller did not run"
cat("slurm: when cancelled:", when, "\n")
print(lost$unfinished)
check("a job cancelled while pending and one cancelled while running lose their own chains alone",
      identical(when, c("5 PENDING", "3 RUNNING")) &&
        identical(lost$chains[-c(3, 5)], in_sequence[-c(3, 5)]) &&
        is.null(lost$chains[[3]]) && is.null(lost$chains[[5]]),
      paste("when cancelled:", paste(when, collapse = ", ")))
check("the unfinished elements are named, with Slurm's word that their jobs were cancelled",
      identical(lost$unfinished$element, c(3L, 5L)) &&
        all(grepl("^Slurm job [0-9]+: JobState=CANCELLED Reason=", lost$unfinished$reason)))
slurm_plan(template)
rerun <- timed("elements 3 and 5 again", run_chains(streams, chain, previous = lost))
check("their rerun alone completes the result: every chain and final .Random.seed as uninterrupted",
      identical(rerun$chains, in_sequence) && nrow(rerun$unfinished) == 0)
four <- timed("8 chains by run_chains, four to a job", run_chains(streams, chain, per_job = 4))
check("run_chains four to a job gives the same",
      identical(four$chains, in_sequence) && nrow(four$unfinished) == 0)

# The recipe as docs/parallel.md prints it, run from the top of the tree
recipe <- new.env()
invisible(timed("the recipe's block", eval(parse(text = block), envir = recipe)))
check("docs/parallel.md's Slurm recipe runs as printed and gives what its chains give here",
      identical(recipe$got$chains, lapply(recipe$streams, function(s) {
        assign(".Random.seed", s, envir = globalenv())
        recipe$chain()
      })) && nrow(recipe$got$unfinished) == 0,
      paste(block, collapse = "\n"))
future::plan("sequential")
# When R ends, the lost jobs' futures try once more to read their jobs'
# logs and print "Error : …" for each: what the checks above have said
# already.  R's messages go nowhere from here to its end.
sink(file(nullfile(), open = "w"), type = "message")
