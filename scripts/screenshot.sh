#!/usr/bin/env bash
# Takes docs/dialog.png: a picture of the real QVUpgrade window on a virtual X server
# (Xvfb), drawn by qvupgrade-sample: the same program and window, in the middle of a
# sample run. Then docs/dialog-windows.png: the native Windows dialog, drawn the same
# way by qvupgrade-sample.exe under wine, on a wine desktop with its caption bar.
#
#   scripts/screenshot.sh [BUILD_DIR] [failed]   (default: build)
#   scripts/screenshot.sh --windows [DPI]        only the Windows picture (build-win); with
#                                                DPI (120, 144, 192: 125 %, 150 %, 200 %)
#                                                the wine user's DPI is set first and the
#                                                picture is docs/dialog-windows-DPIdpi.png
#
# With "failed" the Linux picture shows the same run stopped by a failed transfer, and
# is saved as docs/dialog-failed.png.
#
# Needs xvfb, xauth, x11-utils (xwininfo) and imagemagick, and for the Windows picture
# mingw-w64 and wine (scripts/setup.sh). Builds the sample programs first when needed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

windows_screenshot() {
  local dpi=${1:-96}
  local build=$root/build-win out=$root/docs/dialog-windows.png
  [ "$dpi" = 96 ] || out=$root/docs/dialog-windows-${dpi}dpi.png
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQV_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j2 --target qvupgrade-sample
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  trap wine_cleanup EXIT
  wine_prepare
  # Programs read the DPI when they start.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  local shot
  shot=$(mktemp --suffix=.png)
  # A wine desktop (with caption bars drawn by wine) a little larger than the dialog.
  local side=$((520 * dpi / 96))
  wine explorer /desktop=qvupgrade,${side}x${side} "$build/bin/qvupgrade-sample.exe" >/dev/null 2>&1 &
  local pid=$! id=""
  for _ in $(seq 1 150); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"qvupgrade - Wine desktop"/ {print $1; exit}')
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshot: the wine desktop did not appear" >&2; exit 1; }
  sleep 3  # the dialog opens and paints inside the desktop
  import -window "$id" "$shot"
  kill "$pid" 2>/dev/null || true
  wine_cleanup
  trap - EXIT
  # Cut the dialog out of the desktop's background (the colour of the bottom-right
  # corner), and store a plain 8-bit RGB picture without changing metadata.
  local background
  background=$(convert "$shot" -format '%[pixel:p{w-1,h-1}]' info:)
  convert "$shot" -bordercolor "$background" -border 1 -trim +repage -strip -depth 8 \
          -type TrueColor "png24:$out"
  rm -f "$shot"
  echo "screenshot: wrote $out"
}

if [ "${1:-}" = "--windows" ]; then
  windows_screenshot "${2:-96}"
  exit 0
fi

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
# area: the caption bar is the window manager's, not the program's. The script in
# single quotes is expanded by the inner shell, from the variables given to it.
# shellcheck disable=SC2016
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

windows_screenshot
