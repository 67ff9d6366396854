# Sourced by the shell tests, which run as
#   sh tests/DIR/NAME_test.sh SOURCE_DIR TOOL
# Gives them source_dir, tool, a scratch directory removed at exit, and
# checks that name what failed. A test ends with `finish`; status 77 tells
# CTest that it was skipped.

source_dir=$1
tool=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korv-test-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# expect_same WHAT WANT GOT: the two texts are equal.
expect_same() {
  [ "$2" = "$3" ] || fail "$1: want [$2], got [$3]"
}

# expect_file WHAT FILE WANT_FILE: the two files hold the same bytes.
expect_file() {
  cmp -s "$2" "$3" || fail "$1: $2 differs from $3:
$(diff -u "$3" "$2")"
}

finish() {
  [ "$failures" -eq 0 ] && echo "PASS"
  exit "$((failures != 0))"
}
