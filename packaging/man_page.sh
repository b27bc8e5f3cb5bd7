#!/usr/bin/env bash
# Makes a program's gzip-compressed manual page from its --help with help2man, so the page
# lists the options the built program takes. A program with subcommands gets a section
# with each subcommand's own --help; INCLUDE adds the written sections (name, files, see
# also).
#   man_page.sh HELP2MAN PROGRAM VERSION INCLUDE OUT
set -euo pipefail
help2man=$1
program=$2
version=$3
include=$4
out=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One help text's items as roff: a line that starts with exactly two blanks names an
# item, a deeper one continues its description.
roff_items() {
  local line left text
  while IFS= read -r line; do
    line=${line//\\/\\e}
    line=${line//-/\\-}
    case $line in
    Options: | Positionals:) printf '.PP\n%s\n' "$line" ;;
    '  '[!\ ]*)
      left=${line:2}
      text=${left#*  }
      left=${left%%  *}
      printf '.TP\n\\fB%s\\fR\n' "$left"
      [ "$text" = "${line:2}" ] || printf '%s\n' "${text#"${text%%[! ]*}"}"
      ;;
    '   '*) printf '%s\n' "${line#"${line%%[! ]*}"}" ;;
    esac
  done
}

subcommands=$("$program" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([^ ][^ ]*\).*/\1/p' | tr -d ,)
{
  if [ -n "$subcommands" ]; then
    echo '[SUBCOMMANDS]'
    echo 'Each subcommand takes the options above as well as its own.'
    for subcommand in $subcommands; do
      help=$("$program" "$subcommand" --help)
      # What follows two blank lines in a row repeats the program's own description.
      help=$(awk '/^$/ { blank++; if (blank == 2) exit; next } { blank = 0; print }' <<<"$help")
      printf '.SS %s\n' "$subcommand"
      sed -n '1p' <<<"$help"
      printf '.PP\n\\fB%s\\fR\n' "$(sed -n 's/^Usage: //p' <<<"$help" | sed 's/-/\\-/g')"
      roff_items <<<"$help"
    done
  fi
  cat "$include"
} >"$work/include.h2m"

"$help2man" --no-info --no-discard-stderr --version-string="$version" \
  --include="$work/include.h2m" --output="$work/page.1" "$program"
gzip -9nc "$work/page.1" >"$out.tmp"
mv "$out.tmp" "$out"
