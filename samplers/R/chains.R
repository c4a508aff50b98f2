# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# Many chains, many processes: the library keeps no state and draws only
# from R's own generator, so each chain that owns an L'Ecuyer-CMRG stream,
# made from one seed, gives results that depend on the seed and the chain
# alone: not on the number of workers, nor on which worker runs it, nor on
# whether the workers are forked or separate R processes on this or other
# machines.

# one stream per task, all from one seed
task_streams <- function(seed, tasks) {
  if (!is_count(tasks, 0))
    stop("'tasks' must be a single whole number from 0 up", call. = FALSE)
  old <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(old[1]))
  set.seed(seed)
  s <- .Random.seed
  lapply(seq_len(tasks), function(i) { if (i > 1) s <<- parallel::nextRNGStream(s); s })
}

# Chains as futures of their own, per_job elements to each (one job each
# under a batch scheduler's plan), collected as they finish, so that a job
# that is cancelled, fails, hangs, runs out of time, is interrupted or loses
# its worker loses its own elements and no others.  Element i is chain(...)
# called with R's stream set to streams[[i]], whatever job it runs in.
# Returns list(chains, unfinished): chains[[i]] is element i's value, NULL
# where it did not finish, and unfinished names those elements with the
# reason (the scheduler's, where it can be had).  So run_chains(streams,
# chain, previous = got) runs the unfinished elements alone and completes
# the list exactly as an uninterrupted run gives it.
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
# - The caller's .Random.seed is left as it was: each element has its own
#   stream, and the seed future draws for each job is put back.
#
# It reports each job as it collects it through progressr, which shows that
# under progressr::with_progress() or handlers(global = TRUE).
run_chains <- function(streams, chain, ..., previous = NULL, per_job = 1L, time_limit = Inf) {
  chain <- match.fun(chain)
  args <- list(...)
  if (!is.list(streams) || !all(vapply(streams, is.integer, NA)))
    stop("'streams' must be a list of R's generator states, as task_streams() makes them", call. = FALSE)
  if (!is_count(per_job, 1))
    stop("'per_job' must be a single whole number from 1 up", call. = FALSE)
  if (!is.numeric(time_limit) || length(time_limit) != 1L || !isTRUE(time_limit > 0))
    stop("'time_limit' must be a single number of seconds above 0, or Inf", call. = FALSE)
  if (!is.null(previous) && !(is.list(previous) && length(previous$chains) == length(streams) &&
                                is.data.frame(previous$unfinished) &&
                                all(previous$unfinished$element %in% seq_along(streams))))
    stop("'previous' must be what run_chains() returned for these streams", call. = FALSE)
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
    if (!is.list(got) || length(got) != length(chunks[[k]]))
      name(chunks[[k]], sprintf("the job returned %s, not %d chains", described(got),
                                length(chunks[[k]])))
    else
      chains[chunks[[k]]] <<- got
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
      tryCatch(lapply(elements, function(stream) {
                 assign(".Random.seed", stream, envir = globalenv())
                 do.call(chain, args)
               }),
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
    warning(sprintf("run_chains was interrupted: %d of %d chains unfinished; run_chains(streams, chain, previous = got) runs them",
                    nrow(unfinished), length(todo)), call. = FALSE)
  } else if (broken) {
    try(restart(), silent = TRUE)
  }
  unfinished <- unfinished[order(unfinished$element), , drop = FALSE]
  rownames(unfinished) <- NULL
  list(chains = chains, unfinished = unfinished)
}

is_count <- function(x, from)
  is.numeric(x) && length(x) == 1L && isTRUE(x >= from && x == trunc(x) && is.finite(x))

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
