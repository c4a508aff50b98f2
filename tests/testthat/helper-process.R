# For what must run in an R process of its own, as a floating-point mode set
# for the whole process must: a small shared object built from C lines by
# R's C compiler with the flags given, and an R script run by Rscript with
# three arguments, the library's path, that object's and a file for the
# result it saves, which comes back.
in_own_process <- function(name, c_lines, cflags, script_lines) {
  dir <- tempfile(name)
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  src <- file.path(dir, paste0(name, ".c"))
  so <- file.path(dir, paste0(name, .Platform$dynlib.ext))
  writeLines(c_lines, src)
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  expect_identical(system(paste(cc, "-shared -fpic", cflags, "-o", shQuote(so), shQuote(src))), 0L)
  script <- file.path(dir, paste0(name, ".R"))
  result <- file.path(dir, "result.rds")
  writeLines(script_lines, script)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    shQuote(c(script, getLoadedDLLs()[["Morlaven"]][["path"]], so, result)))
  expect_identical(status, 0L)
  readRDS(result)
}
