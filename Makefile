# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR   ?= build
RUN_DIR     ?= build-release
BENCH_DIR   ?= build-bench
FUZZ_DIR    ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
                LSAN_OPTIONS='suppressions="$(CURDIR)/Tests/lsan.supp":print_suppressions=0' \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build test run install bench fuzz screenshots clean

all: build

deps:
	@scripts/install-deps

# The test build: Debug with AddressSanitizer and UBSan.
build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/prepare-tests $(BUILD_DIR)
	cd $(BUILD_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS)
	@scripts/run-main $(RUN_DIR)

# The release build installed under PREFIX: quillmere beside quillmere-mcp in bin, the desktop entry
# and the project file's MIME type (DESTDIR stages the files for a package).
install: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RUN_DIR) --prefix "$(PREFIX)"

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF \
	  -DQUILLMERE_BUILD_BENCHMARKS=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/Benchmarks/*Benchmarks; do [ -x "$$b" ] && "$$b" || exit 1; done

# The application's windows and panels as PNG files in screenshots/, drawn by the real X11 platform
# under Xvfb, for people to look at.
screenshots: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS) --target quillmere-screenshots
	@xvfb-run -a -s "-screen 0 1440x900x24" $(RUN_DIR)/bin/quillmere-screenshots $(CURDIR)/screenshots

# The fuzz targets, built with clang and libFuzzer (AddressSanitizer and UBSan), each run for
# FUZZ_SECONDS over a working copy of its seed corpus; new crash inputs land in $(FUZZ_DIR)/crashes.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMERE_FUZZ=ON -DQUILLMERE_BUILD_APP=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	@mkdir -p $(FUZZ_DIR)/crashes
	@for f in $(FUZZ_DIR)/Tests/Fuzz/fuzz-*; do \
	  name=$${f##*/fuzz-}; work="$(CURDIR)/$(FUZZ_DIR)/corpus/$$name"; mkdir -p "$$work"; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $(SANITIZER_ENV) "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix="$(CURDIR)/$(FUZZ_DIR)/crashes/$$name-" "$$work" "$(CURDIR)/Tests/Fuzz/corpus/$$name" || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR) $(RUN_DIR) $(BENCH_DIR) $(FUZZ_DIR)
