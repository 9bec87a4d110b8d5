#!/usr/bin/env bash
# Builds everything and runs every test: installs what is missing, starts a
# private PostgreSQL server on 127.0.0.1 for the tests that need a network
# server, and stops it again whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build=${STOREMAINT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

pg_env=$(bash "$root/scripts/pg-test-server.sh" start)
eval "$pg_env"
trap 'bash "$root/scripts/pg-test-server.sh" stop >/dev/null 2>&1 || true' EXIT

cd "$build"
ctest --output-on-failure --timeout 600 -j"$(nproc)"
