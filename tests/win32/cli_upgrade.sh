#!/usr/bin/env bash
# qvupgrade-cli.exe under wine against the Linux qv450-sim on loopback, with wine
# reporting VERSION to the program (winxp64: GetVersionExA says 5.2, the FTP path;
# win10: the block path). No --transfer is given: the program chooses by itself.
#
#   cli_upgrade.sh CLI_EXE HOST_BIN VERSION
#
# The same upgrade is run by the Linux qvupgrade-cli against a second simulator with
# the path named explicitly; both must print the same status lines, every file must
# arrive byte for byte, and the simulator's transcript must show the expected path.
# Needs WINEPREFIX (scripts/test.sh prepares one) and root (ports 20, 21, 5000).
set -euo pipefail
exe=$1 host=$2 version=$3
case $version in
  winxp64) transfer=ftp ;;
  win10) transfer=block ;;
  *) echo "cli_upgrade.sh: unknown version $version" >&2; exit 2 ;;
esac

# shellcheck source=tests/win32/cli_wine_support.sh
source "$(dirname "$0")/cli_wine_support.sh"

pkg=$work/package
mkdir -p "$pkg"/Target/{KMR5/SIGNAL,KNR5/SIGNAL,FLEX} "$pkg"/MainFrame/FONTS
head -c 70000 /dev/urandom >"$pkg/Target/KMR5/SIGNAL/EDGE_8PSK.SIG"
head -c 30000 /dev/urandom >"$pkg/Target/KNR5/SIGNAL/CDMA_PILOT.SIG"
head -c 2000 /dev/urandom >"$pkg/Target/KMR5/KMR5.CAL"
printf 'flex=1\r\n' >"$pkg/Target/FLEX/FLEX.CFG"
head -c 600000 /dev/urandom >"$pkg/MainFrame/QV450.BIN"
head -c 20000 /dev/urandom >"$pkg/MainFrame/FONTS/SANS.FNT"

# Two simulators on addresses of this run's own.
win_address=127.0.$octet.31
linux_address=127.0.$octet.32
start_sim windows "$win_address"
start_sim linux "$linux_address"

wine reg add "$app_key" /v Version /d "$version" /f >/dev/null 2>&1
# First the check, twice into one JSON document: the second replaces the first
# (MoveFileEx over an existing file). It names the path the upgrade will take.
json_unix=$work/check.json
json_win=$(wine winepath -w "$json_unix" 2>/dev/null | tr -d '\r')
check_fail=0
for round in 1 2; do
  check_status=0
  wine "$exe" --check --ip "$win_address" --package "$pkg" --modules KMR5 --json "$json_win" \
      >"$work/check.stdout" 2>"$work/check.stderr" || check_status=$?
  [[ $check_status -eq 0 ]] || { echo "FAIL: --check round $round exit $check_status"; cat "$work/check.stdout" "$work/check.stderr"; check_fail=1; }
done
path_word=$([[ $transfer == ftp ]] && echo FTP || echo block)
grep -q "^Would send: 6 folders, 5 files, 692,008 bytes ($path_word path)\r\?$" "$work/check.stdout" ||
  { echo "FAIL: the check's forecast:"; cat "$work/check.stdout"; check_fail=1; }
# (The Linux suite reads the document with a JSON parser; here its one object.)
grep -q '"files": 5, "bytes": 692008, .*"result": "ready"' "$json_unix" ||
  { echo "FAIL: the JSON document:"; cat "$json_unix"; check_fail=1; }
! compgen -G "$(dirname "$json_unix")/.qv-*.tmp" >/dev/null ||
  { echo "FAIL: the temporary document is left"; check_fail=1; }
status=0
wine "$exe" --ip "$win_address" --package "$pkg" --modules KMR5 \
    >"$work/windows.stdout" 2>"$work/windows.stderr" || status=$?
"$host/qvupgrade-cli" --ip "$linux_address" --package "$pkg" --modules KMR5 \
    --transfer "$transfer" >"$work/linux.stdout" 2>"$work/linux.stderr" || true
for p in "${pids[@]}"; do kill -TERM "$p"; wait "$p" || true; done
pids=()

fail=0
echo "--- qvupgrade-cli.exe, wine reporting $version: exit $status"
cat "$work/windows.stdout" "$work/windows.stderr"
[[ $status -eq 0 ]] || { echo "FAIL: exit status $status"; fail=1; }
fail=$((fail | check_fail))
sed "s/$linux_address/$win_address/" "$work/linux.stdout" >"$work/linux.expected"
if ! cmp -s "$work/windows.stdout" "$work/linux.expected"; then
  echo "FAIL: status lines differ from the Linux program's:"; diff "$work/linux.expected" "$work/windows.stdout" || true
  fail=1
fi
cmp -s "$work/windows.stderr" "$work/linux.stderr" || { echo "FAIL: messages differ"; fail=1; }
for pair in Target/KMR5/SIGNAL/EDGE_8PSK.SIG:KMR5/SIGNAL/EDGE_8PSK.SIG Target/KMR5/KMR5.CAL:KMR5/KMR5.CAL \
            Target/FLEX/FLEX.CFG:FLEX/FLEX.CFG MainFrame/QV450.BIN:SYSTEM/QV450.BIN \
            MainFrame/FONTS/SANS.FNT:SYSTEM/FONTS/SANS.FNT; do
  cmp -s "$pkg/${pair%%:*}" "$work/windows/${pair##*:}" || { echo "FAIL: ${pair##*:} differs"; fail=1; }
done
[[ -e $work/windows/KNR5/SIGNAL/CDMA_PILOT.SIG ]] && { echo "FAIL: KNR5 was not ticked"; fail=1; }
# The path the program took, as the instrument saw it: the writes ("mmem:data" with
# its block, or STOR) and the read-back of each file written ("mmem:data?" or RETR).
stores=$(grep -c '^STOR ' "$work/windows.transcript" || true)
blocks=$(grep -c 'mmem:data "' "$work/windows.transcript" || true)
retrs=$(grep -c '^RETR ' "$work/windows.transcript" || true)
queries=$(grep -c 'mmem:data? "' "$work/windows.transcript" || true)
echo "--- the instrument saw $stores FTP stores, $blocks blocks, $retrs RETR, $queries block queries"
if [[ $transfer == ftp ]]; then
  [[ $stores -eq 5 && $blocks -eq 0 && $retrs -eq 5 && $queries -eq 0 ]] ||
    { echo "FAIL: expected the FTP path, each file read back"; fail=1; }
else
  [[ $stores -eq 0 && $blocks -eq 5 && $retrs -eq 0 && $queries -eq 5 ]] ||
    { echo "FAIL: expected the block path, each file read back"; fail=1; }
fi
exit $fail
