# `make run` starts the app, `make test` builds everything and runs every test. Both do their own set-up.
SHELL := /bin/bash
GEN := -G Ninja
JOBS ?= $(shell nproc)
FUZZ_TARGETS ?= bridge_line update_feed minisign update_package outbox export_reader

.PHONY: setup build run lint format test test-unit test-stress test-asan test-lsan test-tsan test-ui test-e2e fuzz bench release install dist deb

setup:
	scripts/setup

# The build that runs the tests has the updater's test hooks; installed and shipped copies come from
# build-release, which has none.
build: setup
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_UPDATE_TEST_HOOKS=ON
	cmake --build build -j $(JOBS)

run: build
	./build/kelvara

test: lint test-unit test-asan test-lsan test-tsan test-ui test-e2e

test-unit: build
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE e2e

# The C++ the project writes (generated sources live in build/ and are left out).
CXX_SOURCES = $(shell git ls-files 'backend/*.cpp' 'backend/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.c')
UI_HAS = $(shell grep -q '"$(1)":' ui/package.json && echo yes)

# Layout (.clang-format), the checks of .clang-tidy over every source the build compiles, and the UI's
# own lint when it has one. Fails on the first finding.
lint: build
	clang-format-14 --dry-run --Werror $(CXX_SOURCES)
	run-clang-tidy-14 -quiet -p build -j $(JOBS) '^$(CURDIR)/(backend|tests|bench)/' > build/clang-tidy.log 2>&1 \
	  || { grep -E -A3 '(warning|error):' build/clang-tidy.log; exit 1; }
	$(if $(call UI_HAS,lint),cd ui && npm run lint)

format:
	clang-format-14 -i $(CXX_SOURCES)
	$(if $(call UI_HAS,format),cd ui && npm run format)

# The engine, host and bridge suites ten times over while two busy loops load the cores: a test that
# races the clock or the scheduler shows up here. Not part of `make test`.
test-stress: build
	loaders=(); for i in 1 2; do sh -c 'while :; do :; done' & loaders+=($$!); done; \
	trap 'kill $${loaders[@]}' EXIT; \
	ctest --test-dir build --output-on-failure -L 'engine|host|bridge' --repeat until-fail:10 -j 3

# The engine under AddressSanitizer + UndefinedBehaviorSanitizer, and the walker under ThreadSanitizer.
test-asan: setup
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_APP=OFF -DKELVARA_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L engine

# The host, bridge and updater suites and the fuzz corpora with the host library, the bridge module and the
# executable under AddressSanitizer (LeakSanitizer included: a leak fails the process at its exit) and
# UndefinedBehaviorSanitizer. The window module is built but never run here: GTK and WebKit are not ours to clean.
# Left out: the crash reporter's protocol test, whose probes crash on purpose (the sanitizers catch the crash
# before the handler under test can).
LSAN_TARGETS := kelvara host_tests telemetry_tests updates_tests cli_scan_tests \
  $(addprefix replay_,$(FUZZ_TARGETS))
test-lsan: setup
	cmake -S . -B build-lsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_SANITIZE=address,undefined -DKELVARA_UPDATE_TEST_HOOKS=ON
	cmake --build build-lsan -j $(JOBS) --target $(LSAN_TARGETS)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir build-lsan --output-on-failure -j $(JOBS) -L 'host|bridge|updates|fuzz' -E '^telemetry_protocol$$'

test-tsan: setup
	cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_APP=OFF -DKELVARA_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L engine

test-ui: setup
	cd ui && npm test

test-e2e: build
	ctest --test-dir build --output-on-failure -L e2e

# Coverage-guided fuzzing (libFuzzer, ASan+UBSan, clang) of every reader of outside input, each target for
# FUZZ_SECONDS (or FUZZ_RUNS executions, whichever ends first) from its seed corpus in tests/fuzz/corpus/<what>.
# New inputs collect in build-fuzz/corpus/<what>; a finding stops the run and lands in build-fuzz/findings/.
# `make test` replays the seed corpora.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
# The package and outbox targets write a file and a folder per input: on tmpfs that costs next to nothing.
FUZZ_TMPDIR ?= /dev/shm
fuzz: setup
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_TESTS=OFF \
	  -DKELVARA_FUZZ=ON -DKELVARA_SANITIZE=address,undefined
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	mkdir -p build-fuzz/findings
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  TMPDIR=$(FUZZ_TMPDIR) build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -runs=$(FUZZ_RUNS) -max_len=65536 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/findings/$$t- build-fuzz/corpus/$$t tests/fuzz/corpus/$$t || exit 1; \
	done

bench:
	bench/run

# `make install PREFIX=/opt/x` (default ~/.local); `make dist MINISIGN_KEY=release.key` also signs. A release
# key of its own: `cmake -S . -B build-release -DKELVARA_UPDATE_PUBKEY=...` once, the cache keeps it.
PREFIX ?= $(HOME)/.local
release: setup
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_TESTS=OFF -DKELVARA_UPDATE_TEST_HOOKS=OFF
	cmake --build build-release -j $(JOBS) --target kelvara

install: release
	packaging/install build-release "$(PREFIX)"

dist: release
	packaging/dist build-release build-release/dist

# build-release/deb/kelvara_<version>_<arch>.deb, checked by lintian when it is installed.
deb: release
	packaging/deb build-release build-release/deb
