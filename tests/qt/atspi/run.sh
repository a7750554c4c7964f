#!/usr/bin/env bash
# Runs dialog_atspi_test.py on a session bus and an X server of its own, both gone
# when it ends:
#   run.sh QVUPGRADE QV450_SIM ADDRESS
# Needs dbus (dbus-run-session), at-spi2-core (the accessibility bus and registry,
# started on demand by the session bus), xvfb and xauth (xvfb-run), and
# python3-pyatspi (scripts/setup.sh). The distribution's own python3 is used: pyatspi
# is installed for it, not for another python that may come first in PATH.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3
for tool in dbus-run-session xvfb-run xauth "$python"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
"$python" -c 'import pyatspi' 2>/dev/null ||
  { echo "FAIL: python3-pyatspi is missing (scripts/setup.sh)" >&2; exit 1; }
# No desktop's bus or display leaks in: the program and the test meet only on these.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" \
  "$python" "$here/dialog_atspi_test.py" "$@"
