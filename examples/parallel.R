# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# Many chains, many processes: the library keeps no state and draws only
# from R's own generator, so R's parallel package, or future, is how a host
# scales out.  Each task owns an L'Ecuyer-CMRG stream, made from one seed, so
# its results depend on the seed and the task alone: not on the number of
# workers, nor on which worker runs it, nor on whether the workers are forked
# or separate R processes on this or other machines.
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

# A chain's few PSI_FUN calls, drawn from its own stream, or with no stream
# given from the one its worker has (future.seed sets it).  `so` is the
# library's path, for workers that have not loaded it; a host package's
# workers load it with the package instead.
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

# mclapply returns what its forked children return and drops what they
# warn, PSI_FUN's flushing, rounding and overflow warnings among them.  A
# child keeps its warnings by returning them beside its value, for the
# caller to read or raise again (for (w in r$warnings) warning(w));
# future's multicore plan relays a child's warnings itself.
with_warnings <- function(expr) {
  warnings <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

# The same with future: future.seed = a seed gives element i the i-th of
# the L'Ecuyer-CMRG streams made from it, whatever plan() runs them.  A
# list of streams, one per task (task_streams), gives element i the i-th, so
# one element can be run again alone: future_chains(streams[i], 1, so).
future_chains <- function(seed, tasks, so)
  future.apply::future_lapply(seq_len(tasks), function(i) chain(NULL, so),
                              future.seed = seed)

# Chains as futures of their own, per_job elements to each (one job each
# under a batch scheduler's plan), collected one by one, so that a job that
# is cancelled, fails, runs out of time, is interrupted or loses its worker
# loses its own elements and no others.  Returns list(chains, unfinished):
# chains[[i]] is element i's chain, NULL where it did not finish, and
# unfinished names those elements with the reason (the scheduler's, where
# it can be had).  An element counts as finished only when its value has a
# chain's shape.  Element i starts from streams[[i]] whatever job it runs
# in, so run_chains(streams, so, previous = got) runs the unfinished
# elements alone and completes the list exactly as an uninterrupted run
# gives it (after setting the plan again where a worker was killed).  It
# reports each job as it collects it through progressr, which shows that
# under progressr::with_progress() or handlers(global = TRUE).
run_chains <- function(streams, so, previous = NULL, per_job = 1L) {
  chains <- if (is.null(previous)) vector("list", length(streams)) else previous$chains
  todo <- if (is.null(previous)) seq_along(streams) else previous$unfinished$element
  chunks <- unname(split(todo, (seq_along(todo) - 1L) %/% per_job))
  labels <- vapply(chunks, function(elements)
    paste0("chains-", paste(unique(range(elements)), collapse = "...")), "")
  # Each chain sets its own stream, so the future's seed only declares that
  # it draws random numbers.  An interrupt in a worker ends its task with no
  # reply, and this process would wait for one for ever: the job turns it
  # into an error.  Making a future can fail too: a worker that was killed
  # stays lost to the plan, and each job given it later is not submitted.
  futures <- lapply(seq_along(chunks), function(k)
    tryCatch(future::future(
      tryCatch(lapply(streams[chunks[[k]]], chain, so = so),
               interrupt = function(e) stop("the job was interrupted", call. = FALSE)),
      seed = TRUE, label = labels[k]), error = identity))
  unfinished <- data.frame(element = integer(), reason = character())
  lose <- function(elements, why)
    unfinished <<- rbind(unfinished, data.frame(element = elements, reason = why))
  progress <- progressr::progressor(along = chunks)
  for (k in seq_along(chunks)) {
    f <- futures[[k]]
    got <- if (inherits(f, "error")) f else tryCatch(future::value(f), error = identity)
    if (inherits(got, "error")) {
      lose(chunks[[k]], if (inherits(f, "error")) paste("not submitted:", first_line(f))
                        else why_unfinished(f, got))
    } else if (!is.list(got) || length(got) != length(chunks[[k]])) {
      lose(chunks[[k]], sprintf("the job returned %s, not %d chains", described(got),
                                length(chunks[[k]])))
    } else {
      shaped <- vapply(got, is_chain, NA)
      chains[chunks[[k]][shaped]] <- got[shaped]
      if (!all(shaped))
        lose(chunks[[k]][!shaped], sprintf("the chain returned %s, not list(sums, seed)",
                                           vapply(got[!shaped], described, "")))
    }
    progress(sprintf("%s: %s", labels[k], if (inherits(got, "error")) "lost" else "collected"))
  }
  list(chains = chains, unfinished = unfinished)
}

# What chain() returns: its integer sums and the integer .Random.seed it left
is_chain <- function(x)
  is.list(x) && identical(names(x), c("sums", "seed")) && is.integer(x$sums) &&
    is.integer(x$seed)

described <- function(x)
  if (is.null(x)) "NULL" else sprintf("a %s of length %d", class(x)[1], length(x))

first_line <- function(error) strsplit(conditionMessage(error), "\n")[[1]][1]

# The error's first line; for a Slurm job, the job's number and what the
# controller says of it, while it still remembers the job (MinJobAge, 300 s
# by default, after the job ends)
why_unfinished <- function(f, error) {
  why <- first_line(error)
  if (!inherits(f, "BatchtoolsSlurmFuture"))
    return(why)
  job <- batchtools::getJobTable(f$config$jobid, reg = f$config$reg)$batch.id
  shown <- suppressWarnings(system2("scontrol", c("-o", "show", "job", job),
                                    stdout = TRUE, stderr = FALSE))
  state <- regmatches(shown, regexpr("JobState=\\S+ Reason=\\S+", shown))
  sprintf("Slurm job %s: %s", job, if (length(state) == 1L) state else why)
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

  future::plan("sequential")
  in_sequence <- future_chains(2026L, 8, so)
  future::plan("multisession", workers = 2)
  in_sessions <- future_chains(2026L, 8, so)
  future::plan("sequential")
  cat("future_lapply in two R sessions gives what it gives in sequence:",
      identical(in_sessions, in_sequence), "\n")
}
