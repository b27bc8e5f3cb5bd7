#!/usr/bin/env bash
# Makes the README that the package installs: the project README's title and opening, the
# written page about the package, then the named sections of the project README. The
# sections that explain the repository (its scripts, builds, tests and pictures) stay out,
# since the package holds none of what they name.
#   package_readme.sh README PACKAGE_PAGE OUT SECTION...
set -euo pipefail
readme=$1
page=$2
out=$3
shift 3

{
  sed '/^## /,$d' "$readme"
  cat "$page"
  for section in "$@"; do
    text=$(awk -v title="## $section" '
      $0 == title { inside = 1; print; next }
      inside && /^## / { exit }
      inside { print }' "$readme")
    if [ -z "$text" ]; then
      echo "package_readme: $readme has no section \"$section\"" >&2
      exit 1
    fi
    printf '%s\n\n' "$text"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
