# make            builds Morlaven.so with R's toolchain and runs the example
# make check      installs what the quick suites need (tests/setup --quick),
#                 then runs the unit, R, documentation and vendoring tests
# make check-all  installs what the suites need (tests/setup), then runs
#                 every suite: the above, tools/vendor under faults,
#                 sanitizers, valgrind, fuzzing, the
#                 compiler matrix, the host packages' R CMD check, the
#                 samplers' package's tests and examples, the cross builds for arm64, POWER and Windows, chains on a
#                 one-node Slurm cluster, a smoke run of the benchmark, and
#                 make, make check and the host packages in a fresh Debian 13
# make install    builds the R packages Morlaven and MorlavenSamplers from
#                 the checkout (R CMD build) and installs them (R CMD
#                 INSTALL), for LinkingTo hosts and samplers written in R
# make bench      the benchmark: measures into bench/results/, then reports
# make bench-report  docs/performance.md, docs/costs.md and docs/step.md's sizes, from the saved
#                 results, in seconds
# make bench-case CASE=name  measures one part again
# make bench-own FILE=step.rds  times the table-count step on your own counts

R ?= R
RSCRIPT ?= Rscript

# Without R, say how to get it: make check and make check-all install it
# themselves (tests/setup), so only they go on.
HAVE_R := $(shell command -v $(R) 2>/dev/null)
ifeq ($(HAVE_R),)
ifneq ($(filter-out check check-all clean,$(or $(MAKECMDGOALS),all)),)
$(error R is not installed: on Debian, apt-get install r-base-dev as root, or run make check, which installs it)
endif
endif

SOURCES := src/sampling.cpp src/registration.cpp
HEADERS := $(wildcard src/*.h)

# The unit tests build the sampling unit as R would, and once more with
# -O3 -march=native, where a compiler free to fuse would change the bits.
CXX := $(if $(HAVE_R),$(shell $(R) CMD config CXX))
R_CPPFLAGS := $(if $(HAVE_R),$(shell $(R) CMD config --cppflags))
R_CXXFLAGS := $(if $(HAVE_R),$(shell $(R) CMD config CXXFLAGS))
NATIVE_CXXFLAGS := -O3 -march=native
UNIT_LIBS := -lgtest_main -lgtest -pthread

# every file of tests/unit, so that a new test is named by its file alone
UNIT_SOURCES := $(wildcard tests/unit/*.cpp)
UNIT_OBJECTS := $(patsubst tests/unit/%.cpp,build/%.o,$(UNIT_SOURCES))

# the suites run side by side, as many as the machine has CPUs
JOBS ?= $(shell nproc)

.PHONY: all example install bench bench-case bench-own bench-report bench-smoke check check-quick check-unit check-r check-vendor \
	check-harness check-bench check-asan check-valgrind check-docs check-fuzz check-matrix \
	check-package check-samplers check-vendor-faults check-cross check-slurm check-platform check-all check-suites clean

all: example

# R CMD SHLIB leaves its objects beside the sources, so it builds from a
# copy: src/ stays as a host package copies it, with no stale objects in it.
Morlaven.so: $(SOURCES) $(HEADERS)
	rm -rf build/shlib && mkdir -p build/shlib && cp $^ build/shlib/
	cd build/shlib && $(R) CMD SHLIB -o Morlaven.so $(notdir $(SOURCES))
	cp build/shlib/Morlaven.so $@

example: Morlaven.so
	$(RSCRIPT) examples/stirling.R

build:
	mkdir -p build

# The packages' tarballs, Morlaven's and then the samplers' package's over
# it, built from the checkout into build/package, then installed into R's
# library (R_LIBS_USER or another by R's own rules); the suites that
# install them at once each build in a folder of their own (INSTALL_DIR)
INSTALL_DIR ?= build/package
install:
	rm -rf $(INSTALL_DIR) && mkdir -p $(INSTALL_DIR)
	cd $(INSTALL_DIR) && $(R) CMD build --no-manual $(CURDIR) && $(R) CMD INSTALL Morlaven_*.tar.gz && \
		$(R) CMD build --no-manual $(CURDIR)/samplers && $(R) CMD INSTALL MorlavenSamplers_*.tar.gz

# The benchmark's native loops with the samplers' package's routines and
# the sampling unit, built as a C host with a copy builds them (steps.c
# taking the library's own header), by R's toolchain; from a copy, so that
# no objects are left beside the sources
build/bench/MorlavenBench.so: bench/timing.c samplers/src/steps.c src/sampling.cpp $(HEADERS)
	rm -rf build/bench && mkdir -p build/bench && cp bench/timing.c src/sampling.cpp $(HEADERS) build/bench/
	sed 's/#include <Morlaven.h>/#include "sampling.h"/' samplers/src/steps.c >build/bench/steps.c
	cd build/bench && $(R) CMD SHLIB -o MorlavenBench.so timing.c steps.c sampling.cpp

# One CPU for the whole run: on a shared or virtual machine, moving between
# CPUs is the largest source of noise in the timings.
BENCH_CPU ?= $(shell echo $$(( $$(nproc) - 1 )))
BENCH_RUN := MORLAVEN_BENCH_CPU=$(BENCH_CPU) taskset -c $(BENCH_CPU) $(RSCRIPT)
BENCH_CASES := counts scan psi step regimes free sizes completion allocations

BENCH_LIBS := Morlaven.so build/bench/MorlavenBench.so

# measures everything into bench/results/ (some ten minutes), then reports
bench: $(BENCH_LIBS)
	$(BENCH_RUN) bench/run.R
	$(MAKE) bench-report

# make bench-case CASE=name: measures one part again, keeping the others
bench-case: $(BENCH_LIBS)
	@case " $(BENCH_CASES) " in *" $(CASE) "*) ;; \
	 *) echo "CASE must be one of: $(BENCH_CASES)"; exit 2 ;; esac; \
	 $(BENCH_RUN) bench/run.R --case $(CASE)

# make bench-own FILE=step.rds: the step's paths on a host's own counts,
# saved by saveRDS(list(counts = , theta = ), "step.rds"), or a list of
# those, one an iteration
bench-own: $(BENCH_LIBS)
	$(BENCH_RUN) bench/run.R --own $(FILE)

# docs/performance.md, docs/costs.md and docs/step.md's sizes, from bench/results/ alone
bench-report:
	$(RSCRIPT) bench/report.R

bench-smoke: $(BENCH_LIBS)
	$(RSCRIPT) bench/run.R --smoke

build/sampling-r.o: src/sampling.cpp $(HEADERS) | build
	$(CXX) $(R_CPPFLAGS) $(R_CXXFLAGS) -c $< -o $@

build/sampling-native.o: src/sampling.cpp $(HEADERS) | build
	$(CXX) $(R_CPPFLAGS) $(NATIVE_CXXFLAGS) -c $< -o $@

build/%.o: tests/unit/%.cpp tests/unit/r_double.h $(HEADERS) | build
	$(CXX) $(R_CPPFLAGS) -Isrc $(R_CXXFLAGS) -c $< -o $@

build/unit-r build/unit-native: build/unit-%: build/sampling-%.o $(UNIT_OBJECTS)
	$(CXX) -o $@ $^ $(UNIT_LIBS)

# R's own flags are read when make starts, so the suites run in a make
# started after the setup has installed R; --no-print-directory, so that
# the total is the last line on success
check:
	tests/setup --quick
	$(MAKE) --no-print-directory check-quick

check-quick: Morlaven.so build/unit-r build/unit-native
	tests/run -j $(JOBS) unit r docs vendor harness

# Address and undefined-behaviour sanitizers, over the unit tests and over
# the R tests with the library loaded into an ordinary R.
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined \
	-fno-omit-frame-pointer -g -O1

build/asan:
	mkdir -p build/asan

build/asan/Morlaven.so: $(SOURCES) $(HEADERS) | build/asan
	$(CXX) $(R_CPPFLAGS) -fpic $(SAN_FLAGS) -shared -o $@ $(SOURCES)

build/asan/unit: src/sampling.cpp $(UNIT_SOURCES) tests/unit/r_double.h $(HEADERS) | build/asan
	$(CXX) $(R_CPPFLAGS) -Isrc $(SAN_FLAGS) -o $@ $(filter %.cpp,$^) $(UNIT_LIBS)

check-asan: build/asan/Morlaven.so build/asan/unit
	CXX="$(CXX)" tests/run asan

check-unit: build/unit-r build/unit-native
	tests/run unit

check-r: Morlaven.so
	tests/run r

check-vendor:
	tests/run vendor

check-harness:
	tests/run harness

check-bench: $(BENCH_LIBS)
	tests/run bench

check-valgrind: Morlaven.so
	tests/run valgrind

check-docs: Morlaven.so
	tests/run docs

# libFuzzer needs clang; FUZZ_SECONDS bounds the run.
CLANGXX ?= $(firstword $(shell command -v clang++ clang++-14 2>/dev/null) clang++)
FUZZ_FLAGS := -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1
FUZZ_SECONDS ?= 60

build/fuzz/fuzz_sampling: tests/fuzz/fuzz_sampling.cpp src/sampling.cpp tests/unit/r_double.cpp \
		tests/unit/r_double.h $(HEADERS)
	mkdir -p build/fuzz
	$(CLANGXX) $(R_CPPFLAGS) -Isrc -Itests/unit $(FUZZ_FLAGS) -o $@ \
		$(filter %.cpp,$^) -lgtest -pthread

check-fuzz: build/fuzz/fuzz_sampling
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/run fuzz

check-matrix:
	tests/run matrix

check-package:
	tests/run package

check-samplers:
	tests/run samplers

check-vendor-faults:
	tests/run vendor-faults

check-cross:
	tests/run cross

check-slurm: Morlaven.so
	tests/run slurm

# a fresh Debian 13 root, as root: make, make check and the host packages
check-platform:
	tests/run platform

# --no-print-directory, so that the total is the last line on success; on
# a failure make's own error lines follow it
check-all:
	tests/setup
	$(MAKE) --no-print-directory check-suites

# The longest first, so that the others fill the CPUs beside them
check-suites: Morlaven.so build/unit-r build/unit-native build/asan/Morlaven.so build/asan/unit \
		build/fuzz/fuzz_sampling $(BENCH_LIBS)
	CXX="$(CXX)" FUZZ_SECONDS=$(FUZZ_SECONDS) tests/run -j $(JOBS) valgrind slurm vendor-faults \
		platform package samplers fuzz cross matrix asan r unit docs vendor harness bench

clean:
	rm -rf build Morlaven.so src/*.o
