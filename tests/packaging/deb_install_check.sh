#!/usr/bin/env bash
# The .deb installed with apt, used as a user would use it, and removed again: run by
# deb_lintian_test.sh in a mount and network namespace of its own, where /usr, /var,
# /etc and /run/lock are overlays on a tmpfs. The package lands in the real paths
# (/usr/bin, /usr/share/applications), so the programs stand where an installed
# program stands, yet nothing reaches the machine's own file system or dpkg database:
# everything goes when the namespace ends, and apt cannot reach any network (the
# dependencies are the build machine's own, already installed).
#   deb_install_check.sh DEB WORK SOURCE_DIR
#   1. apt-get install ./DEB; the play is under /usr/share/qv450-upgrade/ansible
#   2. qvupgrade-cli --check --ip A without --package: exit status not 0, the answer
#      asks for --package DIR and names no folder (no /usr/bin)
#   3. the menu entry, started by `gio launch` (as a desktop starts it) without and
#      with a dropped folder: the "QV450 Upgrade" window opens (read with xwininfo)
#   4. a Copy from the installed dialog, as root, pressed through AT-SPI
#      (tests/qt/atspi): nothing is written into /usr/bin, the log is under the
#      user's home (~/.local/state/QVUpgrade/QVUpgrade.log)
#   5. apt-get remove: /usr/bin is as it was before the install
set -euo pipefail
deb=$1 work=$2 source=$3
failed=0
bad() { echo "FAIL: $*"; failed=1; }

mount --make-rprivate /
ip link set lo up
mkdir -p "$work/layers"
mount -t tmpfs tmpfs "$work/layers"
for dir in usr var etc; do
  mkdir -p "$work/layers/$dir/upper" "$work/layers/$dir/work"
  mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/layers/$dir/upper,workdir=$work/layers/$dir/work" "/$dir"
done
mount -t tmpfs tmpfs /run/lock

usr_bin() { find /usr/bin -mindepth 1 -printf '%p %y %s %m %l\n' | sort; }
usr_bin >"$work/usr-bin.before"

# 1. Installed with apt: dependencies are those of the machine that built it.
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -o APT::Sandbox::User=root "$deb" >"$work/apt-install.log" 2>&1; then
  cat "$work/apt-install.log"; echo "FAIL: apt-get install $deb"; exit 1
fi
echo "installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' qv450-upgrade)"
for f in /usr/bin/QVUpgrade /usr/bin/qvupgrade-cli /usr/bin/qv450-sim \
         /usr/share/qv450-upgrade/ansible/qvupgrade.yml /usr/share/qv450-upgrade/ansible/report.json.j2 \
         /usr/share/qv450-upgrade/ansible/cli-windows.yml /usr/share/applications/qvupgrade.desktop; do
  [[ -s $f ]] || bad "not installed: $f"
done
usr_bin >"$work/usr-bin.installed"

home=$work/home
mkdir -p "$home"
as_user() { env -u XDG_STATE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "$@"; }

# 2. The installed CLI without --package.
status=0
answer=$(cd "$work" && as_user qvupgrade-cli --check --ip 127.0.0.1 2>&1) || status=$?
echo "qvupgrade-cli --check --ip 127.0.0.1: exit $status"
printf '%s\n' "$answer"
((status != 0)) || bad "the installed CLI without --package exited 0"
[[ $answer == *"--package DIR"* ]] || bad "the installed CLI without --package does not ask for --package DIR"
[[ $answer != *"/usr/bin"* && $answer != *"Target and MainFrame there"* ]] ||
  bad "the installed CLI without --package names a folder it looked in"

# 3. The menu entry, as a desktop starts it.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
display=:$(head -n1 "$work/display")
window_of() {  # caption -> the window's id, when one is shown
  DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -m1 -F "\"$1\": (" | awk '{ print $1 }' || true
}
launch() {  # what, then the files dropped on the entry
  local what=$1; shift
  local window="" pid=""
  as_user DISPLAY="$display" QT_QPA_PLATFORM=xcb gio launch /usr/share/applications/qvupgrade.desktop "$@" \
      >"$work/gio.log" 2>&1 || { cat "$work/gio.log"; bad "$what: gio launch failed"; return; }
  for _ in $(seq 300); do
    window=$(window_of "QV450 Upgrade")
    [[ -n $window ]] && break
    sleep 0.1
  done
  if [[ -z $window ]]; then bad "$what: no \"QV450 Upgrade\" window"; return; fi
  pid=$(DISPLAY=$display xprop -id "$window" _NET_WM_PID | awk '{ print $NF }') || true
  if [[ ! -e /proc/$pid/cmdline ]]; then bad "$what: no process for window $window ($pid)"; return; fi
  echo "$what: window $window of $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  [[ $(readlink "/proc/$pid/exe") == /usr/bin/QVUpgrade ]] || bad "$what: the window is not the installed dialog's"
  if (($#)); then
    [[ $(tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n1) == "$1" ]] || bad "$what: the dropped folder did not reach the dialog"
  fi
  kill -TERM "$pid"
  for _ in $(seq 100); do [[ -e /proc/$pid ]] || break; sleep 0.1; done
  [[ ! -e /proc/$pid ]] || { kill -KILL "$pid"; bad "$what: the dialog did not end on SIGTERM"; }
}
if command -v gio >/dev/null && command -v xprop >/dev/null; then
  launch "menu entry, nothing dropped"
  mkdir -p "$work/QV450 Release"
  launch "menu entry, a folder dropped" "$work/QV450 Release"
else
  bad "gio or xprop is missing (libglib2.0-bin, x11-utils)"
fi
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true

# 4. A Copy from the installed dialog as root, pressed through the accessibility
# interface (the test types nothing into the window).
if ! as_user "$source/tests/qt/atspi/run.sh" /usr/bin/QVUpgrade /usr/bin/qv450-sim 127.0.0.93 \
     >"$work/atspi.log" 2>&1; then
  cat "$work/atspi.log"; bad "the Copy from the installed dialog failed"
fi
log=$home/.local/state/QVUpgrade/QVUpgrade.log
if [[ -s $log ]] && grep -q "Copy successfully completed" "$log"; then
  echo "the dialog's log: $log"
else
  bad "no log of the Copy at $log: $(find "$home" -type f | tr '\n' ' ')"
fi
usr_bin | diff "$work/usr-bin.installed" - || bad "the installed dialog wrote into /usr/bin"

# 5. Removed: /usr/bin as before.
if ! DEBIAN_FRONTEND=noninteractive apt-get remove -y qv450-upgrade >"$work/apt-remove.log" 2>&1; then
  cat "$work/apt-remove.log"; bad "apt-get remove qv450-upgrade"
fi
usr_bin | diff "$work/usr-bin.before" - || bad "apt-get remove left /usr/bin changed"
((failed == 0)) && echo "PASS: installed with apt, used, and removed without a trace in /usr/bin"
exit "$failed"
