# `make run` starts the app, `make test` builds everything and runs every test. Both do their own set-up.
SHELL := /bin/bash
GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-unit test-asan test-tsan test-ui test-e2e bench install dist

setup:
	scripts/setup

build: setup
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

run: build
	./build/kelvara

test: test-unit test-asan test-tsan test-ui test-e2e

test-unit: build
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE e2e

# The engine under AddressSanitizer + UndefinedBehaviorSanitizer, and the walker under ThreadSanitizer.
test-asan: setup
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_APP=OFF -DKELVARA_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L engine

test-tsan: setup
	cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_APP=OFF -DKELVARA_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L engine

test-ui: setup
	cd ui && npm test

test-e2e: build
	ctest --test-dir build --output-on-failure -L e2e

bench:
	bench/run

# `make install PREFIX=/opt/x` (default ~/.local); `make dist MINISIGN_KEY=release.key` also signs.
PREFIX ?= $(HOME)/.local
install: build
	packaging/install build "$(PREFIX)"

dist: build
	packaging/dist build build/dist
