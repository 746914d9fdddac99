# make check: every test (C++ unit tests, then the R tests through .C on the
# installed package). make demo: a whole fit of each family from R.
BUILD   ?= build
RLIB    := $(BUILD)/Rlib
JOBS    ?= $(shell nproc)

.PHONY: setup build install check check-cpp check-sanitize check-tsan check-portable check-valgrind check-r demo fuzz bench bench-fits bench-deps clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) >/dev/null

# The package is installed from a copy, so that builds in several build
# folders never share object files in src/.
PKG_FILES := DESCRIPTION NAMESPACE R src inst man tests

install: setup
	@rm -rf $(BUILD)/pkg && mkdir -p $(BUILD)/pkg $(RLIB)
	@cp -r $(wildcard $(PKG_FILES)) $(BUILD)/pkg/
	@rm -rf $(BUILD)/pkg/tests/cpp $(BUILD)/pkg/tests/fuzz
	@MAKEFLAGS=-j$(JOBS) R CMD INSTALL --no-test-load --library=$(RLIB) $(BUILD)/pkg >$(BUILD)/install.log 2>&1 \
	  || (cat $(BUILD)/install.log; exit 1)

check-cpp: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The C++ tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
check-sanitize: setup
	@cmake -S . -B $(BUILD)/sanitize -DMVMIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)/sanitize -j $(JOBS) >/dev/null
	@cd $(BUILD)/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The concurrency test (whole fits and densities from eight threads at once)
# built with ThreadSanitizer; any report fails the run.
check-tsan: setup
	@cmake -S . -B $(BUILD)/tsan -DMVMIX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS) >/dev/null
	@cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -R '^Concurrency\.'

# The C++ tests and the R tests once more with the processor-specific
# kernels switched off (MVMIX_NO_SIMD: the baseline vector code only, no AVX2
# clones), as where they are not available; the package is installed into
# $(BUILD)/portable/Rlib with the macro from a user Makevars.
PORTABLE := $(BUILD)/portable
check-portable: setup
	@cmake -S . -B $(PORTABLE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="-DMVMIX_NO_SIMD -Wno-psabi" >/dev/null
	@cmake --build $(PORTABLE) -j $(JOBS) >/dev/null
	@cd $(PORTABLE) && ctest --output-on-failure -j $(JOBS)
	@rm -rf $(PORTABLE)/pkg && mkdir -p $(PORTABLE)/pkg $(PORTABLE)/Rlib
	@cp -r $(wildcard $(PKG_FILES)) $(PORTABLE)/pkg/
	@rm -rf $(PORTABLE)/pkg/tests/cpp $(PORTABLE)/pkg/tests/fuzz
	@echo 'CPPFLAGS += -DMVMIX_NO_SIMD' >$(PORTABLE)/Makevars
	@R_MAKEVARS_USER=$(abspath $(PORTABLE)/Makevars) MAKEFLAGS=-j$(JOBS) R CMD INSTALL \
	  --no-test-load --library=$(PORTABLE)/Rlib $(PORTABLE)/pkg >$(PORTABLE)/install.log 2>&1 \
	  || (cat $(PORTABLE)/install.log; exit 1)
	@R_LIBS=$(abspath $(PORTABLE)/Rlib) Rscript scripts/run_r_tests.R

check-r: install
	@R_LIBS=$(abspath $(RLIB)) Rscript scripts/run_r_tests.R

check: check-cpp check-sanitize check-tsan check-r check-valgrind check-portable

# The R tests once under valgrind memcheck (R -d valgrind), one log per
# process in $(BUILD)/valgrind; fails on any invalid read or write, use of an
# uninitialised value or definite leak. About a minute; part of make check.
check-valgrind: install
	@bash scripts/check_valgrind.sh $(BUILD) $(abspath $(RLIB))

# The libFuzzer harness of tests/fuzz over every exported routine, built with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer, for
# FUZZ_SECONDS seconds; the corpus is kept in $(BUILD)/fuzz/corpus. Not part
# of make check.
FUZZ_SECONDS ?= 120
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh $(BUILD)

demo: install
	@R_LIBS=$(abspath $(RLIB)) Rscript scripts/demo.R

# make bench: time per EM iteration of mvmix against mclust and (when Debian's
# python3-sklearn is installed: make bench-deps, which also installs the SQUAREM package
# that make bench-fits compares the accelerated loop with) scikit-learn, plus memory;
# never part of make check. BENCH_GRID=headline runs n = 1e5, p = 5, g = 4 only.
# Then the thread-scaling table of the four EM loops (bench/threads.cpp).
BENCH_GRID ?= full
bench: build install
	@Rscript bench/bench.R $(BUILD) $(BENCH_GRID)
	@$(BUILD)/skew_iteration
	@$(BUILD)/threads

# make bench-fits: whether mvmix reaches the maximum (g = 1 against sn::selm,
# nested fits, simulated mixtures, the normal family against Mclust), the
# accelerated EM against the plain one, and the time of default fits; never
# part of make check. BENCH_FITS=quick runs a smaller grid.
BENCH_FITS ?= full
bench-fits: install
	@Rscript bench/bench_fits.R $(BUILD) $(BENCH_FITS)

# make bench-shards: time and bytes per EM iteration of a fit over row shards
# on 1, 2, 4 and 8 local workers of one thread each (n = 4e6, p = 10, g = 5,
# rows generated on the workers), with the parallel efficiency against one
# worker; never part of make check.
.PHONY: bench-shards
bench-shards: install
	@R_LIBS=$(abspath $(RLIB)) Rscript bench/bench_shards.R

# make bench-large: the wall time of a default skew-t fit of 10^6 x 10 rows
# with 10 components on all threads (a few minutes); never part of make check.
.PHONY: bench-large
bench-large: install
	@R_LIBS=$(abspath $(RLIB)) Rscript bench/bench_large_fit.R

bench-deps:
	@DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
	  python3-sklearn python3-threadpoolctl r-cran-squarem >/dev/null

clean:
	rm -rf $(BUILD) src/*/*.o src/*.so
