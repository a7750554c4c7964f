# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/screenshot.sh: a wine prefix of this run's
# own, ready for the Windows programs and their tests.
#
#   wine_prepare      makes the prefix (wineboot, 5-10 s, about 700 MB in /tmp), puts
#                     the dialog font into it, starts a persistent wineserver and
#                     warms it up, and starts a virtual X server (DISPLAY)
#   wine_cleanup      stops them and removes the prefix
#
# The wineserver is started with its output redirected: a wineserver that inherits
# ctest's pipes keeps them open, and ctest then waits for it until the time-out.

wine_prepare() {
  QV_WINE_ROOT=$(mktemp -d /tmp/qv450-wine.XXXXXX)
  # A virtual screen for the dialog; -displayfd picks a free display number. It comes
  # first: wine's desktop process (explorer.exe), which loads the display driver for
  # every program of the prefix, starts with the first wine command and keeps the
  # DISPLAY it was given. Started without one, every window of the run fails ("no
  # driver could be loaded") and the dialog tests wait for a dialog that never opens.
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$QV_WINE_ROOT/display" 2>/dev/null &
  QV_XVFB_PID=$!
  # Xvfb writes the number and a line end once it listens. Without it in time there
  # is no display to give wine, and the run stops here, saying so, rather than
  # setting DISPLAY=":" and failing later where the cause no longer shows.
  # The bound is one of time, not of tries: on a loaded machine each try costs more.
  local display="" deadline=$((SECONDS + 5))
  while ((SECONDS <= deadline)); do
    display=""
    { read -r display <"$QV_WINE_ROOT/display"; } 2>/dev/null || true  # not made yet
    [[ $display =~ ^[0-9]+$ ]] && break
    display=""
    kill -0 "$QV_XVFB_PID" 2>/dev/null || break  # Xvfb ended: it will write nothing
    sleep 0.05
  done
  if [[ -z $display ]]; then
    echo "wine-env.sh: Xvfb gave no display number: it ended or took over 5 s" \
         "(is it installed? scripts/setup.sh --x11)" >&2
    return 1
  fi
  export DISPLAY=":$display"
  export WINEPREFIX=$QV_WINE_ROOT/prefix
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init </dev/null >"$QV_WINE_ROOT/wineboot.log" 2>&1
  wineserver -w
  # The dialog's font, MS Sans Serif, comes with wine (Debian: fonts-wine), but Debian's
  # wine does not look for it in /usr/share/wine/fonts: the prefix gets its own copy.
  # Marlett draws the caption buttons.
  cp /usr/share/wine/fonts/ms_sans_serif.ttf /usr/share/wine/fonts/sserife.fon \
     /usr/share/wine/fonts/marlett.ttf \
     "$WINEPREFIX/drive_c/windows/Fonts/"
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_cleanup() {
  if [[ -n ${WINEPREFIX:-} ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n ${QV_XVFB_PID:-} ]] && kill "$QV_XVFB_PID" 2>/dev/null; then
    wait "$QV_XVFB_PID" 2>/dev/null || true
  fi
  if [[ -n ${QV_WINE_ROOT:-} ]]; then rm -rf "$QV_WINE_ROOT"; fi
  QV_XVFB_PID="" QV_WINE_ROOT=""
}
