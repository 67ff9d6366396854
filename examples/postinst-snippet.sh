# korv_php_opts_upgrade [OLD [CUR [NEW]]]
#
# For the postinst of a product that has just unpacked new defaults for its
# PHP module to NEW. Brings the live file CUR up to date with
#
#   korv-php-opts -update -keep-layout -verbose -remove-keys -old OLD \
#     -cur CUR -new NEW
#
# which changes only the lines of the keys it updates and keeps every other
# line of CUR as the administrator wrote it (blank lines, comments, spacing),
# and only when that succeeds installs NEW as the old defaults OLD: the tool
# compares the live file with the defaults it last followed, so without this
# step the next update would carry nothing over and every report would list
# the keys that this update changed. What the update did (each key set, kept
# over a changed default, added, removed or not added) goes to standard
# output for the package log, after the line
# "korv_php_opts_upgrade: update of CUR:"; an update with nothing to say
# prints nothing. On failure both files stay as they were, the tool's error
# line is on standard error and its exit status is returned.
# When CUR does not exist yet (a first install), NEW is copied to OLD and CUR.
# When OLD is missing but CUR exists (the hidden file was deleted), one line
# on standard error says so and CUR is updated against empty old defaults:
# every value it holds counts as the administrator's and stays, only keys it
# lacks are added (and empty values filled in), nothing is removed; then NEW
# becomes OLD as usual.
#
# OLD defaults to /usr/share/korv-php-opts/.default.module.ini, CUR to
# /usr/share/korv-php-opts/module.ini, NEW to
# /var/korvane/files/wardline/module.ini; an empty argument stands for its
# default, so that `korv_php_opts_upgrade "" "" NEW` names NEW alone.
#
# POSIX sh, safe under set -e; it sets no variable of the caller. Copy the
# function into the postinst and call it, for example, as
#
#   configure)
#     korv_php_opts_upgrade
#     ;;
korv_php_opts_upgrade() (
  old=${1:-/usr/share/korv-php-opts/.default.module.ini}
  cur=${2:-/usr/share/korv-php-opts/module.ini}
  new=${3:-/var/korvane/files/wardline/module.ini}

  # Replaces $2 by a copy of $1 (mode and owner included) with one rename,
  # so that a reader sees either the whole old file or the whole new one.
  copy_over() {
    tmp=$(mktemp "$(dirname "$2")/.$(basename "$2").XXXXXX") || return
    # sync with a file argument fsyncs it (coreutils); elsewhere it may
    # refuse, and the rename alone has to do.
    cp -p "$1" "$tmp" && { sync "$tmp" 2>/dev/null || :; } &&
      mv -f "$tmp" "$2" || {
      status=$?
      rm -f "$tmp"
      return "$status"
    }
    sync "$(dirname "$2")" 2>/dev/null || :
  }

  if [ ! -e "$cur" ]; then
    # The live file comes last: until it exists, a new run starts over.
    mkdir -p "$(dirname "$old")" "$(dirname "$cur")" &&
      copy_over "$new" "$old" && copy_over "$new" "$cur"
    exit
  fi
  from=$old remove=-remove-keys
  # Against empty old defaults only the live file's empty values and the keys
  # it lacks count as untouched.
  if [ ! -e "$old" ]; then
    echo "korv_php_opts_upgrade: $old is missing; keeping every value of" \
      "$cur and adding only new keys" >&2
    mkdir -p "$(dirname "$old")" &&
      from=$(mktemp "$(dirname "$old")/.$(basename "$old").XXXXXX") || exit
    remove=
  fi
  # shellcheck disable=SC2086 # $remove is one option or none
  changes=$(korv-php-opts -update -keep-layout -verbose $remove -old "$from" \
    -cur "$cur" -new "$new") && status=0 || status=$?
  [ "$from" = "$old" ] || rm -f "$from"
  [ "$status" -eq 0 ] || exit "$status"
  if [ -n "$changes" ]; then
    echo "korv_php_opts_upgrade: update of $cur:"
    printf '%s\n' "$changes"
  fi
  copy_over "$new" "$old"
)
