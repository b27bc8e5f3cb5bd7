#!/usr/bin/env bash
# Packages a build with CPack, unpacks the package into a scratch root with dpkg -x and runs
# the programs from there: what an operator who installs the package gets.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3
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

root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/ostrel-update usr/bin/ostrel-update-cli usr/bin/ostrel-devsim \
  usr/bin/ostrel-fleet usr/share/applications/ostrel-fleet.desktop \
  usr/share/icons/hicolor/32x32/apps/ostrel-fleet.png \
  usr/share/icons/hicolor/64x64/apps/ostrel-fleet.png \
  usr/share/applications/ostrel-update.desktop \
  usr/share/icons/hicolor/32x32/apps/ostrel-update.png \
  usr/share/doc/ostrel-update/README.md; do
  [ -s "$root/$file" ] || fail "missing /$file"
done

for program in ostrel-update-cli ostrel-devsim ostrel-fleet; do
  help=$("$root/usr/bin/$program" --help) || fail "$program --help failed"
  grep -qi usage <<<"$help" || fail "$program --help printed no usage"
done
echo "package: $(basename "$deb") $(stat -c %s "$deb") bytes"
