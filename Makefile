# make        builds Morlaven.so with R's toolchain and runs the example
# make check  builds everything and runs every test suite

R ?= R
RSCRIPT ?= Rscript

SOURCES := src/sampling.cpp src/registration.cpp
HEADERS := src/sampling.h

# The unit tests build the sampling unit as R would, and once more with
# -O3 -march=native, where a compiler free to fuse would change the bits.
CXX := $(shell $(R) CMD config CXX)
R_CPPFLAGS := $(shell $(R) CMD config --cppflags)
R_CXXFLAGS := $(shell $(R) CMD config CXXFLAGS)
NATIVE_CXXFLAGS := -O3 -march=native
UNIT_LIBS := -lgtest_main -lgtest -pthread

UNIT_OBJECTS := build/test_sampling.o build/r_double.o

.PHONY: all example check clean

all: example

Morlaven.so: $(SOURCES) $(HEADERS)
	$(R) CMD SHLIB -o $@ $(SOURCES)

example: Morlaven.so
	$(RSCRIPT) examples/stirling.R

build:
	mkdir -p build

build/sampling-r.o: src/sampling.cpp $(HEADERS) | build
	$(CXX) $(R_CPPFLAGS) $(R_CXXFLAGS) -c $< -o $@

build/sampling-native.o: src/sampling.cpp $(HEADERS) | build
	$(CXX) $(R_CPPFLAGS) $(NATIVE_CXXFLAGS) -c $< -o $@

build/%.o: tests/unit/%.cpp tests/unit/r_double.h $(HEADERS) | build
	$(CXX) -Isrc $(R_CXXFLAGS) -c $< -o $@

build/unit-r build/unit-native: build/unit-%: build/sampling-%.o $(UNIT_OBJECTS)
	$(CXX) -o $@ $^ $(UNIT_LIBS)

check: Morlaven.so build/unit-r build/unit-native
	tests/run

clean:
	rm -rf build Morlaven.so src/*.o
