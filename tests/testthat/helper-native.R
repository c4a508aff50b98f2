# The samplers' package's routines (samplers/src/steps.c, with the library's
# own header in place of the installed one's, as a vendored host has it),
# fixtures/held.c and the package suite's host that draws one count at a
# time built with the sampling unit by R CMD SHLIB, once per run of the
# tests; native(name, ...) calls one of their routines.
native_library <- local({
  so <- NULL
  function() {
    if (is.null(so)) {
      dir <- tempfile("native")
      dir.create(dir)
      file.copy(c("../../samplers/src/steps.c", "../../src/sampling.cpp",
                  list.files("../../src", "[.]h$", full.names = TRUE),
                  "fixtures/held.c", "../package/stircall/src/onebyone.c"), dir)
      steps <- file.path(dir, "steps.c")
      writeLines(sub("#include <Morlaven.h>", "#include \"sampling.h\"", readLines(steps),
                     fixed = TRUE), steps)
      log <- file.path(dir, "build.log")
      status <- system2(file.path(R.home("bin"), "R"),
                        c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "MorlavenNative.so")),
                          shQuote(file.path(dir, c("steps.c", "sampling.cpp", "held.c", "onebyone.c")))),
                        stdout = log, stderr = log)
      if (status != 0)
        stop("building the native host failed:\n", paste(readLines(log), collapse = "\n"))
      so <<- file.path(dir, "MorlavenNative.so")
      dyn.load(so)
    }
    so
  }
})

native <- function(name, ...) {
  native_library()
  .Call(name, ..., PACKAGE = "MorlavenNative")
}
