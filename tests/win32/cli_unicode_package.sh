#!/usr/bin/env bash
# qvupgrade-cli.exe under wine with its package under a folder whose name the PC's
# ANSI code page (wine's: 1252) cannot write, "Πακέτο_升级", against the Linux
# qv450-sim on loopback.
#
#   cli_unicode_package.sh CLI_EXE HOST_BIN
#
# 1. The program lies in that folder beside Target and MainFrame (found through its
#    own path), wine reporting Windows 10: the block path. The whole upgrade
#    completes, every file arrives byte for byte, a file named "CAFÉ.CFG" arrives
#    under the 1252 byte of "É" (0xC9), and the status lines are the Linux
#    program's, byte for byte (UTF-8).
# 2. The same package named by --package, wine reporting Windows XP: the FTP path;
#    the run's JSON document is written into that folder.
# 3. A package with a file whose own name has Greek and Chinese letters is refused
#    before the instrument is even reached: the message names the file, the
#    simulator's drive stays empty and nothing reached its command port.
# Needs WINEPREFIX (scripts/test.sh prepares one) and root (ports 20, 21, 5000).
set -euo pipefail
exe=$1 host=$2

# shellcheck source=tests/win32/cli_wine_support.sh
source "$(dirname "$0")/cli_wine_support.sh"
# Wine reads the program's command line and the Unix file names in the locale's
# character set: UTF-8 here.
export LC_ALL=C.UTF-8

folder=$work/$'\u03a0\u03b1\u03ba\u03ad\u03c4\u03bf_\u5347\u7ea7'  # Πακέτο_升级
cafe=$'CAF\u00c9.CFG'                                                # CAFÉ.CFG
mkdir -p "$folder"/Target/{KMR5/SIGNAL,FLEX} "$folder"/MainFrame/FONTS
head -c 70000 /dev/urandom >"$folder/Target/KMR5/SIGNAL/EDGE_8PSK.SIG"
head -c 2000 /dev/urandom >"$folder/Target/KMR5/KMR5.CAL"
printf 'flex=1\r\n' >"$folder/Target/FLEX/$cafe"
head -c 300000 /dev/urandom >"$folder/MainFrame/QV450.BIN"
head -c 20000 /dev/urandom >"$folder/MainFrame/FONTS/SANS.FNT"
cp "$exe" "$folder/qvupgrade-cli.exe"

fail=0
# Every file of the package on the drive $work/NAME, "CAFÉ.CFG" under the byte 0xC9.
check_drive() {
  local name=$1 pair
  for pair in Target/KMR5/SIGNAL/EDGE_8PSK.SIG:KMR5/SIGNAL/EDGE_8PSK.SIG Target/KMR5/KMR5.CAL:KMR5/KMR5.CAL \
              "Target/FLEX/$cafe:FLEX/CAF"$'\xc9'".CFG" MainFrame/QV450.BIN:SYSTEM/QV450.BIN \
              MainFrame/FONTS/SANS.FNT:SYSTEM/FONTS/SANS.FNT; do
    cmp -s "$folder/${pair%%:*}" "$work/$name/${pair##*:}" || { echo "FAIL: $name: ${pair##*:} differs or is missing"; fail=1; }
  done
  [[ -e $work/$name/FLEX/$cafe ]] && { echo "FAIL: $name: CAFÉ.CFG arrived under its UTF-8 bytes"; fail=1; }
  return 0
}

# 1. Beside the program, block path; the Linux program's status lines for the same
#    package on a second simulator.
win_address=127.0.$octet.41
linux_address=127.0.$octet.42
start_sim block "$win_address"
start_sim linux "$linux_address"
wine reg add "$app_key" /v Version /d win10 /f >/dev/null 2>&1
status=0
wine "$folder/qvupgrade-cli.exe" --ip "$win_address" --modules KMR5 \
    >"$work/block.stdout" 2>"$work/block.stderr" || status=$?
"$host/qvupgrade-cli" --ip "$linux_address" --package "$folder" --modules KMR5 \
    --transfer block >"$work/linux.stdout" 2>"$work/linux.stderr" || true
for p in "${pids[@]}"; do kill -TERM "$p"; wait "$p" || true; done
pids=()
echo "--- beside the program, block path: exit $status"
cat "$work/block.stdout" "$work/block.stderr"
[[ $status -eq 0 ]] || { echo "FAIL: exit status $status"; fail=1; }
sed "s/$linux_address/$win_address/" "$work/linux.stdout" >"$work/linux.expected"
if ! cmp -s "$work/block.stdout" "$work/linux.expected"; then
  echo "FAIL: status lines differ from the Linux program's:"; diff "$work/linux.expected" "$work/block.stdout" || true
  fail=1
fi
grep -qF "Copying... $cafe" "$work/block.stdout" || { echo "FAIL: the status does not show $cafe in UTF-8"; fail=1; }
check_drive block
blocks=$(grep -ac 'mmem:data "' "$work/block.transcript" || true)
[[ $blocks -eq 5 ]] || { echo "FAIL: $blocks blocks, expected 5"; fail=1; }

# 2. Named by --package, FTP path.
address=127.0.$octet.43
start_sim ftp "$address"
wine reg add "$app_key" /v Version /d winxp64 /f >/dev/null 2>&1
status=0
wine "$exe" --ip "$address" --package "$folder" --modules KMR5 --json "$folder/run.json" \
    >"$work/ftp.stdout" 2>"$work/ftp.stderr" || status=$?
stop_sim
pids=()
echo "--- --package, FTP path: exit $status"
cat "$work/ftp.stdout" "$work/ftp.stderr"
[[ $status -eq 0 ]] || { echo "FAIL: exit status $status"; fail=1; }
check_drive ftp
LC_ALL=C grep -aq $'^STOR .*CAF\xc9.CFG\r\\?$' "$work/ftp.transcript" ||
  { printf '%s\n' 'FAIL: no STOR of CAF\xC9.CFG'; fail=1; }
# The JSON document lands in the same folder, whole, under its own name.
grep -q '"result": "ok"' "$folder/run.json" 2>/dev/null ||
  { echo "FAIL: no JSON document with result ok in the folder"; fail=1; }
! compgen -G "$folder/.qv-*.tmp" >/dev/null || { echo "FAIL: the temporary JSON file was left"; fail=1; }

# 3. A file name outside the code page: refused before anything is written.
greek=$'\u03a3\u0397\u039c\u0391_\u4fe1\u53f7.SIG'  # ΣΗΜΑ_信号.SIG
head -c 100 /dev/urandom >"$folder/Target/KMR5/SIGNAL/$greek"
address=127.0.$octet.44
start_sim refused "$address"
status=0
wine "$exe" --ip "$address" --package "$folder" --modules KMR5 \
    >"$work/refused.stdout" 2>"$work/refused.stderr" || status=$?
stop_sim
pids=()
echo "--- a file named $greek: exit $status"
cat "$work/refused.stdout" "$work/refused.stderr"
[[ $status -ne 0 ]] || { echo "FAIL: the run did not fail"; fail=1; }
expected="Can not copy \"$folder\\Target\\KMR5\\SIGNAL\\$greek\"."
grep -qF "$expected" "$work/refused.stderr" || { echo "FAIL: no message naming the file: $expected"; fail=1; }
grep -qF "Its name holds a character outside this PC's ANSI code page, which cannot be sent to the QV." \
  "$work/refused.stderr" || { echo "FAIL: no reason given"; fail=1; }
left=$(cd "$work/refused" && find . -mindepth 1 ! -path ./SYSTEM)
[[ -z $left ]] || { echo "FAIL: the drive holds: $left"; fail=1; }
if grep -aqE 'mmem:(data|mdir)|^STOR|^MKD' "$work/refused.transcript" 2>/dev/null; then
  echo "FAIL: something was written to the instrument"; fail=1
fi
exit $fail
