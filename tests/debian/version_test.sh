# -version and --version print the version that debian/changelog gives the
# package, so that the two cannot drift apart.
set -u
. "$(dirname "$0")/../support/shell_test.sh"

version=$(sed -n '1s/^korv-php-opts (\([^)]*\)).*/\1/p' \
  "$source_dir/debian/changelog")
for option in -version --version; do
  out=$("$tool" "$option" 2>"$scratch/err") && status=0 || status=$?
  expect_same "$option: status" 0 "$status"
  expect_same "$option: standard output" "korv-php-opts $version" "$out"
  expect_same "$option: standard error" "" "$(cat "$scratch/err")"
done
finish
