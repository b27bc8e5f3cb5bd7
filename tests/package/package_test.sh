#!/usr/bin/env bash
# Packages a build with CPack, unpacks the package into a scratch root with dpkg -x and runs
# the programs from there: what an operator who installs the package gets. Checks that it
# also has what a Debian user expects: a maintainer to write to, a machine-readable
# copyright file, a manual page per program, the completion of the command line and a
# README that names only what the package holds.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack failed"
fi
deb="$scratch/out/ostrel-update_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$scratch/out")"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for need in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 fonts-ipafont-gothic qt6-qpa-plugins; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "does not depend on $need"
done
! grep -q -- '-dev' <<<"$depends" || fail "depends on a development package"
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -Eq "(^|, )bash-completion( |,|$)" <<<"$recommends" ||
  fail "does not recommend bash-completion (its completion does nothing without it)"

maintainer=$(dpkg-deb --field "$deb" Maintainer)
grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$maintainer" ||
  fail "the maintainer has no e-mail address: $maintainer"

root="$scratch/root"
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/ostrel-update
man=$root/usr/share/man/man1
completion=$root/usr/share/bash-completion/completions/ostrel-update-cli
for file in usr/bin/ostrel-update usr/bin/ostrel-update-cli usr/bin/ostrel-devsim \
  usr/bin/ostrel-fleet usr/share/applications/ostrel-fleet.desktop \
  usr/share/icons/hicolor/32x32/apps/ostrel-fleet.png \
  usr/share/icons/hicolor/64x64/apps/ostrel-fleet.png \
  usr/share/applications/ostrel-update.desktop \
  usr/share/icons/hicolor/32x32/apps/ostrel-update.png \
  usr/share/doc/ostrel-update/README.md usr/share/doc/ostrel-update/copyright \
  usr/share/doc/ostrel-update/examples/ansible/update.yml \
  usr/share/bash-completion/completions/ostrel-update-cli; do
  [ -s "$root/$file" ] || fail "missing /$file"
done

cli=$root/usr/bin/ostrel-update-cli
for program in ostrel-update-cli ostrel-devsim ostrel-fleet; do
  help=$("$root/usr/bin/$program" --help) || fail "$program --help failed"
  grep -qi usage <<<"$help" || fail "$program --help printed no usage"
done
subcommands=$("$cli" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([^ ,][^ ,]*\).*/\1/p')
[ -n "$subcommands" ] || fail "ostrel-update-cli --help lists no subcommand"

# The options a --help text lists, one a line.
options_of() {
  grep -Eo -- '^ +(-[a-zA-Z],)?--[a-z0-9-]+' | sed 's/.*--/--/' | sort -u
}

check_copyright() {
  local file=$doc/copyright
  [ "$(head -n 1 "$file")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright is not in the machine-readable format"
  # Paragraphs are separated by blank lines; a Files paragraph needs Copyright and License,
  # and a licence it names without its text needs a paragraph of its own with the text.
  local problems
  problems=$(awk '
    function end_paragraph() {
      if (files && !(copyright && license)) print "a Files paragraph without Copyright or License"
      if (files && license && !text) used[license] = 1
      if (!files && license && text) defined[license] = 1
      files = copyright = license = text = 0
    }
    /^$/ { end_paragraph(); next }
    /^Files:/ { files = 1 }
    /^Copyright:/ { copyright = 1 }
    /^License:/ { license = $2 }
    /^ / && license { text = 1 }
    END {
      end_paragraph()
      for (name in used) if (!(name in defined)) print "no text for the licence " name
    }' "$file")
  [ -z "$problems" ] || fail "copyright: $problems"
  grep -q '^Files: \*$' "$file" || fail "copyright has no paragraph for the package's own files"
}

check_manual_pages() {
  local program page text warnings
  for program in ostrel-update ostrel-update-cli ostrel-devsim ostrel-fleet; do
    page=$man/$program.1.gz
    [ -s "$page" ] || fail "no manual page for $program"
    gzip -t "$page" || fail "$program.1.gz is not gzip-compressed"
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "the manual page of $program has roff warnings: $warnings"
    text=$(zcat "$page" | groff -man -Tascii -P-cbou 2>/dev/null)
    grep -A1 '^NAME' <<<"$text" | grep -Eq "^ +$program +- " || fail "$program's page has no NAME line"
    ! grep -q 'manual page for' <<<"$text" || fail "$program's page has no description"
  done
  # The pages made from --help list every option of the programs and of each subcommand.
  local option
  text=$(zcat "$man/ostrel-devsim.1.gz" | sed 's/\\-/-/g')
  for option in $("$root/usr/bin/ostrel-devsim" --help | options_of); do
    grep -q -- "$option" <<<"$text" || fail "ostrel-devsim's page lacks $option"
  done
  text=$(zcat "$man/ostrel-update-cli.1.gz" | sed 's/\\-/-/g')
  for subcommand in '' $subcommands; do
    [ -z "$subcommand" ] || grep -q "^\.SS $subcommand\$" <<<"$text" ||
      fail "ostrel-update-cli's page has no section for $subcommand"
    for option in $("$cli" ${subcommand:+"$subcommand"} --help | options_of); do
      grep -q -- "$option" <<<"$text" || fail "ostrel-update-cli's page lacks $option"
    done
  done
  # The dialog's page is written: every key of the settings table must be in it.
  text=$(zcat "$man/ostrel-update.1.gz")
  local keys
  keys=$(sed -n '/^## Settings/,/^## /s/^| `[A-Za-z]*` | `\([A-Za-z]*\)` |.*/\1/p' "$doc/README.md")
  [ -n "$keys" ] || fail "the README has no settings table"
  for key in $keys; do
    grep -q "$key" <<<"$text" || fail "the dialog's page does not explain $key"
  done
}

# complete LINE: what the completion offers for LINE, the cursor at its end, one a line.
# Words are split as bash splits them for a completion: at blanks, and around = and :.
complete_line() {
  bash -c '
    source "$1"
    line=$2 word=""
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
      c=${line:i:1}
      case $c in
      " ") [ -z "$word" ] || COMP_WORDS+=("$word"); word="" ;;
      = | :) [ -z "$word" ] || COMP_WORDS+=("$word"); COMP_WORDS+=("$c"); word="" ;;
      *) word+=$c ;;
      esac
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    cd "$3"
    _ostrel_update_cli ostrel-update-cli "$word" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$1" "$scratch/files"
}

check_completion() {
  [ "$(bash -c 'source "$1"; complete -p ostrel-update-cli' complete "$completion")" = \
    "complete -F _ostrel_update_cli ostrel-update-cli" ] || fail "the completion is not registered"
  mkdir -p "$scratch/files/site"
  touch "$scratch/files/program.bin" "$scratch/files/site/devices.txt"
  # LINE | offered, all of them | not offered
  local cases='
ostrel-update-cli |identify connect inspect update scan|--part program.bin
ostrel-update-cli up|update|scan identify
ostrel-update-cli --json |identify update scan|--json
ostrel-update-cli --|--device --devices --address --port --json --trace --settings --timeout-ms --version|--part --file --dry-run
ostrel-update-cli update --|--part --file --skip-current --dry-run --json --devices|
ostrel-update-cli update --part |boot program font|update --file
ostrel-update-cli update --part=p|program|boot font
ostrel-update-cli --device 10.0.0.1:12302 update --part f|font|boot program
ostrel-update-cli update --file |program.bin site|boot
ostrel-update-cli update --file=site/|site/devices.txt|program.bin
ostrel-update-cli --devices site/d|site/devices.txt|
ostrel-update-cli --settings update |identify update|program.bin
ostrel-update-cli inspect |program.bin site|boot
ostrel-update-cli inspect program.bin |
ostrel-update-cli inspect --part |boot program font|
ostrel-update-cli scan --|--timeout-ms --parallel --json|--file --part --skip-current
ostrel-update-cli scan |
ostrel-update-cli --port |
ostrel-update-cli connect --|--help --json|--file'
  local line offered absent reply word
  while IFS='|' read -r line offered absent; do
    [ -n "$line" ] || continue
    reply=$(complete_line "$line")
    for word in $offered; do
      grep -qx -- "$word" <<<"$reply" || fail "completing '$line' offers no $word: $(tr "\n" " " <<<"$reply")"
    done
    for word in $absent; do
      ! grep -qx -- "$word" <<<"$reply" || fail "completing '$line' offers $word"
    done
    [ -n "$offered" ] || [ -z "$reply" ] || fail "completing '$line' offers $(tr "\n" " " <<<"$reply")"
  done <<<"$cases"
  # Whatever the installed program takes, the completion offers.
  for subcommand in '' $subcommands; do
    reply=$(complete_line "ostrel-update-cli $subcommand${subcommand:+ }--")
    for option in $("$cli" ${subcommand:+"$subcommand"} --help | options_of); do
      grep -qx -- "$option" <<<"$reply" || fail "completing '$subcommand --' offers no $option"
    done
  done
}

# The README may name only what the package holds: its links and the repository's folders
# must resolve in the documentation folder, its /usr paths in the package, its manual
# pages among the pages.
check_readme() {
  local readme=$doc/README.md target folder path page
  for target in $(grep -o '](\([^)]*\))' "$readme" | sed 's/^](\(.*\))$/\1/'); do
    case $target in
    http://* | https://* | '#'*) ;;
    *) [ -e "$doc/$target" ] || fail "the README links to $target, which the package lacks" ;;
    esac
  done
  for folder in $(find "$source" -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n') build; do
    for path in $(grep -Eo "(^|[^A-Za-z0-9_./-])$folder/[A-Za-z0-9_./-]*" "$readme" |
      sed 's/^[^A-Za-z0-9_.]//' | sort -u); do
      [ -e "$doc/$path" ] || fail "the README names $path, which the package lacks"
    done
  done
  for path in $(grep -Eo '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_/-]' "$readme" | sort -u); do
    [ -e "$root$path" ] || fail "the README names $path, which the package lacks"
  done
  for page in $(grep -Eo '`man [a-z-]+' "$readme" | sed 's/`man //' | sort -u); do
    [ -e "$man/$page.1.gz" ] || fail "the README points at man $page, which the package lacks"
  done
}

check_copyright
check_manual_pages
check_completion
check_readme
echo "package: $(basename "$deb") $(stat -c %s "$deb") bytes"
