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
# The screens' scale factors are set through Qt's private interface, which
# ties the program to the exact Qt release it was built with (qt6-base-abi).
allowed="$needed qt6-base-abi libc6 libgcc-s1 libstdc++6 libsqlite3-0"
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
-rwxr-xr-x root/root ./opt/storemaint/bin/storemaint-archive
-rw-r--r-- root/root ./opt/storemaint/bin/storemaint-defaults.ini
-rw-r--r-- root/root ./usr/share/applications/storemaint.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/storemaint.svg
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/storemaint.png
-rw-r--r-- root/root ./usr/share/doc/storemaint/copyright
-rw-r--r-- root/root ./usr/share/doc/storemaint/changelog.gz"
dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' <<<"$listing")
[ -z "$dirs" ] || fail "folders of the package not 0755: $dirs"

dpkg-deb -x "$deb" "$tmp/root"
check_desktop_entry "$tmp/root/usr/share/applications/storemaint.desktop" /opt/storemaint/bin/storemaint
expect_eq "PNG icon size" "$(png_size "$tmp/root/usr/share/icons/hicolor/48x48/apps/storemaint.png")" "48x48"
check_version_without_display "$tmp/root/opt/storemaint/bin/storemaint" "$version"

# Maintainer scripts: postinst registers FreeTDS and SQLite3 with unixODBC only
# where an entry is missing and leaves every entry that is there as it is;
# prerm takes away exactly what postinst added. They run against a scratch
# registry (ODBCSYSINI).
dpkg-deb -e "$deb" "$tmp/control"
expect_same_lines "maintainer scripts" "$(cd "$tmp/control" && ls | grep -Ev '^(control|md5sums)$')" "postinst
prerm"
for s in postinst prerm; do
  [ -x "$tmp/control/$s" ] || fail "$s is not executable"
  sh -n "$tmp/control/$s" || fail "$s is not a valid shell script"
done

export ODBCSYSINI=$tmp/odbc
mkdir -p "$ODBCSYSINI"
ini=$ODBCSYSINI/odbcinst.ini

# As the driver packages leave it, with an administrator's comment and spacing
# (which odbcinst itself would not keep).
debian='[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=libtdsodbc.so\nSetup=libtdsS.so\nCPTimeout=\nCPReuse=\nUsageCount=1\n\n; changed by the administrator\n[SQLite3]\nDescription = SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\nCPTimeout=120\nUsageCount=1\n'
only_sqlite='[SQLite3]\nDriver=libsqlite3odbc.so\nUsageCount=1\n'
no_line_end='[PostgreSQL Unicode]\nDriver=psqlodbcw.so'

run_scripts() {
  local name=$1 calls=$2 step
  local -a steps argv
  IFS=';' read -ra steps <<<"$calls"
  for step in "${steps[@]}"; do
    read -ra argv <<<"$step"
    "$tmp/control/${argv[0]}" "${argv[@]:1}" >"$tmp/script.log" 2>&1 \
      || fail "$name: $step failed: $(cat "$tmp/script.log")"
  done
}

# After install and remove (and what may come between), odbcinst.ini is byte
# for byte as before.
# name | odbcinst.ini before | maintainer script calls
cases=(
  "beside the driver packages|$debian|postinst configure; prerm remove"
  "on an empty registry||postinst configure; prerm remove"
  "with one entry missing|$only_sqlite|postinst configure; prerm remove"
  "after a last line without its end|$no_line_end|postinst configure; prerm remove"
  "upgraded in between|$only_sqlite|postinst configure; prerm upgrade $version; postinst configure $version; prerm remove"
  "a failed removal in between|$only_sqlite|postinst configure; prerm remove; postinst abort-remove; prerm remove"
  "entries deleted by hand||prerm remove"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name before calls <<<"$c"
  printf "$before" >"$ini"
  cp "$ini" "$tmp/before.ini"
  run_scripts "$name" "$calls"
  cmp -s "$tmp/before.ini" "$ini" \
    || fail "$name: odbcinst.ini changed by install and remove: $(diff "$tmp/before.ini" "$ini")"
done

# While installed, each driver is registered once, as the program opens it,
# and an entry that was there is not touched.
for before in "" "$debian" "$only_sqlite" "$no_line_end"; do
  name="installed over '$(printf "$before" | head -n 1)'"
  printf "$before" >"$ini"
  run_scripts "$name" "postinst configure; prerm upgrade $version; postinst configure $version"
  expect_eq "$name: FreeTDS driver" "$(odbcinst -q -d -n FreeTDS | sed -n 's/^Driver=//p')" "libtdsodbc.so"
  expect_eq "$name: SQLite3 driver" "$(odbcinst -q -d -n SQLite3 | sed -n 's/^Driver *= *//p')" "libsqlite3odbc.so"
  expect_eq "$name: entries" "$(grep -c '^\[\(FreeTDS\|SQLite3\)\]' "$ini")" "2"
done
printf "$debian" >"$tmp/before.ini"
cp "$tmp/before.ini" "$ini"
run_scripts "installed beside the driver packages" "postinst configure"
cmp -s "$tmp/before.ini" "$ini" || fail "postinst changed entries that were there: $(diff "$tmp/before.ini" "$ini")"

# What lintian says of the package: nothing but the files under /opt, which is
# where the program belongs; and the binaries are built with the hardening
# flags (those checks report at the information level).
if command -v lintian >/dev/null 2>&1; then
  report=$(lintian --no-cfg --suppress-tags dir-or-file-in-opt "$deb" 2>"$tmp/lintian.log")
  [ -z "$report" ] || fail "lintian: $report"
  report=$(lintian --no-cfg -I --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie \
    "$deb" 2>>"$tmp/lintian.log")
  [ -z "$report" ] || fail "lintian: $report"
else
  fail "lintian is missing (scripts/setup.sh installs it)"
fi

exit $((failures > 0))
