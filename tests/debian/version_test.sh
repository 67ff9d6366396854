# -version and --version print the version that debian/changelog gives the
# package, and the man page names the same one, so that none of them drifts.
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
case $(grep '^\.TH ' "$source_dir/docs/korv-php-opts.8") in
  *"\"korv-php-opts $version\""*) ;;
  *) fail "the man page's .TH does not name korv-php-opts $version" ;;
esac
finish
