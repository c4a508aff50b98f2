# What a benchmark run records beside its timings: the machine and toolchain
# it ran on, the library's imports, and its allocations under valgrind.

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

# the library's dynamic imports, and which of them allocate
imports <- function(so) {
  got <- sort(unique(sub("@.*", "", sh(sprintf("nm -D --undefined-only %s | awk '{print $2}'", so)))))
  list(all = got,
       allocators = grep("^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|_Zn|_Zd|R_alloc|R_chk_|Rf_alloc|S_alloc|vmaxget)",
                         got, value = TRUE))
}

# bench/alloc.R under valgrind in one mode: the process's allocations, those
# under PSI_FUN, under its draws, and under its one call of PutRNGstate
allocations <- function(mode) {
  xt <- tempfile(fileext = ".kcg")
  out <- sh(sprintf("R -d 'valgrind --undef-value-errors=no --xtree-memory=full --xtree-memory-file=%s' --vanilla --slave -f bench/alloc.R --args %s",
                    xt, mode))
  usage <- grep("total heap usage", out, value = TRUE)
  allocs <- as.numeric(gsub(",", "", sub(".*usage: ([0-9,]+) allocs.*", "\\1", usage)))
  ann <- sh(sprintf("callgrind_annotate --inclusive=yes --show=totBk --threshold=100 %s", xt))
  unlink(xt)
  count_of <- function(fun) {
    hit <- grep(sprintf("sampling.cpp:%s(\\(.*\\))?$", fun), ann, value = TRUE)
    if (length(hit)) as.numeric(gsub(",", "", sub("^ *([0-9,]+).*", "\\1", hit[1]))) else 0
  }
  heads <- grep("Auto-annotated source:", ann, fixed = TRUE)
  from <- grep("Auto-annotated source: .*sampling.cpp", ann)
  src <- if (length(from)) ann[from[1]:(c(heads[heads > from[1]], length(ann) + 1)[1] - 1)]
  put <- grep("^ *[0-9,]+ \\([ 0-9.]+%\\) +PutRNGstate\\(\\);", src, value = TRUE)
  data.frame(mode = mode, allocs = allocs, psi_fun = count_of("PSI_FUN"), draws = count_of("draw"),
             put = if (length(put)) as.numeric(gsub(",", "", sub("^ *([0-9,]+).*", "\\1", put[1]))) else 0)
}
