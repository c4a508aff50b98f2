# Rscript tests/package/unwind.R LIB...: the hosts' routines that complete a
# table through PSI_FUN, stircall's in C and stirrcpp's in C++, ended by R's
# error exit many times, by an interrupt and by a warning under
# options(warn = 2), and their table_counts by a result it cannot
# allocate, must leave R's memory in use where it was: what they allocated
# is freed however they leave.  The warning comes from the
# flushing mode, set here as a library that sets the floating-point control
# register would set it, which PSI_FUN warns of at every call.  The
# interrupt is sent to this process itself, so SIGINT must not be ignored
# here (R keeps an ignore it inherits): the suite starts it so.
lib <- commandArgs(TRUE)
K <- 4000L
table_mb <- 8 * K^2 / 2^20
in_use <- function() sum(gc()[, 2])

source("tests/package/fpmode.R")
so <- fpmode_library()

# how the call ended, each time
ended <- function(call, how)
  switch(how,
    interrupt = tryCatch({ tools::pskill(Sys.getpid(), tools::SIGINT); call(); "returned" },
                         interrupt = function(e) "interrupt"),
    warning = tryCatch({ op <- options(warn = 2); on.exit(options(op)); call(); "returned" },
                       error = function(e) if (grepl("flushes subnormal", conditionMessage(e)))
                         "warning" else conditionMessage(e)))

failed <- 0L
for (pkg in c("stircall", "stirrcpp")) {
  suppressPackageStartupMessages(library(pkg, lib.loc = lib, character.only = TRUE))
  table <- get("stirling_table", asNamespace(pkg))
  call <- function() table(2, K)
  for (how in c("interrupt", "warning")) {
    if (how == "warning" && !is.loaded("set_flushing")) {
      dyn.load(so)
      stopifnot(.C("set_flushing", 0L)[[1]] == 1L)
    }
    ended(call, how)                 # R's own first-time costs
    before <- in_use()
    endings <- vapply(1:10, function(i) ended(call, how), "")
    grown <- in_use() - before
    ok <- all(endings == how) && grown < table_mb
    cat(sprintf("%s: %s %s, ten times: %.1f Mb more in use after gc(), a table is %.0f Mb: %s\n",
                pkg, "stirling_table ended by", how, grown, table_mb, if (ok) "ok" else "FAILED"))
    if (!all(endings == how))
      cat("  endings:", unique(endings), "\n")
    failed <- failed + !ok
  }
}
unlink(dirname(so), recursive = TRUE)

# table_counts whose result cannot be allocated, after it has coerced an
# integer theta: ten such calls leave no coerced theta behind, in C or C++
n <- 2e7
counts <- matrix(0L, 1, n)
theta <- rep(1L, n)
theta_mb <- 8 * n / 2^20
for (pkg in c("stircall", "stirrcpp")) {
  ns <- asNamespace(pkg)
  step <- get("step_table", ns)(2, 10L)
  starved <- function() {
    gc()
    old <- mem.maxVSize()
    on.exit(mem.maxVSize(old))
    # room for the coerced theta, not for the result beside it
    mem.maxVSize(gc()[2, 2] + theta_mb + 20)
    tryCatch({ get("table_counts", ns)(step, counts, theta); "returned" },
             error = function(e) if (grepl("memory", conditionMessage(e))) "out of memory" else
               conditionMessage(e))
  }
  starved()
  before <- in_use()
  endings <- vapply(1:10, function(i) starved(), "")
  grown <- in_use() - before
  ok <- all(endings == "out of memory") && grown < theta_mb
  cat(sprintf("%s: table_counts out of memory for its result, ten times: %.1f Mb more in use after gc(), a theta is %.0f Mb: %s\n",
              pkg, grown, theta_mb, if (ok) "ok" else "FAILED"))
  if (!all(endings == "out of memory"))
    cat("  endings:", unique(endings), "\n")
  failed <- failed + !ok
}
quit(status = failed > 0)
