#!/usr/bin/env bash
# The upgrade tool's main job, end to end, against the simulated instrument:
# builds, makes a sample upgrade package (Target with module SIGNAL folders and a FLEX
# folder, MainFrame with system files), starts a simulated QV450 with an empty flash
# drive on a loopback address, runs the upgrade with modules KMR5 and LR5 ticked, then
# shows the instrument's drive and checks every file against the package.
#
#   scripts/demo.sh           the terminal front end (qvupgrade-cli)
#   scripts/demo.sh --ftp     the same over the instrument's FTP server
#   scripts/demo.sh --gui     the dialog (needs a display)
#
# The simulated instrument uses the real ports 5000 and 21 (and, for --ftp, the PC's
# data port 20): run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

mode=cli
transfer=block
for arg in "$@"; do
  case "$arg" in
    --gui) mode=gui ;;
    --ftp) transfer=ftp ;;
    *) echo "usage: scripts/demo.sh [--gui] [--ftp]" >&2; exit 2 ;;
  esac
done
if [[ $(id -u) -ne 0 ]]; then
  echo "demo.sh: the simulated instrument listens on ports 21 and 5000; run as root" >&2
  exit 1
fi

if [[ $mode == gui ]]; then scripts/setup.sh --demo --gui; else scripts/setup.sh --demo; fi
gui=OFF
[[ $mode == gui ]] && gui=ON
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
      -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=$gui >/dev/null
cmake --build build-demo -j"$(nproc)" >/dev/null
bin=$repo/build-demo/bin

work=$(mktemp -d /tmp/qv450-demo.XXXXXX)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]] && kill -TERM "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The upgrade package, as it lies beside the program.
pkg=$work/package
mkdir -p "$pkg"/Target/{KMR5/SIGNAL,KNR5/SIGNAL,LR5/SIGNAL,FLEX} "$pkg"/MainFrame/FONTS
head -c 40000 /dev/urandom >"$pkg/Target/KMR5/SIGNAL/GSM_BURST.SIG"
head -c 70000 /dev/urandom >"$pkg/Target/KMR5/SIGNAL/EDGE_8PSK.SIG"
head -c 30000 /dev/urandom >"$pkg/Target/KNR5/SIGNAL/CDMA_PILOT.SIG"
head -c 50000 /dev/urandom >"$pkg/Target/LR5/SIGNAL/LTE_20MHZ.SIG"
head -c 2000 /dev/urandom >"$pkg/Target/KMR5/KMR5.CAL"
printf 'flex=1\n' >"$pkg/Target/FLEX/FLEX.CFG"
head -c 1500000 /dev/urandom >"$pkg/MainFrame/QV450.BIN"
printf 'boot=/F0:/SYSTEM/QV450.BIN\n' >"$pkg/MainFrame/BOOT.CFG"
head -c 20000 /dev/urandom >"$pkg/MainFrame/FONTS/SANS.FNT"
printf 'not part of the package\n' >"$pkg/Target/.DS_Store"

# The instrument's flash drive, empty: qv450-sim makes its SYSTEM folder, which
# every QV450 drive holds.
drive=$work/drive
mkdir -p "$drive"
address=127.0.0.77

echo "--- starting the simulated QV450 on $address"
"$bin/qv450-sim" --address "$address" --drive "$drive" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q listening "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
cat "$work/sim.out"

status=0
if [[ $mode == gui ]]; then
  # The dialog finds the package beside its executable, as on the engineer's PC.
  cp "$bin/QVUpgrade" "$pkg/"
  echo "--- type $address into the dialog, tick KMR5 and LR5, press Copy"
  "$pkg/QVUpgrade" || status=$?
else
  # First the check alone: it writes nothing, says whether the instrument would take
  # the package, what would be sent and how long that would take.
  echo "--- qvupgrade-cli --check --ip $address --modules KMR5,LR5 --transfer $transfer"
  "$bin/qvupgrade-cli" --check --ip "$address" --package "$pkg" --modules KMR5,LR5 \
      --transfer "$transfer" || status=$?
  echo "--- qvupgrade-cli --ip $address --modules KMR5,LR5 --transfer $transfer"
  "$bin/qvupgrade-cli" --ip "$address" --package "$pkg" --modules KMR5,LR5 \
      --transfer "$transfer" || status=$?
fi
echo "--- exit status $status"

echo "--- the instrument's drive /F0: afterwards"
(cd "$drive" && find . -mindepth 1 | sort | sed 's|^\./|/F0:/|')

echo "--- comparing with the package"
fail=0
check() {  # local file, drive file
  if cmp -s "$1" "$2"; then echo "identical  ${2#"$drive"/}"; else echo "DIFFERENT  ${2#"$drive"/}"; fail=1; fi
}
check "$pkg/Target/KMR5/SIGNAL/GSM_BURST.SIG" "$drive/KMR5/SIGNAL/GSM_BURST.SIG"
check "$pkg/Target/KMR5/SIGNAL/EDGE_8PSK.SIG" "$drive/KMR5/SIGNAL/EDGE_8PSK.SIG"
check "$pkg/Target/LR5/SIGNAL/LTE_20MHZ.SIG" "$drive/LR5/SIGNAL/LTE_20MHZ.SIG"
check "$pkg/Target/KMR5/KMR5.CAL" "$drive/KMR5/KMR5.CAL"
check "$pkg/Target/FLEX/FLEX.CFG" "$drive/FLEX/FLEX.CFG"
check "$pkg/MainFrame/QV450.BIN" "$drive/SYSTEM/QV450.BIN"
check "$pkg/MainFrame/BOOT.CFG" "$drive/SYSTEM/BOOT.CFG"
check "$pkg/MainFrame/FONTS/SANS.FNT" "$drive/SYSTEM/FONTS/SANS.FNT"
if [[ -e $drive/KNR5/SIGNAL/CDMA_PILOT.SIG ]]; then
  echo "KNR5 was not ticked, yet its signal file was sent"; fail=1
elif [[ ! -d $drive/KNR5/SIGNAL || -n $(ls -A "$drive/KNR5/SIGNAL") ]]; then
  echo "KNR5 was not ticked: its SIGNAL folder should exist and be empty"; fail=1
else
  echo "not sent   KNR5/SIGNAL/CDMA_PILOT.SIG (module KNR5 not ticked; its SIGNAL folder exists, empty)"
fi
if [[ $status -ne 0 || $fail -ne 0 ]]; then
  echo "--- demo FAILED"
  exit 1
fi
echo "--- demo passed"
