#!/bin/sh
# Writes the COMMANDS section of mlink's manual page, a help2man include
# file, from the --help of every command (and command of a command) that
# `mlink --help` lists, so that the page keeps up with new commands.
#
#   man_commands.sh MLINK OUTPUT
set -eu

mlink=$1
out=$2

# The names under "Subcommands:" in a help text on standard input.
commands() {
  awk '/^[^ ].*:$/ { inside = ($0 == "Subcommands:"); next }
       inside && /^  [a-z]/ { print $1 }'
}

# A help text as lines that troff prints as they stand.
verbatim() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

section() {
  echo ".SS \"$*\""
  echo ".nf"
  "$mlink" "$@" --help | verbatim
  echo ".fi"
}

{
  echo "[COMMANDS]"
  # printf, not echo: the echo of sh turns \f into a form feed.
  printf '%s\n' \
    'Each command'"'"'s own options and arguments, as \fBmlink\fR \fIcommand\fR' \
    '\fB\-\-help\fR prints them. The options of the link, \fB\-\-workdir\fR,' \
    '\fB\-\-json\fR and \fB\-\-attempts\fR come before the command.'
  for command in $("$mlink" --help | commands); do
    section "$command"
    for sub in $("$mlink" "$command" --help | commands); do
      section "$command" "$sub"
    done
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
