#!/usr/bin/env bash
# Every program must start on Windows XP and Server 2003: those PCs are the ones
# whose Windows version sends the upgrade down the FTP path. The Windows loader
# refuses a program before any of its code runs if it imports a call the system's
# DLLs do not export, or if its header asks for a newer subsystem version. Wine
# checks neither (it exports every version's calls whatever version it reports), so
# no test under wine would notice; this check reads the programs themselves.
#
#   xp_imports.sh OBJDUMP DENY_LIST PROGRAM.exe...
#
# For each program it prints every imported function by DLL and fails on:
#   - a DLL that Windows XP does not have (the list below is short and complete for
#     what these programs may use);
#   - an import by ordinal (it cannot be checked by name);
#   - a function of DENY_LIST (tests/win32/post_xp_imports.txt) newer than the
#     program's floor: NT 5.2 (XP x64, Server 2003) for x86-64, 5.1 (XP SP3) for x86;
#   - a subsystem version in the header above that floor.
# Runs on the build machine (binutils' objdump), not under wine.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: xp_imports.sh OBJDUMP DENY_LIST PROGRAM.exe..." >&2
  exit 2
fi
objdump=$1 deny=$2
shift 2

# System DLLs present on every Windows XP (upper case, as compared).
xp_dlls="KERNEL32.DLL USER32.DLL GDI32.DLL COMCTL32.DLL WS2_32.DLL MSVCRT.DLL ADVAPI32.DLL
PSAPI.DLL SHELL32.DLL OLE32.DLL OLEAUT32.DLL COMDLG32.DLL WINSPOOL.DRV NTDLL.DLL"

fail=0
for exe in "$@"; do
  if ! dump=$("$objdump" -p "$exe"); then
    echo "FAIL: $exe: objdump could not read it"
    fail=1
    continue
  fi
  if ! awk -v exe="$(basename "$exe")" -v xp_dlls="$xp_dlls" '
    function version(text,  parts) { split(text, parts, "."); return parts[1] * 100 + parts[2] }
    FNR == NR {  # the deny-list: DLL function first-version
      sub(/#.*/, "")
      if (NF == 3) denied[toupper($1) ".DLL " $2] = $3
      next
    }
    /^Magic/ { floor = ($2 == "020b") ? "5.2" : "5.1" }
    /^MajorSubsystemVersion/ { sub_major = $2 }
    /^MinorSubsystemVersion/ { sub_minor = $2 }
    /^The Import Tables/ { in_imports = 1; next }
    /^The / { in_imports = 0 }
    !in_imports { next }
    /DLL Name:/ { dll = toupper($3); dlls[dll] = 1; next }
    /vma:/ || dll == "" { next }
    # An entry: address, hint or ordinal, name (objdump prints "<none>" without one),
    # perhaps a bound address; the rows of the DLL table itself have six columns.
    NF >= 3 && NF <= 4 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {
      key = dll " " $3
      if (key in seen) next  # one function may have two entries
      seen[key] = 1
      count++
      if ($3 == "<none>") ordinal[dll " #" $2] = 1
      else names[dll] = names[dll] " " $3
      if (key in denied) hit[key] = denied[key]
    }
    END {
      bad = 0
      if (floor == "") { print "FAIL: " exe ": not a PE program"; exit 1 }
      printf "%s: %d imported functions, floor Windows NT %s, subsystem %d.%d\n", exe, count, floor, sub_major, sub_minor
      for (d in names) print "  " d ":" names[d]
      if (sub_major * 100 + sub_minor > version(floor)) {
        printf "FAIL: %s asks for subsystem %d.%d; Windows NT %s refuses to start it\n", exe, sub_major, sub_minor, floor
        bad = 1
      }
      n = split(xp_dlls, known, /[ \n]+/)
      for (i = 1; i <= n; i++) on_xp[known[i]] = 1
      for (d in dlls) if (!(d in on_xp)) { print "FAIL: " exe " imports from " d ", which Windows XP does not have"; bad = 1 }
      for (o in ordinal) { print "FAIL: " exe " imports " o " by ordinal, which this check cannot judge"; bad = 1 }
      for (k in hit) if (version(hit[k]) > version(floor)) {
        printf "FAIL: %s imports %s, first exported by Windows NT %s\n", exe, k, hit[k]
        bad = 1
      }
      if (count == 0) { print "FAIL: " exe ": no imports found (objdump output not understood)"; bad = 1 }
      exit bad
    }' "$deny" <(printf '%s\n' "$dump"); then
    fail=1
  fi
done
if [[ $fail -eq 0 ]]; then echo "every import exists on Windows XP / Server 2003"; fi
exit $fail
