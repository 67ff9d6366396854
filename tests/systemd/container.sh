# Sourced by the shell tests that need a Debian system of their own: a scratch
# root whose /usr is the host's under an overlay (so that dpkg can install
# into it and nothing reaches the host), with /etc and /var of its own. The
# root either boots with systemd-nspawn, systemd as its first process and the
# host's network, or is entered with chroot, as a build chroot or a container
# without systemd would be.
#
#   container_unavailable        prints why no root can be run here, if so
#   container_make ROOT          lays out the root; files for /usr go to
#                                ROOT.usr (the overlay's upper layer)
#   container_boot ROOT UNIT     boots it until UNIT ends; the status is the
#                                status of UNIT's main process
#   container_chroot ROOT CMD... runs CMD in it without systemd

container_unavailable() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root"
  elif ! command -v systemd-nspawn >/dev/null; then
    echo "systemd-nspawn is not installed (systemd-container)"
  elif ! command -v unshare >/dev/null; then
    echo "unshare is not installed (util-linux)"
  elif ! grep -qw overlay /proc/filesystems &&
      ! modprobe overlay 2>/dev/null; then
    echo "the kernel has no overlay file system"
  else
    # Cgroups, namespaces and /sys may still not let systemd boot.
    trial=$(mktemp -d "${TMPDIR:-/tmp}/korv-container-XXXXXX")
    container_make "$trial/tree"
    printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' \
      >"$trial/tree/etc/systemd/system/trial.service"
    if ! container_boot "$trial/tree" trial.service >"$trial/log" 2>&1; then
      echo "systemd-nspawn cannot boot a container here: $(tail -n 3 "$trial/log")"
    fi
    rm -rf "$trial"
  fi
}

container_make() {
  mkdir -p "$1/usr" "$1.usr" "$1.work" "$1/etc/systemd/system" \
    "$1/var/log/journal" "$1/tmp" "$1/run" "$1/proc" "$1/sys" "$1/dev"
  chmod 1777 "$1/tmp"
  # Debian 12 has merged /usr.
  for dir in bin sbin lib lib64; do ln -s "usr/$dir" "$1/$dir"; done
  cp /etc/passwd /etc/group /etc/nsswitch.conf /etc/hosts "$1/etc/"
  ln -s ../usr/lib/os-release "$1/etc/os-release"
  # Empty: systemd gives the boot a machine ID of its own.
  : >"$1/etc/machine-id"
}

# container_in_namespace ROOT CMD...: runs CMD in a mount namespace of its
# own in which ROOT/usr is the overlay, so that the mounts go with it.
container_in_namespace() (
  root=$1
  shift
  unshare -m --propagation private sh -c '
    root=$1
    shift
    mount -t overlay overlay \
      -o "lowerdir=/usr,upperdir=$root.usr,workdir=$root.work" "$root/usr" &&
      "$@"' sh "$root" "$@"
)

container_boot() {
  cat >"$1/etc/systemd/system/container-test.target" <<EOF
[Unit]
Description=What the test runs
Wants=$2
EOF
  ln -sf container-test.target "$1/etc/systemd/system/default.target"
  # The container ends with the unit, and with its status.
  mkdir -p "$1/etc/systemd/system/$2.d"
  cat >"$1/etc/systemd/system/$2.d/container-test-exit.conf" <<EOF
[Unit]
SuccessAction=exit-force
FailureAction=exit-force
EOF
  container_in_namespace "$1" timeout 300 systemd-nspawn --quiet \
    --register=no --keep-unit --directory="$1" --boot
}

container_chroot() (
  root=$1
  shift
  container_in_namespace "$root" sh -c '
    root=$1
    shift
    mount --bind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
      exec chroot "$root" "$@"' sh "$root" "$@"
)

# container_journal ROOT UNIT: what UNIT logged in the last boot of ROOT.
container_journal() {
  journalctl --no-pager -q -D "$1/var/log/journal" -u "$2" 2>&1
}
