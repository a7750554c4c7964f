#!/usr/bin/env bash
# Reads the Windows programs on the build machine and checks what Windows looks at
# before any of their code runs, and what Explorer shows of them:
#   - the machine and header kind: i386 programs are PE32 (they start on 32-bit
#     Windows XP and on every later Windows), x86-64 ones PE32+;
#   - the application manifest (resource 1 of type RT_MANIFEST, from
#     app/win32/qvupgrade.manifest): asInvoker, common controls 6, DPI awareness, and no
#     supportedOS entry (which would change the version GetVersionExA reports, and
#     with it the transfer path);
#   - the version information: the numbers and texts of VERSION (project(VERSION),
#     what --version prints) and the program's own file name;
#   - the icon (resource 128) with a 256-pixel image.
# Which DLLs a program imports, and from which Windows version on, is xp_imports.sh's
# check. Both run for the 32-bit programs, which cannot be run on the build machines.
#
#   pe_inspect.sh OBJDUMP WINDRES i386|x86-64 VERSION PROGRAM.exe...
set -euo pipefail
if [[ $# -lt 5 ]]; then
  echo "usage: pe_inspect.sh OBJDUMP WINDRES i386|x86-64 VERSION PROGRAM.exe..." >&2
  exit 2
fi
objdump=$1 windres=$2 machine=$3 version=$4
shift 4
case $machine in
  i386) format=pei-i386 magic=010b kind=PE32 ;;
  x86-64) format=pei-x86-64 magic=020b kind=PE32+ ;;
  *) echo "pe_inspect.sh: unknown machine $machine" >&2; exit 2 ;;
esac
IFS=. read -r v1 v2 v3 v4 <<<"$version"
numbers="${v1:-0}, ${v2:-0}, ${v3:-0}, ${v4:-0}"

fail=0
for exe in "$@"; do
  name=$(basename "$exe")
  problems=()
  header=$("$objdump" -p "$exe" 2>/dev/null) || { echo "FAIL: $name: objdump could not read it"; fail=1; continue; }
  grep -q "file format $format\$" <<<"$header" || problems+=("not a $format program")
  grep -q "^Magic[[:space:]]*$magic" <<<"$header" || problems+=("not $kind")
  rc=$("$windres" -i "$exe" -O rc 2>/dev/null) || rc=""
  # The manifest as windres prints it (one quoted string a line, "" for a quote),
  # without its comments.
  manifest=$(awk '/^1 24 \/\* RT_MANIFEST \*\/$/ {on = 1; next} on && /^END$/ {exit} on' <<<"$rc" |
             sed -e 's/^ *"//' -e 's/\\n"$//' -e 's/""/"/g' | perl -0pe 's/<!--.*?-->//gs')
  if [[ -z $manifest ]]; then
    problems+=("no manifest (resource 1 of type RT_MANIFEST)")
  else
    grep -q 'requestedExecutionLevel level="asInvoker" uiAccess="false"' <<<"$manifest" ||
      problems+=("the manifest does not ask for asInvoker")
    grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
      problems+=("the manifest does not name common controls 6")
    grep -q '<dpiAware[^>]*>true</dpiAware>' <<<"$manifest" ||
      problems+=("the manifest does not declare DPI awareness")
    grep -q 'supportedOS' <<<"$manifest" &&
      problems+=("the manifest has supportedOS entries: GetVersionExA would report another version")
  fi
  info=$(awk '/^1 VERSIONINFO$/ {on = 1} on {print} on && /^END$/ {exit}' <<<"$rc")
  if [[ -z $info ]]; then
    problems+=("no version information")
  else
    for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" "VALUE \"FileVersion\", \"$version\"" \
                "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$name\"" \
                "VALUE \"ProductName\", \"QV450 Upgrade\""; do
      grep -qF "$line" <<<"$info" || problems+=("version information lacks $line")
    done
    grep -qE 'VALUE "FileDescription", "[^"]+"' <<<"$info" || problems+=("no FileDescription")
  fi
  # The icon group: a width and height byte of 0 stand for 256 pixels.
  icon=$(awk '/^128 14 \/\* RT_GROUP_ICON \*\/$/ {on = 1; next} on && /^END$/ {exit} on' <<<"$rc")
  [[ -n $icon ]] || problems+=("no icon 128")
  [[ -z $icon ]] || grep -qF '"\000\000\000\000"' <<<"$icon" || problems+=("the icon has no 256-pixel image")
  if ((${#problems[@]})); then
    for p in "${problems[@]}"; do echo "FAIL: $name: $p"; done
    fail=1
  else
    description=$(sed -n 's/.*VALUE "FileDescription", "\(.*\)"/\1/p' <<<"$info")
    echo "$name: $kind $machine, manifest asInvoker, common controls 6, DPI aware, no supportedOS;" \
         "version $version ($numbers), \"$description\"; icon with 256 pixels"
  fi
done
exit $fail
