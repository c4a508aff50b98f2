# Rscript bench/memory.R [K ...]: the memory one .C call of PSI_FUN needs,
# as R's own peak of vector memory and as the process's high-water mark,
# each over and above what R held before the call, in units of one table
# (8 K^2 bytes).  Each K runs in a fresh R process, so that no high-water
# mark carries over.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 1L && startsWith(args, "--one=")) {
  K <- as.integer(sub("--one=", "", args))
  dyn.load("Morlaven.so")
  hwm <- function() {
    s <- readLines("/proc/self/status")
    as.numeric(gsub("[^0-9]", "", grep("^VmHWM", s, value = TRUE))) * 1024
  }
  tab <- matrix(0, K, K); tab[1, 1] <- 1; tab[2, 2] <- 1
  invisible(gc(reset = TRUE)); before_gc <- sum(gc()[, 6]); before_hwm <- hwm()
  out <- .C("PSI_FUN", 1, K - 1L, 1L, seq_len(K) - 1L, K, as.double(t(tab)), 0L,
            PACKAGE = "Morlaven")
  peak_gc <- (sum(gc()[, 6]) - before_gc) * 2^20; peak_hwm <- hwm() - before_hwm
  table <- 8 * K^2
  cat(sprintf("%d %.1f %.2f %.2f\n", K, table / 2^20, peak_gc / table, peak_hwm / table))
  quit(save = "no")
}
Ks <- if (length(args)) as.integer(args) else c(1000L, 3000L, 6000L)
cat("K, one table (MiB), peak beyond the caller's table: R's vector memory, process high-water mark (tables)\n")
for (K in Ks)
  system2("Rscript", c("bench/memory.R", paste0("--one=", K)))
