#!/usr/bin/env bash
# One run per instrument on a Windows PC: qvupgrade-cli.exe under wine against the
# Linux qv450-sim on loopback.
#
#   cli_instrument_lock.sh CLI_EXE HOST_BIN
#
# A first run is held at the checks by an instrument that never answers; a second run
# for the same address, another Windows process, must be refused at once with the stop
# box on standard error and exit status 1, without connecting. The first run is then
# killed (SIGKILL to its wine process: no handler runs): its named mutex must go with
# it, so a third run for that address upgrades a well-behaved instrument there.
# Needs WINEPREFIX (scripts/test.sh prepares one) and root (port 5000).
set -euo pipefail
exe=$1 host=$2

# shellcheck source=tests/win32/cli_wine_support.sh
source "$(dirname "$0")/cli_wine_support.sh"
mkdir -p "$work/package/Target"
printf 'a' >"$work/package/Target/A.BIN"
address=127.0.$octet.51
connections() { ss -Htn state established "( dst $address and dport = :5000 )" | wc -l; }

# The block path (a Windows 10 PC): port 20 is not needed.
wine reg add "$app_key" /v Version /d win10 /f >/dev/null 2>&1
fail=0

start_sim drive "$address" --fault silent
wine "$exe" --ip "$address" --package "$work/package" >"$work/first.out" 2>&1 &
first=$!
pids+=("$first")
for _ in $(seq 400); do [[ $(connections) -ge 1 ]] && break; sleep 0.05; done
[[ $(connections) -eq 1 ]] || { echo "FAIL: the first run did not reach the instrument"; exit 1; }

status=0
wine "$exe" --ip "$address" --package "$work/package" >"$work/second.out" 2>"$work/second.err" ||
  status=$?
echo "--- second run: exit $status"
cat "$work/second.out" "$work/second.err"
[[ $status -eq 1 ]] || { echo "FAIL: expected exit status 1"; fail=1; }
printf 'Another upgrade of the QV at %s is running on this PC.\n\nWait until it has ended, then try again.\n' \
  "$address" >"$work/expected.err"
cmp -s "$work/second.err" "$work/expected.err" || { echo "FAIL: not the refusal box"; fail=1; }
[[ ! -s $work/second.out ]] || { echo "FAIL: the refused run printed status lines"; fail=1; }
[[ $(connections) -eq 1 ]] || { echo "FAIL: the refused run connected"; fail=1; }

kill -KILL "$first"
wait "$first" 2>/dev/null || true
stop_sim
start_sim drive "$address"

status=0
wine "$exe" --ip "$address" --package "$work/package" >"$work/third.out" 2>&1 || status=$?
echo "--- third run, after the first was killed: exit $status"
cat "$work/third.out"
[[ $status -eq 0 ]] || { echo "FAIL: a killed run's lock still blocks"; fail=1; }
cmp -s "$work/drive/A.BIN" "$work/package/Target/A.BIN" || { echo "FAIL: A.BIN not upgraded"; fail=1; }
exit $fail
