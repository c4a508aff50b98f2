# With no cluster here, parallelly must not ask scontrol to expand a node
# list: without a slurm.conf the probe fails, and the failure is a warning.
# Two workers are what the tests need, on a machine of one CPU too, where
# parallelly would warn of them.
options(parallelly.slurm_expand_nodelist.manual = TRUE,
        parallelly.maxWorkers.localhost = c(Inf, Inf))

# A chain of a sampler's few table-count steps, from the stream R has: its
# sums and the .Random.seed it leaves.  R's seed is read by get(), as
# future would otherwise take .Random.seed for a global of the caller's and
# send its value along.
chain <- function(calls = 3L) {
  held <- new.env()
  sums <- vapply(seq_len(calls), function(call)
    sum(MorlavenSamplers::table_counts(held, matrix(sample.int(50L, 20L, TRUE), 4),
                                       stats::runif(5, 0, 3))), 0L)
  list(sums = sums, seed = get(".Random.seed", envir = globalenv()))
}
environment(chain) <- globalenv()

# each stream's chain, run here
chains_here <- function(streams)
  lapply(streams, function(s) { assign(".Random.seed", s, envir = globalenv()); chain() })

# chain(), but fault() where R's stream is streams[[4]]'s, as a worker runs it
with_fault <- function(streams, fault) {
  faulty <- function()
    if (identical(get(".Random.seed", envir = globalenv()), fourth)) fault() else sound()
  environment(faulty) <- list2env(list(fourth = streams[[4]], fault = fault, sound = chain),
                                  parent = globalenv())
  faulty
}

# fixtures/NAME.c built by R's C compiler as a shared library in DIR; its path
fixture_library <- function(name, dir) {
  so <- file.path(dir, paste0(name, .Platform$dynlib.ext))
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  expect_identical(system(paste(cc, "-shared -fpic -O2 -o", shQuote(so),
                                shQuote(test_path("fixtures", paste0(name, ".c"))))), 0L)
  so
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
