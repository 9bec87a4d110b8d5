#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/, beside the normal
# build) and runs each for a given time, starting from the seeds in
# fuzz/seeds/<target>/ and keeping what it learns in build-fuzz/corpus/<target>/.
# Not part of the test command.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 600; the targets default to all four:
# ini_fuzz params_fuzz shortdate_fuzz connstring_fuzz. A finding stops that
# target with the crashing input in build-fuzz/findings/<target>/, and the
# script ends non-zero after running the others.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(ini_fuzz params_fuzz shortdate_fuzz connstring_fuzz)

bash scripts/setup.sh clang libclang-rt-14-dev

build=${STOREMAINT_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTOREMAINT_FUZZ=ON -DSTOREMAINT_TESTS=OFF -DSTOREMAINT_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

failed=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "== $t: ${seconds}s"
  if ! "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "${seeds[@]}"; then
    failed+=("$t")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (see $build/findings/)" >&2
  exit 1
fi
echo "fuzz: nothing found"
