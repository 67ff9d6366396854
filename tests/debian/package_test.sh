# Builds the Debian package with scripts/build-deb (which fails on any lintian
# error or warning) and checks what it holds. Slow, so it runs only when
# KORV_TEST_DEB=1.
set -u
. "$(dirname "$0")/../support/shell_test.sh"

[ "${KORV_TEST_DEB:-}" = 1 ] || skip "set KORV_TEST_DEB=1 to build the package"

out=$scratch/deb
if ! "$source_dir/scripts/build-deb" "$out" >"$scratch/log" 2>&1; then
  cat "$scratch/log" >&2
  fail "scripts/build-deb failed"
  finish
fi

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$out/korv-php-opts_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb"
[ -f "$out/korv-php-opts-dbgsym_${version}_${arch}.deb" ] ||
  fail "no -dbgsym package"

# libcurl is opened at run time, so only the explicit dependency names it.
case ", $(dpkg-deb -f "$deb" Depends), " in
  *", libcurl4, "*) ;;
  *) fail "Depends lacks libcurl4: $(dpkg-deb -f "$deb" Depends)" ;;
esac

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
for path in ./usr/sbin/korv-php-opts \
    ./usr/share/man/man8/korv-php-opts.8.gz \
    ./lib/systemd/system/korv-php-opts-report.service \
    ./lib/systemd/system/korv-php-opts-report.timer \
    ./usr/share/doc/korv-php-opts/copyright \
    ./usr/share/doc/korv-php-opts/examples/postinst-snippet.sh \
    ./usr/share/doc/korv-php-opts/examples/module.ini; do
  grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
done
# The live file and both defaults belong to the product.
if grep -E '^\./(usr/share/korv-php-opts|var)/' "$scratch/contents"; then
  fail "the package ships files of the product"
fi
# The units are installed, never enabled by the package itself.
if grep -E '\.wants/|^\./etc/systemd' "$scratch/contents"; then
  fail "the package enables a unit"
fi

dpkg-deb -x "$deb" "$scratch/unpacked"
sections=$(readelf -S "$scratch/unpacked/usr/sbin/korv-php-opts")
case $sections in
  *.symtab* | *.debug_info*) fail "/usr/sbin/korv-php-opts is not stripped" ;;
esac
expect_same "the packaged tool's version" "korv-php-opts $version" \
  "$("$scratch/unpacked/usr/sbin/korv-php-opts" -version)"
finish
