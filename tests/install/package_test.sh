#!/usr/bin/env bash
# The Debian package, built by cpack from the build tree into a scratch folder
# and read with dpkg-deb; nothing is installed into the system. Its maintainer
# scripts run against a scratch unixODBC driver registry (ODBCSYSINI).
#
#   package_test.sh CPACK BUILD_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/lib.sh"

cpack=$1
build=$2
version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
debs=("$tmp"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $tmp/out" >&2; exit 1; }
deb=${debs[0]}

expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" "storemaint"
expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$(dpkg --print-architecture)"

# Depends: what the program needs at run time, and nothing needed only to build
# or test it (compilers, -dev packages, Qt's test library, the PostgreSQL server
# and driver of the tests, the virtual display...). A build with sanitizers
# links their run-time libraries as well.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//; s/^ +//; s/ +$//' | sed '/^$/d' | sort -u)
needed="libqt6core6 libqt6gui6 libqt6widgets6 libodbc2 odbcinst tdsodbc libsqliteodbc fonts-liberation fonts-arphic-uming"
allowed="$needed libc6 libgcc-s1 libstdc++6 libsqlite3-0"
for p in $needed; do
  grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
done
for p in $depends; do
  [[ " $allowed " == *" $p "* || "$p" =~ ^lib(a|ub|t)san[0-9]+$ ]] \
    || fail "Depends names $p, which the program does not need at run time"
done

# Contents: the program's folder in /opt and the menu entry with its icon in
# /usr/share, owned by root; nothing else.
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$listing")
expect_same_lines "files of the package" "$files" "-rwxr-xr-x root/root ./opt/storemaint/bin/storemaint
-rwxr-xr-x root/root ./opt/storemaint/bin/mkdemodb
-rw-r--r-- root/root ./opt/storemaint/bin/storemaint-defaults.ini
-rw-r--r-- root/root ./usr/share/applications/storemaint.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/storemaint.svg
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/storemaint.png"
dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' <<<"$listing")
[ -z "$dirs" ] || fail "folders of the package not 0755: $dirs"

dpkg-deb -x "$deb" "$tmp/root"
check_desktop_entry "$tmp/root/usr/share/applications/storemaint.desktop" /opt/storemaint/bin/storemaint
expect_eq "PNG icon size" "$(png_size "$tmp/root/usr/share/icons/hicolor/48x48/apps/storemaint.png")" "48x48"
check_version_without_display "$tmp/root/opt/storemaint/bin/storemaint" "$version"

# Maintainer scripts: postinst takes a reference to each driver entry the
# program opens (unixODBC's UsageCount), prerm gives it back, so an entry the
# driver package or the administrator also holds survives the removal.
dpkg-deb -e "$deb" "$tmp/control"
expect_same_lines "maintainer scripts" "$(cd "$tmp/control" && ls | grep -Ev '^(control|md5sums)$')" "postinst
prerm"
for s in postinst prerm; do
  [ -x "$tmp/control/$s" ] || fail "$s is not executable"
  sh -n "$tmp/control/$s" || fail "$s is not a valid shell script"
done

export ODBCSYSINI=$tmp/odbc
mkdir -p "$ODBCSYSINI"

# Usage counts of FreeTDS and SQLite3 ("-" for no entry), e.g. "2 -".
counts() {
  local name c out=()
  for name in FreeTDS SQLite3; do
    c=$(sed -n "/^\[$name\]/,/^\[/{s/^UsageCount *= *//p}" "$ODBCSYSINI/odbcinst.ini" 2>/dev/null | head -n 1)
    out+=("${c:--}")
  done
  echo "${out[*]}"
}

# name | odbcinst.ini before | maintainer script calls | usage counts after
sections_1_1='[FreeTDS]\nDriver=libtdsodbc.so\nUsageCount=1\n\n[SQLite3]\nDriver=libsqlite3odbc.so\nUsageCount=1\n'
cases=(
  "install on an empty registry||postinst configure|1 1"
  "install beside the driver packages|$sections_1_1|postinst configure|2 2"
  "remove after installing alone||postinst configure; prerm remove|- -"
  "remove leaves the driver packages' entries|$sections_1_1|postinst configure; prerm remove|1 1"
  "upgrade keeps one reference|$sections_1_1|postinst configure; prerm upgrade $version; postinst configure $version|2 2"
  "failed removal restores the reference|$sections_1_1|postinst configure; prerm remove; postinst abort-remove|2 2"
  "remove when the entries were deleted by hand||prerm remove|- -"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name before calls after <<<"$c"
  printf "$before" >"$ODBCSYSINI/odbcinst.ini"
  IFS=';' read -ra steps <<<"$calls"
  for step in "${steps[@]}"; do
    read -ra argv <<<"$step"
    "$tmp/control/${argv[0]}" "${argv[@]:1}" >"$tmp/script.log" 2>&1 \
      || fail "$name: $step failed: $(cat "$tmp/script.log")"
  done
  expect_eq "$name: usage counts of FreeTDS and SQLite3" "$(counts)" "$after"
done

# The entries postinst makes are the ones the program connects through.
: >"$ODBCSYSINI/odbcinst.ini"
"$tmp/control/postinst" configure >/dev/null 2>&1
expect_eq "FreeTDS driver" "$(odbcinst -q -d -n FreeTDS | sed -n 's/^Driver=//p')" "libtdsodbc.so"
expect_eq "SQLite3 driver" "$(odbcinst -q -d -n SQLite3 | sed -n 's/^Driver=//p')" "libsqlite3odbc.so"

exit $((failures > 0))
