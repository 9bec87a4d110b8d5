# Helpers of the install checks. Each check reports every failure, and the
# script's exit status says whether any failed.
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}

# expect_match WHAT TEXT EXTENDED-REGEX
expect_match() {
  printf '%s\n' "$2" | grep -Eq -- "$3" || fail "$1: '$2' does not match /$3/"
}

# The same lines, order aside.
expect_same_lines() {
  local what=$1 actual expected
  actual=$(printf '%s\n' "$2" | sed '/^$/d' | sort)
  expected=$(printf '%s\n' "$3" | sed '/^$/d' | sort)
  [ "$actual" == "$expected" ] || fail "$what differ (< got, > expected):
$(diff <(printf '%s\n' "$actual") <(printf '%s\n' "$expected") || true)"
}

# Value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
  sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1" | head -n 1
}

# Width x height of a PNG file, from its header.
png_size() {
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "${w}x${h}"
}

# Checks the desktop entry as menus read it: valid, named in English and
# Traditional Chinese, starting EXECUTABLE, with the hicolor icon "storemaint".
check_desktop_entry() {
  local file=$1 executable=$2 out
  if ! out=$(desktop-file-validate "$file" 2>&1); then
    fail "desktop-file-validate rejects $file: $out"
  elif [ -n "$out" ]; then
    fail "desktop-file-validate warns about $file: $out"
  fi
  expect_eq "Exec" "$(desktop_value "$file" Exec)" "$executable"
  expect_eq "TryExec" "$(desktop_value "$file" TryExec)" "$executable"
  expect_eq "Icon" "$(desktop_value "$file" Icon)" "storemaint"
  expect_match "Name[zh_TW]" "$(desktop_value "$file" 'Name\[zh_TW\]')" '資料維護'
  expect_match "Comment[zh_TW]" "$(desktop_value "$file" 'Comment\[zh_TW\]')" '[^ -~]'
  expect_match "Name" "$(desktop_value "$file" Name)" '^[ -~]+$'
  expect_match "Comment" "$(desktop_value "$file" Comment)" '^[ -~]+$'
  expect_match "Categories" "$(desktop_value "$file" Categories)" '(^|;)(Office|Database);'
}

# Runs an installed storemaint with no display at all: --version must answer
# before any window system is touched.
check_version_without_display() {
  local exe=$1 version=$2 out
  out=$(env -i PATH=/usr/bin:/bin timeout 20 "$exe" --version 2>&1) \
    || fail "$exe --version failed: $out"
  expect_eq "$exe --version" "$out" "storemaint $version"
}
