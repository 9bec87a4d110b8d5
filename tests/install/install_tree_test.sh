#!/usr/bin/env bash
# cmake --install of the build tree, into scratch folders only:
#  - into an ordinary prefix: every file of the program lands under it and
#    nothing outside it; the installed programs run from there;
#  - into /opt/storemaint below a DESTDIR: the program's folder, and the menu
#    entry with its icon in /usr/share where desktop menus look.
#
#   install_tree_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/lib.sh"

cmake=$1
build=$2
source=$3
version=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Installs with the given arguments; prints the installed files, one per line.
install_tree() {
  "$cmake" --install "$build" "$@" >"$tmp/install.log" 2>&1 \
    || { cat "$tmp/install.log" >&2; fail "cmake --install $* failed"; return; }
  cat "$build/install_manifest.txt"
}

# Files under a folder, relative to it.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||')
}

# The menu entry with its icons, and the package's documents, under share/.
share_files="applications/storemaint.desktop
icons/hicolor/scalable/apps/storemaint.svg
icons/hicolor/48x48/apps/storemaint.png
doc/storemaint/copyright
doc/storemaint/changelog.gz"

# Checks the installed files of one install, the menu files under SHARE.
check_tree() {
  local root=$1 prefix=$2 share=$3
  local bin=$root$prefix/bin
  for exe in storemaint mkdemodb storemaint-archive; do
    [ -x "$bin/$exe" ] || fail "$bin/$exe is not an executable"
  done
  cmp -s "$bin/storemaint-defaults.ini" "$source/config/storemaint-defaults.ini" \
    || fail "$bin/storemaint-defaults.ini is not the defaults file"
  check_desktop_entry "$root$share/applications/storemaint.desktop" "$prefix/bin/storemaint"
  expect_eq "PNG icon size" "$(png_size "$root$share/icons/hicolor/48x48/apps/storemaint.png")" "48x48"
  grep -q '<svg' "$root$share/icons/hicolor/scalable/apps/storemaint.svg" \
    || fail "the scalable icon is not an SVG image"
}

# An ordinary prefix: everything under it.
prefix=$tmp/prefix
manifest=$(install_tree --prefix "$prefix")
expect_same_lines "files installed under $prefix" "$(files_under "$prefix")" "bin/storemaint
bin/mkdemodb
bin/storemaint-archive
bin/storemaint-defaults.ini
$(sed 's|^|share/|' <<<"$share_files")"
outside=$(grep -v "^$prefix/" <<<"$manifest")
[ -z "$outside" ] || fail "installed outside the prefix $prefix: $outside"
check_tree "" "$prefix" "$prefix/share"

# The installed programs run from their folder: no path back into the build
# tree, the defaults file found beside the executable.
for exe in storemaint mkdemodb storemaint-archive; do
  rpath=$(readelf -d "$prefix/bin/$exe" | grep -E 'RPATH|RUNPATH')
  [[ "$rpath" != *"$build"* ]] || fail "$exe keeps a path into the build tree: $rpath"
done
check_version_without_display "$prefix/bin/storemaint" "$version"
env -u DISPLAY "$prefix/bin/storemaint" --help | grep -qxF "  $prefix/bin/" \
  || fail "the installed storemaint does not read its settings from $prefix/bin/"
"$prefix/bin/mkdemodb" --purchase 3 --sales 3 "$tmp/demo.db" >/dev/null 2>&1 \
  || fail "the installed mkdemodb cannot build a demo database"
"$prefix/bin/storemaint-archive" --help | grep -q '^結束代碼:' \
  || fail "the installed storemaint-archive does not answer --help"

# The program's own folder in /opt: the menu entry goes to /usr/share, which
# is what a desktop searches, and it starts the program in /opt.
root=$tmp/root
DESTDIR=$root install_tree --prefix /opt/storemaint >/dev/null
expect_same_lines "files installed for /opt/storemaint" "$(files_under "$root")" "opt/storemaint/bin/storemaint
opt/storemaint/bin/mkdemodb
opt/storemaint/bin/storemaint-archive
opt/storemaint/bin/storemaint-defaults.ini
$(sed 's|^|usr/share/|' <<<"$share_files")"
check_tree "$root" /opt/storemaint /usr/share

exit $((failures > 0))
