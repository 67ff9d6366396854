# Runs examples/postinst-snippet.sh as a postinst would (sh, set -e) with the
# built tool on a scratch tree: a first install, a clean upgrade, an upgrade
# over edits of the administrator (whose layout stays), a second run, an
# upgrade after the old defaults were lost, and an update that fails; each
# with what it prints.
set -u
. "$(dirname "$0")/../support/shell_test.sh"

mkdir -p "$scratch/bin" "$scratch/delivered"
ln -s "$tool" "$scratch/bin/korv-php-opts"
old=$scratch/live/.default.module.ini
cur=$scratch/live/module.ini
new=$scratch/delivered/module.ini

# upgrade: runs the function with the three paths, as a postinst does, in a
# shell of its own under set -e (which an `&&` list around a subshell would
# switch off); sets status, out and err.
upgrade() {
  PATH=$scratch/bin:$PATH sh -e -c '
    . "$1/examples/postinst-snippet.sh"
    korv_php_opts_upgrade "$2" "$3" "$4"' \
    sh "$source_dir" "$old" "$cur" "$new" >"$scratch/out" 2>"$scratch/err" &&
    status=0 || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# deliver TEXT: new defaults arrive.
deliver() { printf '%s' "$1" >"$new"; }

# expect_live STEP TEXT [LINES]: the run succeeded, said nothing on standard
# error and, on standard output, what the update did: the line naming the
# live file, then LINES; nothing without LINES. The live file holds TEXT,
# the old defaults are now the delivered ones, and no temporary file was
# left behind.
expect_live() {
  expect_same "$1: status" 0 "$status"
  expect_same "$1: standard error" "" "$err"
  if [ -n "${3:-}" ]; then
    expect_same "$1: standard output" "korv_php_opts_upgrade: update of $cur:
$3" "$out"
  else
    expect_same "$1: standard output" "" "$out"
  fi
  printf '%s' "$2" >"$scratch/want"
  expect_file "$1: live file" "$cur" "$scratch/want"
  expect_file "$1: old defaults" "$old" "$new"
  # The lock file of the updates stays, as it should.
  expect_same "$1: files beside the live file" ".default.module.ini
module.ini" "$(ls -A "$scratch/live" | grep -v '^\.module\.ini\.korv-lock$')"
}

deliver 'a=1
b=2
c=3
'
upgrade
expect_live "first install" 'a=1
b=2
c=3
'

# b changes, c is dropped and d arrives; nothing was edited.
deliver 'a=1
b=20
d=4
'
upgrade
expect_live "clean upgrade" 'a=1
b=20
d=4
' 'set b: 2 -> 20
removed c
added d: 4'

# The administrator raised a, noted why in their own layout, and added a
# section; the update keeps all of it and changes only the line of b.
printf 'a = 7   ; raised for the import\nb=20\nd=4\n\n[site]\nx=y\n' >"$cur"
deliver 'a=1
b=30
d=4
'
edited='a = 7   ; raised for the import
b=30
d=4

[site]
x=y
'
upgrade
# a keeps the administrator's 7 without a line: its default did not change.
expect_live "upgrade over edits" "$edited" 'set b: 20 -> 30'
upgrade
expect_live "second run" "$edited"

# The old defaults are gone: every live value stays, even b, which was
# still at its default; e is added after the last key, and nothing is
# removed.
rm "$old"
printf 'a=7\nb=30\nd=4\nstale=1\n\n[site]\nx=y\n' >"$cur"
deliver 'a=1
b=31
d=4
e=5
'
upgrade
expect_same "lost old defaults: standard error" \
  "korv_php_opts_upgrade: $old is missing; keeping every value of $cur and adding only new keys" \
  "$err"
err=""
expect_live "lost old defaults" 'a=7
b=30
d=4
stale=1
e=5

[site]
x=y
' 'kept a: 7 (the default changed from (absent) to 1)
kept b: 30 (the default changed from (absent) to 31)
kept d: 4 (the default changed from (absent) to 4)
added e: 5'

# A live file that does not parse: nothing moves, the tool's status and its
# error line come back.
printf 'a=7\njustaword\n' >"$cur"
cp "$cur" "$scratch/cur.before"
cp "$old" "$scratch/old.before"
deliver 'a=1
b=40
'
upgrade
expect_same "failed update: status" 1 "$status"
expect_same "failed update: standard output" "" "$out"
case $err in
  "korv-php-opts: $cur:2: "*) ;;
  *) fail "failed update: want the tool's error line for $cur:2, got [$err]" ;;
esac
expect_file "failed update: live file" "$cur" "$scratch/cur.before"
expect_file "failed update: old defaults" "$old" "$scratch/old.before"
finish
