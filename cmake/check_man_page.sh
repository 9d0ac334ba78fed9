#!/bin/sh
# Fails when a command that `mlink --help` lists, or a command of such a
# command, has no section of its own in mlink's manual page.
#
#   check_man_page.sh MLINK PAGE
set -eu

mlink=$1
page=$2

commands() {
  awk '/^[^ ].*:$/ { inside = ($0 == "Subcommands:"); next }
       inside && /^  [a-z]/ { print $1 }'
}

if [ ! -s "$page" ]; then
  echo "no manual page at $page"
  exit 1
fi

listed=0
missing=0
check() {
  listed=$((listed + 1))
  if ! grep -qxF ".SS \"$*\"" "$page"; then
    echo "$page has no section for the command: $*"
    missing=1
  fi
}
for command in $("$mlink" --help | commands); do
  check "$command"
  for sub in $("$mlink" "$command" --help | commands); do
    check "$command" "$sub"
  done
done

if [ "$listed" -eq 0 ]; then
  echo "mlink --help lists no commands: the list of commands was not found"
  exit 1
fi
if [ "$missing" -eq 0 ]; then
  echo "all $listed commands of mlink --help are in $page"
fi
exit "$missing"
