# The man page passes mandoc's checks: nothing worse than a style hint.
set -u
. "$(dirname "$0")/../support/shell_test.sh"

command -v mandoc >/dev/null || skip "mandoc is not installed"
out=$(mandoc -Tlint -W warning "$source_dir/docs/korv-php-opts.8" 2>&1) ||
  fail "mandoc -Tlint: $out"
finish
