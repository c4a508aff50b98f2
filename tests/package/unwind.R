# Rscript tests/package/unwind.R LIB...: the hosts' routines that complete a
# table through PSI_FUN, stircall's in C and stirrcpp's in C++, ended by R's
# error exit many times, by an interrupt and by a warning under
# options(warn = 2), must leave R's memory in use where it was: what they
# allocated is freed however PSI_FUN leaves.  The warning comes from the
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
quit(status = failed > 0)
