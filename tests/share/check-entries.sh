#!/bin/sh
# check-entries.sh CMAKE BUILD_DIR: installs velto-share's part into a temporary prefix and
# checks each file-manager entry: the desktop entries pass desktop-file-validate, Dolphin's
# service menu is executable (KDE runs no other) and names the program, Nemo's action exists.
set -eu
cmake="$1"
build="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" --component share >/dev/null
share="$prefix/share"
status=0
for entry in "$share/applications/velto-share.desktop" "$share/Thunar/sendto/velto-share.desktop"; do
  if ! desktop-file-validate "$entry"; then
    echo "FAIL: $entry does not validate"
    status=1
  fi
done
dolphin="$share/kio/servicemenus/velto-share.desktop"
if [ ! -x "$dolphin" ]; then
  echo "FAIL: $dolphin is missing or not executable"
  status=1
elif ! grep -q '^Exec=velto-share %U$' "$dolphin"; then
  echo "FAIL: $dolphin does not run velto-share"
  status=1
fi
nemo="$share/nemo/actions/velto-share.nemo_action"
if ! grep -q '^Exec=velto-share %F$' "$nemo"; then
  echo "FAIL: $nemo is missing or does not run velto-share"
  status=1
fi
if [ ! -x "$prefix/bin/velto-share" ]; then
  echo "FAIL: velto-share is not installed"
  status=1
fi
exit $status
