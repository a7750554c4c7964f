#!/usr/bin/env bash
# The version that GetVersionExA reports to qvupgrade-cli.exe, with its manifest in
# place, is the version of the Windows it runs on as a program without a manifest is
# told it: the transfer path follows the PC's Windows (major version 5 or lower: FTP;
# 6 and later: blocks), and support reads the same number in the log. The program
# writes it into its run log ("os ... reports MAJOR.MINOR"), here from a run against an
# address where nothing listens. Wine is told to be each version in turn.
#
# version_probe.exe prints the same line from a manifest with supportedOS entries: it
# must be told 10.0 where qvupgrade-cli.exe is told 6.2, which shows that wine reads
# the manifest's compatibility section, so this test would see one in the program's.
#
#   reported_version.sh CLI_EXE PROBE_EXE
# Needs WINEPREFIX (scripts/test.sh prepares one).
set -euo pipefail
cli=$1 probe=$2
work=$(mktemp -d /tmp/qv-version.XXXXXX)
keys=('HKCU\Software\Wine\AppDefaults\qvupgrade-cli.exe' 'HKCU\Software\Wine\AppDefaults\version_probe.exe')
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  for key in "${keys[@]}"; do wine reg delete "$key" /f >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/package/Target" "$work/package/MainFrame"

# wine's name of a Windows version, what a program without supportedOS entries is
# told, what one declaring Windows 8.1 and 10 is told.
cases=(
  "winxp64 5.2 5.2"
  "win2003 5.2 5.2"
  "win7 6.1 6.1"
  "win81 6.2 6.3"
  "win10 6.2 10.0"
)
fail=0
for row in "${cases[@]}"; do
  read -r version plain declared <<<"$row"
  for key in "${keys[@]}"; do wine reg add "$key" /v Version /d "$version" /f >/dev/null 2>&1; done
  rm -f "$work/run.log"
  wine "$cli" --ip 127.0.0.254 --package "$work/package" --log "$work/run.log" >/dev/null 2>&1 || true
  cli_line=$(grep -m1 "^[^ ]* *os " "$work/run.log" 2>/dev/null | tr -d "\r" || true)
  probe_line=$(wine "$probe" 2>/dev/null | tr -d '\r')
  echo "$version: qvupgrade-cli.exe: ${cli_line:-no os line in the log}"
  echo "$version: version_probe.exe: $probe_line"
  [[ $cli_line == *", reports $plain" ]] || { echo "FAIL: qvupgrade-cli.exe should be told $plain"; fail=1; }
  [[ $probe_line == *", reports $declared" ]] || { echo "FAIL: version_probe.exe should be told $declared"; fail=1; }
done
exit $fail
