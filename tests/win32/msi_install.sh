#!/usr/bin/env bash
# The Windows installer under wine, as a PC's administrator or a software-deployment
# policy runs it:
#
#   msi_install.sh MSI VERSION
#
#   msiexec /i MSI /qn   installs silently for every user: the three programs,
#                        README.txt and LICENSE.txt under Program Files\QV450 Upgrade,
#                        the shortcut "QV450 Upgrade" in the common Start menu pointing
#                        at the dialog, an entry among the installed programs; the
#                        installed qvupgrade-cli.exe reports VERSION and, given no
#                        --package, asks for one without naming Program Files as the
#                        package's place
#   msiexec /x MSI /qn   removes all of it silently
# Needs WINEPREFIX (scripts/test.sh prepares one for the run).
set -euo pipefail
msi=$1 version=$2
[[ -n ${WINEPREFIX:-} ]] || { echo "FAIL: WINEPREFIX is not set (scripts/test.sh sets it)"; exit 1; }
[[ -s $msi ]] || { echo "FAIL: no installer at $msi (cmake --build BUILD --target msi)"; exit 1; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/QV450 Upgrade"
# Per machine (ALLUSERS=1) Windows puts the shortcut into the common Start menu;
# wine puts it into the user's, so either counts here, and the installer's own
# ALLUSERS is read from its Property table below.
menus=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
       "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
[[ ! -e $folder ]] || { echo "FAIL: $folder exists before the install"; exit 1; }
msi_win=$(winepath -w "$msi" 2>/dev/null)
if command -v msiinfo >/dev/null; then
  msiinfo export "$msi" Property | tr -d '\r' | grep -qx $'ALLUSERS\t1' ||
    bad "the installer is not per machine (ALLUSERS is not 1)"
  msiinfo export "$msi" Property | tr -d '\r' | grep -qx $'ProductVersion\t'"$version" ||
    bad "the installer's ProductVersion is not $version"
fi

status=0
wine msiexec /i "$msi_win" /qn >/dev/null 2>&1 || status=$?
((status == 0)) || bad "msiexec /i exited $status"
for f in QVUpgrade.exe qvupgrade-cli.exe qv450-sim.exe README.txt LICENSE.txt; do
  [[ -s $folder/$f ]] || bad "installed: no $f in Program Files\\QV450 Upgrade"
done
grep -q "All rights reserved" "$folder/LICENSE.txt" 2>/dev/null || bad "LICENSE.txt does not state the terms"
link=""
for menu in "${menus[@]}"; do [[ -s "$menu/QV450 Upgrade.lnk" ]] && link="$menu/QV450 Upgrade.lnk"; done
if [[ -z $link ]]; then
  bad "no shortcut in the common Start menu; .lnk files of the prefix: $(find "$drive_c" -name '*.lnk' | grep -i qv || true)"
elif ! LC_ALL=C grep -aqi "QVUpgrade.exe" "$link"; then
  bad "the shortcut does not point at QVUpgrade.exe"
fi
installed_entry() { wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -i "DisplayName.*QV450 Upgrade $version"; }
installed_entry >/dev/null || bad "no entry among the installed programs"

cli='C:\Program Files\QV450 Upgrade\qvupgrade-cli.exe'
got=$(wine "$cli" --version 2>&1 | tr -d '\r') || bad "the installed qvupgrade-cli.exe --version failed"
[[ $got == "qvupgrade-cli $version" ]] || bad "the installed qvupgrade-cli.exe --version says: $got"
# No package given: nothing is looked for in Program Files, and the program says how
# to name the package (it stops before it connects anywhere).
status=0
answer=$(wine "$cli" --check --ip 127.0.0.1 2>&1 | tr -d '\r') || status=$?
((status != 0)) || bad "the installed CLI without --package exited 0"
[[ $answer == *"--package DIR"* && $answer != *"Program Files"* ]] ||
  bad "the installed CLI without --package said: $answer"

status=0
wine msiexec /x "$msi_win" /qn >/dev/null 2>&1 || status=$?
((status == 0)) || bad "msiexec /x exited $status"
[[ ! -e $folder ]] || bad "left after the uninstall: $(find "$folder" | tr '\n' ' ')"
[[ -z $link || ! -e $link ]] || bad "the shortcut is left after the uninstall"
! installed_entry >/dev/null || bad "the entry among the installed programs is left after the uninstall"

((fail == 0)) && echo "the installer installs, runs and uninstalls silently"
exit "$fail"
