#!/usr/bin/env bash
# Makes app/win32/qvupgrade.ico, the programs' icon (resource 128), from the pictures
# it is drawn in: its own 48, 32 and 16 pixel images, kept as they are, and a
# 256-pixel image (what Explorer shows in its large views and the Details tab) made
# from app/qt/resources/icon128.png by doubling every pixel, so its edges stay as
# sharp as the 128-pixel picture's. Windows Vista and later take a PNG-compressed
# 256-pixel entry, which keeps the file small; Windows XP skips that entry and uses
# the smaller ones.
#
#   app/win32/make_icon.sh    (needs ImageMagick; run again when the picture changes)
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 48 32 16; do
  found=""
  for index in 0 1 2 3; do
    if [[ $(identify -format '%w' "qvupgrade.ico[$index]" 2>/dev/null) == "$size" ]]; then
      convert "qvupgrade.ico[$index]" "$tmp/$size.png"
      found=yes
      break
    fi
  done
  [[ -n $found ]] || { echo "make_icon.sh: qvupgrade.ico has no ${size}-pixel image" >&2; exit 1; }
done
convert ../qt/resources/icon128.png -sample 200% -strip "$tmp/256.png"
convert "$tmp/48.png" "$tmp/32.png" "$tmp/16.png" "$tmp/256.png" "$tmp/qvupgrade.ico"
mv "$tmp/qvupgrade.ico" qvupgrade.ico
identify qvupgrade.ico
