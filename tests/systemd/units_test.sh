# Checks the systemd units with systemd-analyze verify, and the service's
# sandbox with systemd-analyze security, in a scratch root that holds the
# host's system units, ours and the built tool at the path the service runs,
# so that nothing needs to be installed. (sandboxed_report_test.sh runs the
# service where a container can be booted.)
set -u
. "$(dirname "$0")/../support/shell_test.sh"

command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed"
units=/lib/systemd/system
[ -e "$units/timers.target" ] || skip "$units holds no system units"

root=$scratch/tree
mkdir -p "$root/lib/systemd" "$root/usr/sbin"
cp -a "$units" "$root/lib/systemd/"
cp "$source_dir"/systemd/korv-php-opts-report.* "$root/lib/systemd/system/"
cp "$tool" "$root/usr/sbin/korv-php-opts"

# Unknown keys and bad values are only warned about, so the output must be
# empty as well.
if ! out=$(systemd-analyze verify --man=no --root="$root" \
    korv-php-opts-report.service korv-php-opts-report.timer 2>&1); then
  fail "systemd-analyze verify failed: $out"
elif [ -n "$out" ]; then
  fail "systemd-analyze verify warned: $out"
fi

# Exposure 2.5 at most, on systemd's scale of 0 (locked down) to 10; the
# threshold is given in tenths.
if ! out=$(systemd-analyze security --offline=true --threshold=25 \
    --root="$root" korv-php-opts-report.service 2>&1); then
  fail "the service is too exposed: $out"
fi
finish
