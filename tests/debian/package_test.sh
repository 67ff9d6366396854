# Builds the Debian package with scripts/build-deb (which fails on any lintian
# tag) and checks what it holds, its maintainer scripts, and its life beside
# a product's, played with dpkg in scratch roots by life.sh. Slow, so it runs
# only when KORV_TEST_DEB=1.
set -u
. "$(dirname "$0")/../support/shell_test.sh"
. "$(dirname "$0")/../systemd/container.sh"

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
    ./usr/share/doc/korv-php-opts/examples/postrm-snippet.sh \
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

# The maintainer scripts as debhelper made them, run with systemd's helpers
# stubbed (they only log their arguments) and systemd taken to be running:
# an upgrade stops nothing and restarts the timer (deb-systemd-invoke
# restarts a timer only when it is enabled or running), a removal stops the
# timer, and no script starts or stops the service.
control=$scratch/control
dpkg-deb -e "$deb" "$control"
mkdir -p "$scratch/stubs" "$scratch/run-systemd"
for stub in deb-systemd-invoke deb-systemd-helper systemctl; do
  printf '#!/bin/sh\necho "${0##*/} $*" >>"%s"\n' "$scratch/calls" \
    >"$scratch/stubs/$stub"
  chmod +x "$scratch/stubs/$stub"
done
# maintainer_script NAME ARGS...: runs it if the package has it.
maintainer_script() {
  [ -e "$control/$1" ] || return 0
  sed "s|/run/systemd/system|$scratch/run-systemd|g" "$control/$1" \
    >"$scratch/script"
  shift
  PATH=$scratch/stubs:$PATH sh "$scratch/script" "$@" ||
    fail "the maintainer script failed: $*"
}
# calls: the starts and stops that the scripts asked for since the last call.
calls() {
  touch "$scratch/calls"
  grep -E '^(deb-systemd-invoke|systemctl) ' "$scratch/calls" |
    grep -v 'daemon-reload'
  rm -f "$scratch/calls"
}
# An upgrade, in dpkg's order.
maintainer_script prerm upgrade "$version+1"
maintainer_script preinst upgrade "$version"
maintainer_script postinst configure "$version"
expect_same "upgrade: what is stopped and started" \
  "deb-systemd-invoke restart korv-php-opts-report.timer" "$(calls)"
maintainer_script prerm remove
maintainer_script postrm remove
expect_same "removal: what is stopped and started" \
  "deb-systemd-invoke stop korv-php-opts-report.timer" "$(calls)"

reason=$(container_unavailable)
if [ -n "$reason" ]; then
  echo "NOTE: the package's life is not played: $reason"
  finish
fi

debs=$scratch/debs
mkdir -p "$debs"
cp "$deb" "$debs/korv-php-opts_1.deb"
# The upgrade: the same package under a later version.
dpkg-deb -R "$deb" "$scratch/later"
sed -i "s/^Version: .*/Version: $version+1/" "$scratch/later/DEBIAN/control"
dpkg-deb -b --root-owner-group "$scratch/later" \
  "$debs/korv-php-opts_2.deb" >/dev/null

# wardline_deb VERSION DEFAULTS: a product that ships DEFAULTS as the new
# defaults of its PHP module, /usr/share/wardline/module.ini, and keeps the
# live file under /etc with the snippets, as the README shows.
wardline_deb() {
  dir=$scratch/wardline-$1
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/wardline"
  printf '%s' "$2" >"$dir/usr/share/wardline/module.ini"
  printf '%s\n' "Package: wardline" "Version: $1" "Architecture: all" \
    "Maintainer: korv-php-opts maintainers <korv-php-opts@example.com>" \
    "Depends: korv-php-opts" \
    "Description: product whose PHP module korv-php-opts looks after" \
    >"$dir/DEBIAN/control"
  for script in postinst postrm; do
    { printf '#!/bin/sh\nset -e\n' &&
      cat "$source_dir/examples/$script-snippet.sh" \
        "$source_dir/tests/debian/wardline/$script"; } >"$dir/DEBIAN/$script"
    chmod 0755 "$dir/DEBIAN/$script"
  done
  dpkg-deb -b --root-owner-group "$dir" "$debs/wardline_$1.deb" >/dev/null
}

wardline_deb 1 '; Wardline PHP module
enabled=On
mode=strict
log_level=warning
'
wardline_deb 2 '; Wardline PHP module
enabled=On
mode=balanced
log_level=warning
cache_ttl=300
'
wardline_deb 3 '; Wardline PHP module
enabled=On
mode=balanced
log_level=warning
cache_ttl=120
upload_dir=/var/lib/wardline/uploads
'

# life_root ROOT: a scratch root whose dpkg database holds the packages that
# korv-php-opts depends on (the host's, under /usr), with the packages and
# life.sh in /life.
life_root() {
  container_make "$1"
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" \
    "$1/var/lib/dpkg/triggers" "$1/life"
  : >"$1/var/lib/dpkg/available"
  for dep in $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g'); do
    dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\n' \
      "$dep" >>"$1/var/lib/dpkg/status"
    dpkg-query -W -f='Version: ${Version}\nArchitecture: ${Architecture}\n' \
      "$dep" >>"$1/var/lib/dpkg/status"
    printf 'Maintainer: the host\nDescription: the host'"'"'s\n\n' \
      >>"$1/var/lib/dpkg/status"
    : >"$1/var/lib/dpkg/info/$dep.list"
  done
  cp "$debs"/*.deb "$source_dir/tests/debian/life.sh" "$1/life/"
}

# What is left of korv-php-opts in ROOT once both packages are purged.
leftovers() {
  (cd "$1" && find etc var "../$(basename "$1").usr" -name '*korv*' | sort)
}

# What life.sh shows, booted. Upgrades of korv-php-opts keep the timer as
# it was; the product's upgrades carry new defaults over and keep the
# administrator's log_level, and say so in the package's output; lost old
# defaults cost nothing but their own carry-over (every value is then kept
# as the administrator's); removal keeps the product's files and purge
# takes them all.
cat >"$scratch/life.boot" <<'EOF'
== korv-php-opts installed
korv-php-opts-report.timer is a disabled or a static unit, not starting it.
timer disabled inactive
files:
== wardline 1 installed
timer enabled active
files: /etc/wardline /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=strict
log_level=warning
== the administrator raises log_level
timer enabled active
files: /etc/wardline /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=strict
log_level=debug
== wardline 2 installed
korv_php_opts_upgrade: update of /etc/wardline/module.ini:
set mode: strict -> balanced
added cache_ttl: 300
timer enabled active
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
== korv-php-opts upgraded
timer enabled active
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
== the old defaults deleted
timer enabled active
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
== wardline 3 installed
korv_php_opts_upgrade: /var/lib/wardline/default.module.ini is missing; keeping every value of /etc/wardline/module.ini and adding only new keys
korv_php_opts_upgrade: update of /etc/wardline/module.ini:
kept enabled: On (the default changed from (absent) to On)
kept mode: balanced (the default changed from (absent) to balanced)
kept log_level: debug (the default changed from (absent) to warning)
kept cache_ttl: 300 (the default changed from (absent) to 120)
added upload_dir: /var/lib/wardline/uploads
timer enabled active
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
upload_dir=/var/lib/wardline/uploads
== the administrator disables the timer
timer disabled inactive
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
upload_dir=/var/lib/wardline/uploads
== korv-php-opts installed again
korv-php-opts-report.timer is a disabled or a static unit not running, not starting it.
timer disabled inactive
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
upload_dir=/var/lib/wardline/uploads
== wardline removed
timer disabled inactive
files: /etc/wardline /etc/wardline/.module.ini.korv-lock /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=balanced
log_level=debug
cache_ttl=300
upload_dir=/var/lib/wardline/uploads
== wardline purged
timer disabled inactive
files:
== wardline 1 installed again
timer enabled active
files: /etc/wardline /etc/wardline/module.ini /var/lib/wardline /var/lib/wardline/default.module.ini
; Wardline PHP module
enabled=On
mode=strict
log_level=warning
== both purged
files:
EOF
# In a chroot nothing runs, and no maintainer script asks systemd for
# anything.
sed -e '/^korv-php-opts-report.timer is a /d' -e 's/^\(timer [a-z]*\) .*/\1/' \
  "$scratch/life.boot" >"$scratch/life.chroot"

life_root "$scratch/booted"
# A booted system lets maintainer scripts start units: no policy-rc.d that
# forbids it, as container images of Debian have (a whiteout in the
# overlay's upper layer hides the host's).
mkdir -p "$scratch/booted.usr/sbin"
mknod "$scratch/booted.usr/sbin/policy-rc.d" c 0 0
printf '%s\n' "[Service]" "Type=oneshot" \
  "ExecStart=/bin/sh /life/life.sh boot" \
  "StandardOutput=file:/life/observed" "StandardError=inherit" \
  >"$scratch/booted/etc/systemd/system/life.service"
container_boot "$scratch/booted" life.service >"$scratch/boot.log" 2>&1 ||
  fail "the life in a booted container did not run: $(cat "$scratch/boot.log")"
expect_file "booted: the life" "$scratch/booted/life/observed" \
  "$scratch/life.boot"
expect_same "booted: what is left" "" "$(leftovers "$scratch/booted")"

life_root "$scratch/chroot"
container_chroot "$scratch/chroot" /bin/sh /life/life.sh chroot \
  >"$scratch/observed.chroot" 2>&1 ||
  fail "the life in a chroot did not run: $(cat "$scratch/observed.chroot")"
expect_file "chroot: the life" "$scratch/observed.chroot" "$scratch/life.chroot"
expect_same "chroot: what is left" "" "$(leftovers "$scratch/chroot")"
finish
