#!/usr/bin/env bash
# Runs a test of the real dialog through AT-SPI on a session bus and an X server of
# its own, both gone when it ends:
#   run.sh [SCRIPT.py] ARGUMENTS...   (default dialog_atspi_test.py; the arguments
#                                      are the script's)
# The X server keeps its screen in a file as well (Xvfb -fbdir), in a folder of this
# run's own given to the script as QV_XVFB_FBDIR: a test reads the picture there.
# Needs dbus (dbus-run-session), at-spi2-core (the accessibility bus and registry,
# started on demand by the session bus), xvfb and xauth (xvfb-run), and
# python3-pyatspi (scripts/setup.sh). The distribution's own python3 is used: pyatspi
# is installed for it, not for another python that may come first in PATH.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script=dialog_atspi_test.py
if [[ ${1:-} == *.py ]]; then
  script=$1
  shift
fi
python=/usr/bin/python3
for tool in dbus-run-session xvfb-run xauth "$python"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
"$python" -c 'import pyatspi' 2>/dev/null ||
  { echo "FAIL: python3-pyatspi is missing (scripts/setup.sh)" >&2; exit 1; }
# No desktop's bus or display leaks in: the program and the test meet only on these.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# A script that imports another's helpers leaves no compiled copy in the source tree.
export PYTHONDONTWRITEBYTECODE=1
QV_XVFB_FBDIR=$(mktemp -d /tmp/qv-xvfb-screen.XXXXXX)
export QV_XVFB_FBDIR
trap 'rm -rf "$QV_XVFB_FBDIR"' EXIT
dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24 -fbdir $QV_XVFB_FBDIR" \
  "$python" "$here/$script" "$@"
