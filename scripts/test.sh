#!/usr/bin/env bash
# Builds everything and runs every test, twice: the normal build (build/), then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), where any memory error, undefined behaviour or leak fails the
# test that meets it. Installs what is missing, starts a private PostgreSQL
# server on 127.0.0.1 for the tests that need a network server and the TDS
# test server in front of it for the SQL Server path, and stops them again
# whatever happens. STOREMAINT_SANITIZE=0 skips the sanitizer run.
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
# The SQL Server look-alike in front of it, once for every TDS version the
# tests speak (7.4 is the one most tests use); its servers are this run's own.
STOREMAINT_TDS_STATE=$(mktemp -d "${TMPDIR:-/tmp}/storemaint-tds.XXXXXX")
export STOREMAINT_TDS_STATE
trap 'bash "$root/scripts/tds-test-server.sh" stop >/dev/null 2>&1 || true; rm -rf "$STOREMAINT_TDS_STATE"
      bash "$root/scripts/pg-test-server.sh" stop >/dev/null 2>&1 || true' EXIT
export STOREMAINT_TDS_LOGIN=storemaint_test STOREMAINT_TDS_PASSWORD=storemaint-test-password
for v in 7.1 7.2 7.3 7.4; do
  tds_port=$(bash "$root/scripts/tds-test-server.sh" start --pg-port "$STOREMAINT_PG_PORT" --pg-database storemaint \
    --login "$STOREMAINT_TDS_LOGIN" --password "$STOREMAINT_TDS_PASSWORD" --tds-version "$v" | sed -n 's/^TDS_PORT=//p')
  export "STOREMAINT_TDS_PORT_${v/./_}=$tds_port"
done
export STOREMAINT_TDS_PORT=$STOREMAINT_TDS_PORT_7_4
# Servers that encrypt otherwise than the default one (a server with a
# certificate: the login alone is encrypted): forcing encryption, an old one
# with TLS 1.0 only, one without encryption.
tds_start() {
  bash "$root/scripts/tds-test-server.sh" start --pg-port "$STOREMAINT_PG_PORT" --pg-database storemaint \
    --login "$STOREMAINT_TDS_LOGIN" --password "$STOREMAINT_TDS_PASSWORD" "$@" | sed -n 's/^TDS_PORT=//p'
}
STOREMAINT_TDS_PORT_ENCRYPTION_REQUIRED=$(tds_start --encryption required)
STOREMAINT_TDS_PORT_TLS_1_0=$(tds_start --tls-max 1.0)
STOREMAINT_TDS_PORT_ENCRYPTION_NONE=$(tds_start --encryption not-supported)
export STOREMAINT_TDS_PORT_ENCRYPTION_REQUIRED STOREMAINT_TDS_PORT_TLS_1_0 STOREMAINT_TDS_PORT_ENCRYPTION_NONE
# A server whose user options turn NOCOUNT on for every session.
STOREMAINT_TDS_PORT_NOCOUNT=$(tds_start --user-options nocount)
export STOREMAINT_TDS_PORT_NOCOUNT
# A named instance, with its SQL Server Browser on UDP 1434 of an address of
# 127.0.0.0/8 of this run's own (test runs side by side each take one).
instance_host=127.77.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 ))
tds_start --host "$instance_host" --instance STORETEST >/dev/null
export STOREMAINT_TDS_INSTANCE="$instance_host\STORETEST"

(cd "$build" && ctest --output-on-failure --timeout 600 -j"$(nproc)")
if [ "$sanitize" != 0 ]; then
  # Installing and packaging the sanitizer build would only repeat the normal
  # build's checks of the install tree.
  (cd "$asan_build" && ctest --output-on-failure --timeout 900 -j"$(nproc)" -E '^install\.(tree|package)$')
fi
