# Run by package_test.sh inside a scratch Debian root, booted with systemd
# (MODE boot) or entered with chroot (MODE chroot): plays the life of a
# product, wardline, whose maintainer scripts use the snippets, beside
# upgrades of korv-php-opts, and prints what an administrator would see
# after each step. The packages are in the directory of this script.
#
#   sh life.sh MODE
set -u
mode=$1
debs=$(dirname "$0")
timer=korv-php-opts-report.timer
live=/etc/wardline/module.ini

# step TEXT COMMAND...: runs COMMAND, then shows its status and output if it
# failed, the lines of korv-php-opts (what -verbose says an update did among
# them), of the snippets and of systemd's helpers about the timer, the
# timer's state, the product's files and the live file.
step() {
  echo "== $1"
  shift
  "$@" >"$debs/out" 2>&1 && status=0 || status=$?
  [ "$status" -eq 0 ] || { echo "status $status:"; cat "$debs/out"; }
  grep -E '^(korv|set |kept |added |removed |not added )' "$debs/out"
  if [ -e "/lib/systemd/system/$timer" ]; then
    state="timer $(systemctl is-enabled "$timer")"
    [ "$mode" = boot ] && state="$state $(systemctl is-active "$timer")"
    echo "$state"
  fi
  echo "files:" $(find /etc/wardline /var/lib/wardline 2>/dev/null | sort)
  if [ -e "$live" ]; then cat "$live"; fi
}

edit() { sed -i 's/^log_level=warning$/log_level=debug/' "$live"; }

step "korv-php-opts installed" dpkg -i "$debs/korv-php-opts_1.deb"
step "wardline 1 installed" dpkg -i "$debs/wardline_1.deb"
step "the administrator raises log_level" edit
step "wardline 2 installed" dpkg -i "$debs/wardline_2.deb"
step "korv-php-opts upgraded" dpkg -i "$debs/korv-php-opts_2.deb"
step "the old defaults deleted" rm /var/lib/wardline/default.module.ini
step "wardline 3 installed" dpkg -i "$debs/wardline_3.deb"
# Without systemd there is nothing to stop.
now=--now
[ "$mode" = boot ] || now=
step "the administrator disables the timer" systemctl disable $now "$timer"
step "korv-php-opts installed again" dpkg -i "$debs/korv-php-opts_2.deb"
step "wardline removed" dpkg -r wardline
step "wardline purged" dpkg -P wardline
step "wardline 1 installed again" dpkg -i "$debs/wardline_1.deb"
step "both purged" dpkg -P wardline korv-php-opts
