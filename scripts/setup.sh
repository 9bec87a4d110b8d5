#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need,
# and the further packages named as arguments (scripts/fuzz.sh asks for clang).
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6sql6 libgl-dev
  unixodbc unixodbc-dev odbcinst tdsodbc libsqliteodbc odbc-postgresql
  postgresql sqlite3 libsqlite3-dev
  fonts-liberation fonts-arphic-uming fontconfig
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils librsvg2-bin dpkg-dev lintian
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-sqlglot python3-psycopg2 python3-tds
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The driver packages register themselves with unixODBC on most installs; make sure
# the three names the program uses are there whatever the package scripts did.
register() {
  local name=$1 lib=$2
  odbcinst -q -d -n "$name" >/dev/null 2>&1 && return 0
  [ -e "$lib" ] || { echo "setup: driver library $lib for $name not found" >&2; return 1; }
  printf '[%s]\nDescription=%s\nDriver=%s\nSetup=%s\nUsageCount=1\n' "$name" "$name" "$lib" "$lib" \
    | odbcinst -i -d -r >/dev/null
}
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
register FreeTDS "/usr/lib/$multiarch/odbc/libtdsodbc.so"
register SQLite3 "/usr/lib/$multiarch/odbc/libsqlite3odbc.so"
register "PostgreSQL Unicode" "/usr/lib/$multiarch/odbc/psqlodbcw.so"
