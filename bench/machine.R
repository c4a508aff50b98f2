# What a benchmark run records beside its timings: the machine and the
# toolchain it ran on.

sh <- function(cmd) suppressWarnings(system(paste(cmd, "2>&1"), intern = TRUE))
r_config <- function(what) sh(paste("R CMD config", what))

machine <- function(cpu = "") {
  lscpu <- sh("lscpu")
  field <- function(name) trimws(sub("^[^:]*: *", "", grep(paste0("^", name, ":"), lscpu, value = TRUE)[1]))
  cxx <- r_config("CXX")
  list(cpu_model = sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]),
       cpus = field("CPU\\(s\\)"),
       caches = trimws(sub("^(L[0-9][a-z]*) cache: *", "\\1 ", grep("^L[23] cache:", lscpu, value = TRUE))),
       pinned = cpu, r = R.version.string, cxx = cxx,
       cxx_version = sh(paste(strsplit(cxx, " ")[[1]][1], "--version"))[1],
       cxxflags = r_config("CXXFLAGS"),
       date = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"))
}
