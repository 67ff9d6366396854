# korv_php_opts_purge [OLD [CUR]]
#
# For the postrm of a product whose postinst keeps its PHP module's live file
# CUR with korv_php_opts_upgrade (postinst-snippet.sh), called on purge only:
# removes the old defaults OLD, the live file CUR, the journal and the lock
# file that korv-php-opts may have left beside the live file
# (.NAME.korv-journal, .NAME.korv-lock), and then the directories that held
# them if that left them empty. When CUR is a symbolic link, the link goes
# and the file it names stays, but the tool's files beside that file go too.
# On remove, call nothing: like a conffile, the live file holds the
# administrator's settings and stays until the package is purged, and a
# reinstall picks it up again.
#
# OLD and CUR default as in korv_php_opts_upgrade, an empty argument
# included. korv-php-opts itself is not needed, and may be gone already.
#
# POSIX sh, safe under set -e; it sets no variable of the caller. Copy the
# function into the postrm and call it, for example, as
#
#   purge)
#     korv_php_opts_purge
#     ;;
korv_php_opts_purge() (
  old=${1:-/usr/share/korv-php-opts/.default.module.ini}
  cur=${2:-/usr/share/korv-php-opts/module.ini}

  # Removes the journal and the lock file of the live file $1.
  remove_tool_files() {
    rm -f "$(dirname "$1")/.$(basename "$1").korv-journal" \
      "$(dirname "$1")/.$(basename "$1").korv-lock"
  }

  # A journal and a lock may sit beside the file a link names, too.
  if [ -L "$cur" ] && target=$(readlink -f "$cur"); then
    remove_tool_files "$target" || exit
  fi
  remove_tool_files "$cur" && rm -f "$old" "$cur" || exit
  rmdir "$(dirname "$cur")" "$(dirname "$old")" 2>/dev/null || :
)
