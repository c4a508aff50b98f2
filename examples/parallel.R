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
# Whether process pid has ended, within a second: a zombie, which a
# container's first process may never reap, counts as ended where /proc
# tells
ended <- function(pid) {
  for (i in 1:10) {
    stat <- if (dir.exists("/proc/self"))
      tryCatch(readLines(sprintf("/proc/%d/stat", pid), warn = FALSE), error = function(e) "")
    gone <- if (is.null(stat)) !isTRUE(tools::pskill(pid, 0L)) else
      !nzchar(stat[1]) || grepl("^[0-9]+ \\(.*\\) [ZX] ", stat[1])
    if (gone) return(TRUE)
    Sys.sleep(0.1)
  }
  FALSE
}

future_chains <- function(seed, tasks, so)
  future.apply::future_lapply(seq_len(tasks), function(i) chain(NULL, so),
                              future.seed = seed)

# Chains as futures of their own, per_job elements to each (one job each
# under a batch scheduler's plan), collected as they finish, so that a job
# that is cancelled, fails, hangs, runs out of time, is interrupted or loses
# its worker loses its own elements and no others.  Returns list(chains,
# unfinished): chains[[i]] is element i's chain, NULL where it did not
# finish, and unfinished names those elements with the reason (the
# scheduler's, where it can be had).  An element counts as finished only
# when its value has a chain's shape.  Element i starts from streams[[i]]
# whatever job it runs in, so run_chains(streams, so, previous = got) runs
# the unfinished elements alone and completes the list exactly as an
# uninterrupted run gives it.
#
# - time_limit: the seconds a job may take from its submission; none by
#   default (Inf).  A job past it stops at its next interrupt check (the
#   library lets one in every MORLAVEN_DRAWS_PER_CHECK draws), and a worker of this machine
#   still busy a tenth of the limit later (a second at least) is killed.
#   Under plan(sequential) the job is the caller's own process, which
#   nothing kills: a native loop with no interrupt check runs on past the
#   limit.
# - A worker lost (killed, crashed, or interrupted between jobs) costs its
#   own job, and a worker of this machine that died leaves no temporary
#   folder: once no job is running the plan's workers are started again
#   (future::plan() set anew as it stands), and a job that could not be
#   submitted meanwhile is submitted again, up to twice.
# - An interrupt of the caller returns what had finished, with a warning,
#   and names the rest, for previous = to take; its running jobs' workers
#   on this machine are killed and the workers started again, so that none
#   is left running.
# - The caller's .Random.seed is left as it was: each chain sets its own
#   stream, and the seed future draws for each job is put back.
#
# It reports each job as it collects it through progressr, which shows that
# under progressr::with_progress() or handlers(global = TRUE).
run_chains <- function(streams, so, previous = NULL, per_job = 1L, time_limit = Inf) {
  chains <- if (is.null(previous)) vector("list", length(streams)) else previous$chains
  todo <- if (is.null(previous)) seq_along(streams) else previous$unfinished$element
  chunks <- unname(split(todo, (seq_along(todo) - 1L) %/% per_job))
  labels <- vapply(chunks, function(elements)
    paste0("chains-", paste(unique(range(elements)), collapse = "...")), "")
  seed <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (is.null(seed)) suppressWarnings(rm(".Random.seed", envir = globalenv()))
          else assign(".Random.seed", seed, envir = globalenv()), add = TRUE)
  where <- tempfile("run_chains")
  dir.create(where)
  on.exit(unlink(where, recursive = TRUE), add = TRUE)
  caller <- Sys.getpid()
  grace <- max(1, time_limit / 10)

  unfinished <- data.frame(element = integer(), reason = character())
  name <- function(elements, why)
    unfinished <<- rbind(unfinished, data.frame(element = elements, reason = why))
  progress <- progressr::progressor(along = chunks)
  collected <- function(k, got) {
    if (!is.list(got) || length(got) != length(chunks[[k]])) {
      name(chunks[[k]], sprintf("the job returned %s, not %d chains", described(got),
                                length(chunks[[k]])))
    } else {
      shaped <- vapply(got, is_chain, NA)
      chains[chunks[[k]][shaped]] <<- got[shaped]
      if (!all(shaped))
        name(chunks[[k]][!shaped], sprintf("the chain returned %s, not list(sums, seed)",
                                           vapply(got[!shaped], described, "")))
    }
    progress(sprintf("%s: collected", labels[k]))
  }
  lost <- function(k, why) {
    name(chunks[[k]], why)
    progress(sprintf("%s: lost", labels[k]))
  }
  # job k's worker, where it is a process of this machine other than the
  # caller: its pid and its temporary folder, or NULL
  worker_of <- function(k) {
    at <- if (file.exists(file.path(where, k))) readLines(file.path(where, k)) else character()
    if (length(at) == 3 && at[1] == Sys.info()[["nodename"]] && as.integer(at[2]) != caller)
      list(pid = as.integer(at[2]), tmp = at[3])
  }
  # the worker running job k stopped, and the temporary folder it can no
  # longer remove itself
  stop_worker <- function(k) {
    w <- worker_of(k)
    if (!is.null(w)) {
      tools::pskill(w$pid, tools::SIGKILL)
      unlink(w$tmp, recursive = TRUE)
    }
  }
  # the temporary folder of job k's worker where that worker died (killed
  # from outside, or crashed), once it has ended: never a live worker's
  bury_worker <- function(k) {
    w <- worker_of(k)
    if (!is.null(w) && ended(w$pid))
      unlink(w$tmp, recursive = TRUE)
  }
  restart <- function() {
    stack <- future::plan("list")
    future::plan(stack)
  }
  free <- function() tryCatch(future::nbrOfFreeWorkers(), error = function(e) Inf)

  # job k as a future, its globals found in this frame, as future finds them
  submit <- function(k) {
    elements <- streams[chunks[[k]]]
    pidfile <- file.path(where, k)
    future::future({
      try(writeLines(c(Sys.info()[["nodename"]], Sys.getpid(), tempdir()), pidfile), silent = TRUE)
      started <- Sys.time()
      if (is.finite(time_limit))
        setTimeLimit(elapsed = time_limit, transient = TRUE)
      # An interrupt in a worker would end its task with no reply; as an
      # error it ends the job alone.  In the caller's own process (a
      # sequential plan) it is the caller's, and ends the call.
      tryCatch(lapply(elements, chain, so = so),
               interrupt = function(e)
                 stop(structure(class = c(if (Sys.getpid() == caller) "chains_interrupt",
                                          "error", "condition"),
                                list(message = "the job was interrupted", call = NULL))),
               error = function(e)
                 if (difftime(Sys.time(), started, units = "secs") >= time_limit)
                   stop(sprintf("the job ran past its time limit of %g s", time_limit),
                        call. = FALSE) else stop(e),
               finally = if (is.finite(time_limit)) setTimeLimit())
    }, seed = TRUE, label = labels[k])
  }
  queue <- seq_along(chunks)
  tries <- integer(length(chunks))
  running <- list()
  # a worker was lost: nothing more is submitted until the workers are
  # started again, which waits for the jobs still running
  broken <- FALSE
  pause <- 0.01
  interrupted <- tryCatch({
    while (length(queue) || length(running)) {
      if (broken && !length(running)) {
        failed <- tryCatch({ restart(); NULL }, error = identity)
        if (!is.null(failed)) {
          for (k in queue)
            lost(k, paste("not submitted: the workers could not be started again:",
                          first_line(failed)))
          queue <- integer()
        }
        broken <- FALSE
      }
      while (length(queue) && !broken && free() > 0) {
        # k leaves the queue once it runs, so that an interrupt on the way
        # finds it in one or the other
        k <- queue[1]
        tries[k] <- tries[k] + 1L
        f <- tryCatch(submit(k), error = identity)
        queue <- queue[-1]
        if (!inherits(f, "error")) {
          running[[as.character(k)]] <- list(k = k, future = f, since = Sys.time())
          # a job that ran as it was made (a sequential plan) is collected
          # before the next is made, so that an interrupt in it ends the call
          if (tryCatch(future::resolved(f), error = function(e) TRUE))
            break
        } else if (tries[k] < 3L) {
          queue <- c(k, queue)
          broken <- TRUE
        } else {
          lost(k, paste("not submitted:", first_line(f)))
        }
      }
      progressed <- FALSE
      for (job in running) {
        k <- job$k
        done <- tryCatch(future::resolved(job$future), error = function(e) TRUE)
        if (done) {
          got <- tryCatch(future::value(job$future), error = identity)
          if (inherits(got, "chains_interrupt"))
            stop(got)
          if (inherits(got, "FutureError")) {
            bury_worker(k)
            broken <- TRUE
          }
          if (inherits(got, "error")) lost(k, why_unfinished(job$future, got))
          else collected(k, got)
        } else if (difftime(Sys.time(), job$since, units = "secs") > time_limit + grace) {
          stop_worker(k)
          broken <- TRUE
          lost(k, sprintf("the job ran past its time limit of %g s; its worker was stopped",
                          time_limit))
        } else {
          next
        }
        running[[as.character(k)]] <- NULL
        progressed <- TRUE
      }
      # polled less often the longer nothing ends, as a scheduler's futures
      # ask the scheduler
      pause <- if (progressed) 0.01 else min(2 * pause, 1)
      if (!progressed && length(running))
        Sys.sleep(pause)
    }
    FALSE
  }, interrupt = function(e) TRUE, chains_interrupt = function(e) TRUE)
  if (interrupted) {
    # the elements of job k neither collected nor named yet: the interrupt
    # may have come between the two
    left <- function(k) {
      e <- chunks[[k]]
      e[vapply(chains[e], is.null, NA) & !(e %in% unfinished$element)]
    }
    for (k in c(vapply(running, `[[`, 0L, "k"), queue)) {
      stop_worker(k)
      if (length(e <- left(k)))
        name(e, if (k %in% queue) "the call was interrupted before the job was submitted"
                else "the call was interrupted while the job ran")
    }
    try(restart(), silent = TRUE)
    warning(sprintf("run_chains was interrupted: %d of %d chains unfinished; run_chains(streams, so, previous = got) runs them",
                    nrow(unfinished), length(todo)), call. = FALSE)
  } else if (broken) {
    try(restart(), silent = TRUE)
  }
  unfinished <- unfinished[order(unfinished$element), , drop = FALSE]
  rownames(unfinished) <- NULL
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
