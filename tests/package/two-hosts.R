# Rscript two-hosts.R LIB: two host packages, stirdraw and stirdraw2, each
# with its own copy of the library (stirdraw2's says "copy 2" in one of its
# error messages), installed in LIB and loaded into one session.  Both load
# a DLL named Morlaven, so a lookup by that name finds only one of them,
# the one loaded last; each package's registered symbol object must reach
# its own copy.
lib <- commandArgs(trailingOnly = TRUE)[1]
library(stirdraw, lib.loc = lib)
library(stirdraw2, lib.loc = lib)

copies <- Filter(function(d) d[["name"]] == "Morlaven", getLoadedDLLs())
cat("DLLs named Morlaven:", vapply(copies, `[[`, "", "path"), sep = "\n  ")
stopifnot(length(copies) == 2L)

# a table too large for .C is refused before anything else is read
whose <- function(routine)
  tryCatch(.C(routine, 1, integer(), 0L, integer(), 46341L, double(), 0L),
           error = function(e) if (grepl("copy 2", conditionMessage(e))) "copy 2" else "copy 1")
by_symbol <- c(stirdraw = whose(stirdraw:::C_PSI_FUN), stirdraw2 = whose(stirdraw2:::C_PSI_FUN))
by_name <- whose("PSI_FUN")
cat("PSI_FUN by symbol object:", paste(names(by_symbol), "reaches", by_symbol, collapse = ", "), "\n")
cat('.C("PSI_FUN", PACKAGE = "Morlaven") reaches', by_name, "for both\n")
stopifnot(identical(by_symbol, c(stirdraw = "copy 1", stirdraw2 = "copy 2")))

# By name R finds the copy loaded last: unloading stirdraw (its .onUnload
# unloads its DLL) and loading it again makes it copy 1
stopifnot(identical(by_name, "copy 2"))
unloadNamespace("stirdraw")
stopifnot(sum(vapply(getLoadedDLLs(), `[[`, "", "name") == "Morlaven") == 1L)
library(stirdraw, lib.loc = lib)
cat('after stirdraw is loaded again, .C("PSI_FUN", PACKAGE = "Morlaven") reaches',
    whose("PSI_FUN"), "\n")
stopifnot(identical(whose("PSI_FUN"), "copy 1"),
          identical(whose(stirdraw2:::C_PSI_FUN), "copy 2"))

set.seed(8); a <- stirdraw::stirling_draws(1.5, rep(20L, 300))
set.seed(8); b <- stirdraw2::stirling_draws(1.5, rep(20L, 300))
stopifnot(identical(a, b))
cat("two hosts: each reaches its own copy\n")
