# Boots a scratch container with systemd and runs korv-php-opts-report.service
# as shipped, sandbox and system-call filter included, with the built tool at
# /usr/sbin/korv-php-opts: the report must reach a loopback receiver on the
# host. Once with KORV_PHP_OPTS_ARGS naming files in the layout of Debian's
# own PHP packages (the live file 0640 and owned by a service user, so only
# CAP_DAC_READ_SEARCH lets the service read it), once with it empty, where
# the tool must read its built-in paths.
set -u
. "$(dirname "$0")/../support/shell_test.sh"
. "$(dirname "$0")/container.sh"

# A sanitizer's runtime does what the sandbox forbids (its run here spins
# until the time-out): such a build cannot stand for the shipped tool.
if readelf -d "$tool" | grep -qE 'NEEDED.*lib(a|t|ub)san'; then
  skip "$tool is a sanitizer build"
fi
reason=$(container_unavailable)
[ -z "$reason" ] || skip "cannot boot a container: $reason"
receiver=$(dirname "$tool")/tools/sentry_receiver

# report CASE ENV_FILE_LINES: boots a fresh container whose files the caller
# has put under $root (and $root.usr for /usr), with /etc/default/korv-php-opts
# holding the DSN of a new receiver and ENV_FILE_LINES; sets status (the
# service's) and received (what the receiver printed).
report() {
  "$receiver" 60 >"$scratch/received" 2>&1 &
  receiver_pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(head -n 1 "$scratch/received" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  mkdir -p "$root/etc/default"
  printf 'SENTRY_DSN=http://publickey@127.0.0.1:%s/42\n%s\n' "$port" "$2" \
    >"$root/etc/default/korv-php-opts"
  container_boot "$root" korv-php-opts-report.service \
    >"$scratch/boot.log" 2>&1 && status=0 || status=$?
  kill "$receiver_pid" 2>/dev/null
  wait "$receiver_pid" 2>/dev/null
  received=$(cat "$scratch/received")
  if [ "$status" -ne 0 ]; then
    fail "$1: the service ended with status $status:
$(container_journal "$root" korv-php-opts-report.service)"
  fi
}

# new_root: a container with the service as shipped and the built tool.
new_root() {
  root=$scratch/tree$1
  container_make "$root"
  mkdir -p "$root.usr/sbin"
  cp "$tool" "$root.usr/sbin/korv-php-opts"
  cp "$source_dir/systemd/korv-php-opts-report.service" \
    "$root/etc/systemd/system/"
}

# expect_message CASE TEXT: the receiver got one event whose message is TEXT.
expect_message() {
  case $received in
    *"\"Configs differ: $2\""*) ;;
    *) fail "$1: want an event with [Configs differ: $2], got [$received]" ;;
  esac
}

new_root 1
mkdir -p "$root/etc/wardline" "$root/var/lib/wardline"
printf 'a = 1\nb = 2\n' >"$root/var/lib/wardline/default.module.ini"
printf 'a = 1\nb = 5\n' >"$root/etc/wardline/module.ini"
chown nobody:nogroup "$root/etc/wardline/module.ini"
chmod 0640 "$root/etc/wardline/module.ini"
report "Debian layout" "KORV_PHP_OPTS_ARGS=-old /var/lib/wardline/default.module.ini -cur /etc/wardline/module.ini"
expect_message "Debian layout" "key: b, default value: 2, current value: 5"

# Empty, the variable must give the tool no argument at all: an empty one
# would be refused, with nothing sent.
new_root 2
mkdir -p "$root.usr/share/korv-php-opts"
printf 'a = 1\n' >"$root.usr/share/korv-php-opts/.default.module.ini"
printf 'a = 3\n' >"$root.usr/share/korv-php-opts/module.ini"
report "built-in paths" "KORV_PHP_OPTS_ARGS="
expect_message "built-in paths" "key: a, default value: 1, current value: 3"
finish
