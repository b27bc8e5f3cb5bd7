#!/usr/bin/env bash
# Writes the bash completion of ostrel-update-cli from the program's own --help texts, so
# that the completion offers the options the built program takes and cannot fall behind.
#   cli_completion.sh PROGRAM OUT
set -euo pipefail
program=$1
out=$2

# Reads one --help text and prints one line per item it lists:
#   option NAMES KIND [CHOICES...]   NAMES joined by commas; KIND flag, file, choice or text
#   positional NAME KIND
#   subcommand NAMES
# An item's line starts with exactly two blanks; a deeper line continues a description.
list_items() {
  local section='' line left name kind type
  local -a words
  while IFS= read -r line; do
    case $line in
    Options:) section=option ;;
    Positionals:) section=positional ;;
    Subcommands:) section=subcommand ;;
    '') section='' ;;
    '  '[!\ ]*)
      [ -n "$section" ] || continue
      left=${line:2}
      left=${left%%  *}
      if [ "$section" = subcommand ]; then
        echo "subcommand ${left//, /,}"
        continue
      fi
      read -ra words <<<"$left"
      name=${words[0]}
      type=${words[1]:-}
      if [ "$section" = option ] && [ -z "$type" ]; then
        kind=flag
      elif [[ $type == *:\{*\}* ]]; then
        type=${type#*\{}
        type=${type%%\}*}
        kind="choice ${type//,/ }"
      # CLI11 calls every string TEXT; a value named FILE, or an item named after one, is a path.
      elif [ "$type" = FILE ] || [ "${name##*-}" = file ]; then
        kind='file'
      else
        kind=text
      fi
      echo "$section $name $kind"
      ;;
    esac
  done
}

help_of() {
  local text
  text=$("$program" "$@" --help) || {
    echo "cli_completion: $program $* --help failed" >&2
    exit 1
  }
  list_items <<<"$text"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
global=$(help_of)
subcommands=()
while read -r _ names; do subcommands+=("$names"); done < <(grep '^subcommand ' <<<"$global")
[ ${#subcommands[@]} -gt 0 ] || {
  echo "cli_completion: $program --help lists no subcommand" >&2
  exit 1
}

# Case patterns of one scope's items, for the generated functions below.
scope_cases() {
  local scope=$1 items=$2 what name kind rest pattern alias
  local options=() positionals=()
  while read -r what name kind rest; do
    case $what in
    option)
      options+=("${name//,/ }")
      [ "$kind" = flag ] && continue
      pattern=''
      for alias in ${name//,/ }; do pattern+="${pattern:+|}'$scope $alias'"; done
      printf "    %s) echo '%s' ;;\n" "$pattern" "$kind${rest:+ $rest}" >>"$tmp/values"
      ;;
    positional) positionals+=("$kind") ;;
    esac
  done <<<"$items"
  printf "    '%s') echo '%s' ;;\n" "$scope" "${options[*]}" >>"$tmp/options"
  local index
  for index in "${!positionals[@]}"; do
    printf "    '%s %d') echo '%s' ;;\n" "$scope" "$index" "${positionals[$index]}" >>"$tmp/positionals"
  done
}

touch "$tmp/options" "$tmp/values" "$tmp/positionals"
scope_cases '' "$global"
canonical=()
for names in "${subcommands[@]}"; do
  first=${names%%,*}
  canonical+=("    ${names//,/|}) echo $first ;;")
  scope_cases "$first" "$(help_of "$first")"
done

{
  cat <<'HEAD'
# bash completion for ostrel-update-cli, made from its --help when the program was built.
HEAD
  echo "_ostrel_update_cli_subcommands='${subcommands[*]//,/ }'"
  echo
  echo '# The subcommand a word names, under its first name.'
  echo '_ostrel_update_cli_scope() {'
  echo '  case $1 in'
  printf '%s\n' "${canonical[@]}"
  echo '  esac'
  echo '}'
  echo
  echo '# The options of a scope: the run-wide ones (scope empty) or a subcommand'"'"'s own.'
  echo '_ostrel_update_cli_options() {'
  echo '  case $1 in'
  cat "$tmp/options"
  echo '  esac'
  echo '}'
  echo
  echo '# What the option of a scope takes: file, text or "choice A B...". Nothing for a flag.'
  echo '_ostrel_update_cli_value() {'
  echo '  case "$1 $2" in'
  cat "$tmp/values"
  echo '  esac'
  echo '}'
  echo
  echo '# What the n-th positional argument of a scope is: file or text.'
  echo '_ostrel_update_cli_positional() {'
  echo '  case "$1 $2" in'
  cat "$tmp/positionals"
  echo '  esac'
  echo '}'
  cat <<'BODY'

# The value an option takes, in the scope where it was given or, since a subcommand passes
# on what it does not know, among the run-wide options.
_ostrel_update_cli_takes() {
  local kind
  kind=$(_ostrel_update_cli_value "$1" "$2")
  [ -n "$kind" ] || [ -z "$1" ] || kind=$(_ostrel_update_cli_value '' "$2")
  echo "$kind"
}

_ostrel_update_cli_complete_value() {
  local kind=$1 cur=$2
  case $kind in
  file)
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    ;;
  choice\ *) mapfile -t COMPREPLY < <(compgen -W "${kind#choice }" -- "$cur") ;;
  esac
}

_ostrel_update_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} scope='' pending='' word name i positional=0
  COMPREPLY=()
  # "--part=boot" and "10.0.0.1:12302" reach a completion as three words each.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ "$word" = = ] || [ "$word" = : ]; then
      [ "$word" = : ] && ((i + 1 < COMP_CWORD)) && ((i++))
      continue
    fi
    if [ -n "$pending" ]; then
      pending=''
      continue
    fi
    case $word in
    -*) pending=$(_ostrel_update_cli_takes "$scope" "$word") ;;
    *)
      name=$(_ostrel_update_cli_scope "$word")
      if [ -z "$scope" ] && [ -n "$name" ]; then
        scope=$name
      elif [ -n "$scope" ]; then
        ((positional++))
      fi
      ;;
    esac
  done

  if [ "$cur" = = ]; then
    pending=$(_ostrel_update_cli_takes "$scope" "${COMP_WORDS[COMP_CWORD - 1]}")
    cur=''
  elif ((COMP_CWORD >= 2)) && [ "${COMP_WORDS[COMP_CWORD - 1]}" = = ]; then
    pending=$(_ostrel_update_cli_takes "$scope" "${COMP_WORDS[COMP_CWORD - 2]}")
  fi
  if [ -n "$pending" ]; then
    _ostrel_update_cli_complete_value "$pending" "$cur"
  elif [[ $cur == -* ]]; then
    local options
    options=$(_ostrel_update_cli_options "$scope")
    [ -z "$scope" ] || options+=" $(_ostrel_update_cli_options '')"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur" | sort -u)
  elif [ -z "$scope" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$_ostrel_update_cli_subcommands" -- "$cur")
  else
    _ostrel_update_cli_complete_value "$(_ostrel_update_cli_positional "$scope" "$positional")" "$cur"
  fi
}
complete -F _ostrel_update_cli ostrel-update-cli
BODY
} >"$out.tmp"
mv "$out.tmp" "$out"
