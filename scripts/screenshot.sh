#!/usr/bin/env bash
# Takes docs/dialog.png: a picture of the real QVUpgrade window on a virtual X server
# (Xvfb), drawn by qvupgrade-sample: the same program and window, in the middle of a
# sample run.
#
#   scripts/screenshot.sh [BUILD_DIR] [failed]     (default: build)
#
# With "failed" the picture shows the same run stopped by a failed transfer, and is
# saved as docs/dialog-failed.png.
#
# Needs xvfb, xauth, x11-utils (xwininfo) and imagemagick. Builds qvupgrade-sample first when needed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
sample=${2:-}
out=$root/docs/dialog${sample:+-$sample}.png

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DQV_BUILD_GUI=ON
fi
cmake --build "$build" -j2 --target qvupgrade-sample
app=$build/bin/qvupgrade-sample
[ -x "$app" ] || { echo "screenshot: $app was not built" >&2; exit 1; }

mkdir -p "$root/docs"
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT

# xvfb-run picks a free display number (-a) and gives the server its own
# authority file. No window manager runs, so the picture is the dialog's client
# area: the caption bar is the window manager's, not the program's.
QV_APP=$app QV_SHOT=$shot QV_SAMPLE=$sample xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  QT_QPA_PLATFORM=xcb "$QV_APP" $QV_SAMPLE &
  pid=$!
  # Wait until the window is mapped (found by its caption), then let it paint.
  id=""
  for _ in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"QV450 Upgrade\"/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  status=1
  if [ -n "$id" ]; then
    sleep 1
    status=0
    import -window "$id" "$QV_SHOT" || status=$?
  else
    echo "screenshot: the window did not appear" >&2
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit "$status"
'
# A plain 8-bit RGB picture without metadata that changes from run to run.
convert "$shot" -strip -depth 8 -type TrueColor "png24:$out"
echo "screenshot: wrote $out"
