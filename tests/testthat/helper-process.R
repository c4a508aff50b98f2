# fixtures/NAME.c built by R's C compiler as a shared library in DIR; its path
fixture_library <- function(name, dir) {
  so <- file.path(dir, paste0(name, .Platform$dynlib.ext))
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  expect_identical(system(paste(cc, "-shared -fpic -O2 -o", shQuote(so),
                                shQuote(test_path("fixtures", paste0(name, ".c"))))), 0L)
  so
}

# For what must run in an R process of its own, as a floating-point mode set
# for the whole process must: an R script run by Rscript with three
# arguments, the library's path, the path of fixtures/fpmode.c built by R's
# C compiler (its set_flushing and set_rounding set the modes) and a file
# for the result it saves, which comes back; then the paths in `more`.
in_own_process <- function(name, script_lines, more = character()) {
  dir <- tempfile(name)
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  so <- fixture_library("fpmode", dir)
  script <- file.path(dir, paste0(name, ".R"))
  result <- file.path(dir, "result.rds")
  writeLines(script_lines, script)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    shQuote(c(script, getLoadedDLLs()[["Morlaven"]][["path"]], so, result, more)))
  expect_identical(status, 0L)
  readRDS(result)
}
