# check(label, ok, why): one check of an R script that a suite runs, shown
# to the reader (with why, where it failed and that is known) and written
# as a TAP line into the suite's reports, which tests/run counts; returns ok.
check <- function(label, ok, why = NULL) {
  ok <- isTRUE(ok)
  cat(sprintf("%s: %s\n", if (ok) "ok" else "FAILED", label))
  if (!ok && !is.null(why)) cat("  ", why, "\n", sep = "")
  reports <- Sys.getenv("MORLAVEN_REPORTS")
  if (nzchar(reports))
    cat(sprintf("%s - %s\n", if (ok) "ok" else "not ok", gsub("#", "\\#", label, fixed = TRUE)),
        file = file.path(reports, "checks.tap"), append = TRUE)
  invisible(ok)
}
