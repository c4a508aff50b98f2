# tests/testthat/fixtures/fpmode.c built by R's C compiler in a temporary
# folder: the path of the library, whose set_flushing and set_rounding set
# the process's floating-point modes, for the package suite's scripts
fpmode_library <- function() {
  dir <- tempfile("fpmode")
  dir.create(dir)
  so <- file.path(dir, paste0("fpmode", .Platform$dynlib.ext))
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  stopifnot(system(paste(cc, "-shared -fpic -O2 -o", shQuote(so),
                         shQuote("tests/testthat/fixtures/fpmode.c"))) == 0)
  so
}
