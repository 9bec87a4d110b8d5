#!/usr/bin/env bash
# Builds everything and runs every test, twice: the normal build (build/), then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), where any memory error, undefined behaviour or leak fails the
# test that meets it. Installs what is missing, starts a private PostgreSQL
# server on 127.0.0.1 for the tests that need a network server, and stops it
# again whatever happens. STOREMAINT_SANITIZE=0 skips the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build=${STOREMAINT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

sanitize=${STOREMAINT_SANITIZE:-1}
asan_build=${STOREMAINT_ASAN_BUILD_DIR:-build-asan}
if [ "$sanitize" != 0 ]; then
  # Findings end the program that meets them (also the test listing run at
  # build time); the leak suppressions name only what comes from outside the
  # project (drivers, system libraries).
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # The benchmarks measure speed, which a sanitizer build cannot tell.
  cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTOREMAINT_SANITIZE=ON -DSTOREMAINT_BENCH=OFF
  cmake --build "$asan_build" -j"$(nproc)"
fi

pg_env=$(bash "$root/scripts/pg-test-server.sh" start)
eval "$pg_env"
trap 'bash "$root/scripts/pg-test-server.sh" stop >/dev/null 2>&1 || true' EXIT

(cd "$build" && ctest --output-on-failure --timeout 600 -j"$(nproc)")
if [ "$sanitize" != 0 ]; then
  # Installing and packaging the sanitizer build would only repeat the normal
  # build's checks of the install tree.
  (cd "$asan_build" && ctest --output-on-failure --timeout 900 -j"$(nproc)" -E '^install\.(tree|package)$')
fi
