# Runs examples/postrm-snippet.sh as a postrm would on purge (sh, set -e) on
# a scratch tree laid out as Debian's own PHP packages lay theirs: the live
# file under etc/, the old defaults under var/lib/.
set -u
. "$(dirname "$0")/../support/shell_test.sh"

old=$scratch/var/lib/wardline/default.module.ini
cur=$scratch/etc/wardline/module.ini

# purge: runs the function as a postrm does, in a shell of its own under
# set -e (which an `&&` list around a subshell would switch off); sets status
# and err, and checks that it left the caller's variables alone.
purge() {
  sh -e -c '
    . "$1/examples/postrm-snippet.sh"
    old=$2 cur=$3 target=mine
    korv_php_opts_purge "$old" "$cur"
    [ "$old,$cur,$target" = "$2,$3,mine" ] || {
      echo "the function changed the caller'"'"'s variables" >&2
      exit 99
    }' sh "$source_dir" "$old" "$cur" >/dev/null 2>"$scratch/err" &&
    status=0 || status=$?
  err=$(cat "$scratch/err")
}

# lay_out: the files a product's life leaves, a journal and a lock included,
# and a file of someone else in var/lib.
lay_out() {
  mkdir -p "$(dirname "$old")" "$(dirname "$cur")"
  for file in "$old" "$cur" "$(dirname "$cur")/.module.ini.korv-journal" \
      "$(dirname "$cur")/.module.ini.korv-lock"; do
    echo 'a=1' >"$file"
  done
  echo other >"$scratch/var/lib/other"
}

# expect_tree STEP LIST: the run succeeded silently and the scratch tree
# holds the files and directories of LIST (`find` order, sorted).
expect_tree() {
  expect_same "$1: status" 0 "$status"
  expect_same "$1: standard error" "" "$err"
  expect_same "$1: what is left" "$2" \
    "$(cd "$scratch" && find etc var admin 2>/dev/null | sort)"
}

lay_out
purge
expect_tree "purge" "etc
var
var/lib
var/lib/other"

purge
expect_tree "purge with nothing left" "etc
var
var/lib
var/lib/other"

# A directory that holds a file of the administrator stays, with that file.
lay_out
echo notes >"$scratch/etc/wardline/README.local"
purge
expect_tree "purge beside other files" "etc
etc/wardline
etc/wardline/README.local
var
var/lib
var/lib/other"
rm "$scratch/etc/wardline/README.local"

# A live file that is a link: the link goes, the file it names stays, and
# the tool's files go from beside both.
lay_out
mkdir "$scratch/admin"
echo 'a=2' >"$scratch/admin/module.ini"
echo j >"$scratch/admin/.module.ini.korv-journal"
echo l >"$scratch/admin/.module.ini.korv-lock"
rm "$cur"
ln -s ../../admin/module.ini "$cur"
purge
expect_tree "purge through a link" "admin
admin/module.ini
etc
var
var/lib
var/lib/other"
rm -r "$scratch/admin"

# What cannot be removed fails the postrm with rm's status and message.
lay_out
rm "$cur"
mkdir "$cur"
purge
expect_same "a directory as the live file: status" 1 "$status"
case $err in
  *"$cur"*) ;;
  *) fail "a directory as the live file: want rm's message, got [$err]" ;;
esac
[ -d "$cur" ] || fail "a directory as the live file: it was removed"
finish
