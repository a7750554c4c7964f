#!/usr/bin/env bash
# The fleet playbook (deploy/ansible/qvupgrade.yml) run by ansible-playbook against
# simulated instruments on loopback: lab PCs that are all this machine (connection
# local), three instruments between two of them.
#   0. ansible-lint (Debian's) finds nothing in the play
#   1. --check writes nothing, sends only queries, reports three ready instruments and
#      says changed for both PCs: their instruments would get files
#   2. a real run upgrades all three drives byte for byte; each line says the
#      instrument needs a reboot
#   3. a second real run changes nothing: changed=0 for both PCs, every object
#      unchanged; --check now says changed=0 too (every instrument up to date)
#   3b. the options reach the program: qv_ftp_data_port, qv_verify (size: without
#      --only-changed), and check mode runs --check --only-changed
#   3c. a report in a missing folder, or naming a folder, fails every PC before any
#      instrument is asked anything
#   4. an instrument refused by its version fails its PC; the report shows it beside
#      the two that passed
#   5. what an outsider gets wrong (a PC without instruments, an empty list, an address
#      nothing listens on, a program that is not there, a bad option, a PC that cannot
#      be reached, qv_instruments that is no list of addresses; no package at all; a
#      package that is a file): each fails its PC with the reason, the others go on,
#      and the report is written, also when every PC failed
#   6. a canary rollout (qv_serial, qv_max_fail_percentage) stops after its first
#      batch fails, and the report lists the PCs it did not reach
#
#   ansible_fleet_test.sh QVUPGRADE_CLI QV450_SIM PLAYBOOK
# Needs root (the simulators listen on ports 21 and 5000). Skips (77) only when
# ansible-playbook is missing; scripts/setup.sh installs ansible-core.
set -euo pipefail
cli=$(realpath "$1") simulator=$(realpath "$2") playbook=$(realpath "$3")

if ! command -v ansible-playbook >/dev/null 2>&1; then
  echo "SKIPPED: ansible-playbook is not installed (scripts/setup.sh installs ansible-core)"
  exit 77
fi
python=$(command -v python3)

work=$(mktemp -d /tmp/qv-ansible.XXXXXX)
declare -A sim_pid=()
stop_sims() {  # the transcripts are written when a simulator ends
  local a
  for a in "${!sim_pid[@]}"; do
    kill -TERM "${sim_pid[$a]}" 2>/dev/null || true
    wait "${sim_pid[$a]}" 2>/dev/null || true
    unset "sim_pid[$a]"
  done
}
cleanup() {
  stop_sims
  if [[ -n ${QV_KEEP_WORK:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Ansible keeps its state and temporary files in the test's folder, reads no
# configuration file of the machine's, and prints plain text.
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/ansible
export ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_REMOTE_TEMP=$work/ansible/remote
export ANSIBLE_NOCOLOR=1 ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_LOCALHOST_WARNING=0
: >"$ANSIBLE_CONFIG"

# The package: module KMR5 and LR5 are ticked, KNR5 is not.
pkg=$work/package
mkdir -p "$pkg"/Target/{KMR5/SIGNAL,KNR5/SIGNAL,LR5/SIGNAL,FLEX} "$pkg"/MainFrame/FONTS
head -c 40000 /dev/urandom >"$pkg/Target/KMR5/SIGNAL/GSM_BURST.SIG"
head -c 2000 /dev/urandom >"$pkg/Target/KMR5/KMR5.CAL"
head -c 30000 /dev/urandom >"$pkg/Target/KNR5/SIGNAL/CDMA_PILOT.SIG"
head -c 50000 /dev/urandom >"$pkg/Target/LR5/SIGNAL/LTE_20MHZ.SIG"
printf 'flex=1\n' >"$pkg/Target/FLEX/FLEX.CFG"
head -c 300000 /dev/urandom >"$pkg/MainFrame/QV450.BIN"
printf 'boot=/F0:/SYSTEM/QV450.BIN\n' >"$pkg/MainFrame/BOOT.CFG"
head -c 20000 /dev/urandom >"$pkg/MainFrame/FONTS/SANS.FNT"
files=7 bytes=$((40000 + 2000 + 50000 + 7 + 300000 + 27 + 20000))

# Three instruments of their own loopback addresses; nothing listens on .164 and .165.
a1=127.0.0.161 a2=127.0.0.162 a3=127.0.0.163 nobody=127.0.0.164 nobody2=127.0.0.165
for a in "$a1" "$a2" "$a3"; do mkdir -p "$work/drive-$a"; done

start_sim() {  # address [simulator options...]
  local a=$1; shift
  # Ended with the test even when the test itself is killed (ctest's timeout).
  setpriv --pdeathsig TERM "$simulator" --address "$a" --drive "$work/drive-$a" "$@" \
      >"$work/sim-$a.out" 2>&1 &
  sim_pid[$a]=$!
  for _ in $(seq 100); do
    grep -q listening "$work/sim-$a.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the simulator on $a did not start:"; cat "$work/sim-$a.out"; exit 1
}

# Every file of a drive with its size and checksum: compared before and after a run
# that must not write.
drive_state() { (cd "$work/drive-$1" && find . -printf '%y %p %s\n' -type f -exec md5sum {} + | sort); }

inventory() {  # file, then one "host key=value..." line per PC
  local file=$1; shift
  {
    echo "all:"
    echo "  vars: {ansible_connection: local, ansible_python_interpreter: '$python', qv_cli: '$cli'}"
    echo "  hosts:"
    local line
    for line in "$@"; do
      local host=${line%% *} vars=${line#* }
      [[ $vars == "$line" ]] && vars=""
      echo "    $host: {${vars}}"
    done
  } >"$file"
}
inventory "$work/two-pcs.yml" "lab-a qv_instruments: [$a1, $a2]" "lab-b qv_instruments: [$a3]"

declare -a seconds_taken=()
playbook() {  # name, inventory, extra ansible-playbook arguments...; sets $rc, $out, $report
  local name=$1 inv=$2; shift 2
  out=$work/$name.out report=$work/$name.json
  local started ended
  started=$(date +%s.%N)
  rc=0
  timeout 120 ansible-playbook -i "$inv" "$playbook" -e "qv_report=$report" "$@" >"$out" 2>&1 || rc=$?
  ended=$(date +%s.%N)
  seconds_taken+=("$name $(awk "BEGIN { printf \"%.1f\", $ended - $started }")")
  if ((rc == 124)); then
    cat "$out"; echo "FAIL: ansible-playbook ($name) did not end within 120 s"; exit 1
  fi
}
declare -A shown=()
show_output() {  # once per run
  [[ -n ${shown[$1]:-} ]] && return
  shown[$1]=1
  echo "--- ansible-playbook output ($1)"; cat "$out"; echo "---"
}

# "host changed=N failed=N" for every PC of the PLAY RECAP.
recap() { awk '/^PLAY RECAP/ { r = 1; next } r && NF && $2 == ":" { print $1, $4, $6 }' "$out" | sort; }
expect_recap() {  # name, expected lines
  local got; got=$(recap)
  [[ $got == "$2" ]] || { show_output "$1"; fail "$1: PLAY RECAP is"$'\n'"$got"$'\n'"expected"$'\n'"$2"; }
}

# The report, one line per instrument: pc, address, result, changed (- for a check).
report_lines() {
  "$python" - "$report" <<'EOF'
import json, sys
for o in sorted(json.load(open(sys.argv[1])), key=lambda o: (o["pc"], o["address"] or "")):
    print(o["pc"], o["address"], o["result"], {True: "true", False: "false"}.get(o.get("changed"), "-"))
EOF
}
expect_report() {  # name, expected lines
  local got
  if ! got=$(report_lines 2>&1); then
    show_output "$1"; fail "$1: no readable report ($report): $got"; return
  fi
  [[ $got == "$2" ]] || { show_output "$1"; fail "$1: the report holds"$'\n'"$got"$'\n'"expected"$'\n'"$2"; }
}
# Checks on the report's objects in Python: `o` for each object, every expression true.
report_holds() {  # name, python expression over o, ...
  local name=$1; shift
  "$python" - "$report" "$@" <<'EOF' || fail "$name: the report's objects fail a check above"
import json, sys
objects = json.load(open(sys.argv[1]))
ok = True
for o in objects:
    for expression in sys.argv[2:]:
        if not eval(expression, {"o": o}):
            print(f"{o.get('address')}: not {expression}: {json.dumps(o)}")
            ok = False
sys.exit(0 if ok else 1)
EOF
}
message_of() {  # address -> that object's message
  "$python" -c 'import json, sys
print(next(o["message"] for o in json.load(open(sys.argv[1])) if o["address"] == sys.argv[2]))' "$report" "$1"
}

run_keys='["address", "identity", "version", "used", "free", "files", "bytes", "seconds", "result", "message", "exit", "verified", "sent", "unchanged", "changed", "pc"]'
check_keys='["address", "identity", "version", "used", "free", "files", "bytes", "seconds", "result", "message", "exit", "estimate_seconds", "round_trip_ms", "unchanged", "pc"]'
modules='{"qv_modules": ["KMR5", "LR5"], "qv_jobs": 2}'

# ------------------------------------------------- 0. ansible-lint finds nothing
if command -v ansible-lint >/dev/null 2>&1; then
  # Run from the play's folder; its own notes that the Windows module's collection is
  # not installed here are no findings.
  lint_rc=0
  (cd "$(dirname "$playbook")" && ansible-lint --nocolor --offline "$playbook") \
      >"$work/lint.out" 2>&1 || lint_rc=$?
  if ((lint_rc != 0)) || ! grep -q " 0 failure(s), 0 warning(s)" "$work/lint.out"; then
    cat "$work/lint.out"; fail "ansible-lint exited $lint_rc or found something in the play"
  fi
else
  echo "ansible-lint is not installed (scripts/setup.sh installs it): not linted"
fi

# ------------------------------------------------- 1. check mode writes nothing
for a in "$a1" "$a2" "$a3"; do start_sim $a --transcript "$work/transcript-$a"; done
for a in "$a1" "$a2" "$a3"; do drive_state $a >"$work/before-$a"; done
playbook check "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules" --check
stop_sims
((rc == 0)) || { show_output check; fail "check: ansible-playbook --check exited $rc"; }
expect_recap check "lab-a changed=1 failed=0
lab-b changed=1 failed=0"
expect_report check "lab-a $a1 ready -
lab-a $a2 ready -
lab-b $a3 ready -"
report_holds check "list(o) == $check_keys" "o['files'] == $files and o['bytes'] == $bytes" \
    "o['estimate_seconds'] > 0"
grep -q "$a1: ready, would send $files files, $bytes bytes, estimate" "$out" ||
  { show_output check; fail "check: the play does not say what $a1 would receive"; }
for a in "$a1" "$a2" "$a3"; do
  drive_state $a | cmp -s - "$work/before-$a" || fail "check: the drive of $a changed"
  # Only the command port's queries reached the instrument: no folder made, no block,
  # no FTP session.
  if [[ ! -s $work/transcript-$a ]]; then
    fail "check: no transcript of $a"
  elif bad=$(tr -d '\r' <"$work/transcript-$a" |
               grep -vE '^(=== command \([0-9]+ bytes\)|\*IDN\?|\*OPT\?|mmem:cdir "[^"]*"|mmem:cat\?|)$'); then
    fail "check: $a received more than queries:"$'\n'"$bad"
  fi
done

# ------------------------------------------------- 2. a real run upgrades every drive
for a in "$a1" "$a2" "$a3"; do start_sim $a; done
playbook upgrade "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules" -e "qv_log_dir=$work/logs"
((rc == 0)) || { show_output upgrade; fail "upgrade: ansible-playbook exited $rc"; }
expect_recap upgrade "lab-a changed=1 failed=0
lab-b changed=1 failed=0"
expect_report upgrade "lab-a $a1 ok true
lab-a $a2 ok true
lab-b $a3 ok true"
report_holds upgrade "list(o) == $run_keys" "o['sent'] == $files and o['bytes'] == $bytes" \
    "o['verified'] == 'content'"
for a in "$a1" "$a2" "$a3"; do
  d=$work/drive-$a
  diff -r --exclude=SYSTEM --exclude=KNR5 "$pkg/Target" "$d" || fail "upgrade: the drive of $a differs from Target"
  diff -r "$pkg/MainFrame" "$d/SYSTEM" || fail "upgrade: SYSTEM of $a differs from MainFrame"
  [[ -d $d/KNR5/SIGNAL && -z $(ls -A "$d/KNR5/SIGNAL") ]] ||
    fail "upgrade: module KNR5 was not ticked, yet $a holds its signal files"
  [[ -s $work/logs/$a.log ]] || fail "upgrade: no log of $a in qv_log_dir"
  grep -q "$a: ok, $files files written .*changed: reboot the instrument" "$out" ||
    { show_output upgrade; fail "upgrade: the line of $a does not say it needs a reboot"; }
done

# ------------------------------------------------- 3. a second run changes nothing
playbook again "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules"
((rc == 0)) || { show_output again; fail "again: ansible-playbook exited $rc"; }
expect_recap again "lab-a changed=0 failed=0
lab-b changed=0 failed=0"
expect_report again "lab-a $a1 ok false
lab-a $a2 ok false
lab-b $a3 ok false"
report_holds again "o['sent'] == 0 and o['unchanged'] == $files"
grep -q "$a1: ok, 0 files written .*drive as it was, no reboot needed" "$out" ||
  { show_output again; fail "again: the line of $a1 does not say no reboot is needed"; }

# Check mode on up-to-date instruments: nothing would change. (Needs the program's
# --check --only-changed forecast of the files that differ alone.)
for a in $a1 $a2 $a3; do drive_state "$a" >"$work/before-$a"; done
playbook check-again "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules" --check
((rc == 0)) || { show_output check-again; fail "check-again: ansible-playbook --check exited $rc"; }
expect_recap check-again "lab-a changed=0 failed=0
lab-b changed=0 failed=0"
report_holds check-again "o['result'] == 'ready' and o['files'] == 0"
grep -q "$a1: ready, up to date: would send no file" "$out" ||
  { show_output check-again; fail "check-again: the play does not say $a1 is up to date"; }
for a in $a1 $a2 $a3; do
  drive_state "$a" | cmp -s - "$work/before-$a" || fail "check-again: the drive of $a changed"
done

# ------------------------------------------------- 3b. the options reach the program
# A program that records its arguments, then runs the real one.
recording=$work/recording-cli
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/argv" "$cli" >"$recording"
chmod +x "$recording"
inventory "$work/one-pc.yml" "lab-a qv_instruments: [$a1], qv_cli: $recording"
playbook options-check "$work/one-pc.yml" -e "qv_package=$pkg" -e "$modules" \
  -e qv_transfer=ftp -e qv_ftp_data_port=any --check
((rc == 0)) || { show_output options-check; fail "options-check: ansible-playbook exited $rc"; }
grep -q -- "^--check --only-changed --ip $a1 .* --transfer ftp .*--ftp-data-port any\$" "$work/argv" ||
  fail "options-check: the program was run as: $(cat "$work/argv")"
: >"$work/argv"
# The FTP path from the play with a data port of the system's choosing, checked by size.
rm -rf "$work/drive-$a1"/*
mkdir "$work/drive-$a1/SYSTEM"  # as every drive has one
playbook options-ftp "$work/one-pc.yml" -e "qv_package=$pkg" -e "$modules" \
  -e qv_transfer=ftp -e qv_ftp_data_port=any -e qv_verify=size
((rc == 0)) || { show_output options-ftp; fail "options-ftp: ansible-playbook exited $rc"; }
expect_report options-ftp "lab-a $a1 ok true"
report_holds options-ftp "o['verified'] == 'size' and o['sent'] == $files"
argv=$(cat "$work/argv")
[[ $argv == "--ip $a1 "*"--ftp-data-port any --verify size" && $argv != *--only-changed* ]] ||
  fail "options-ftp: the program was run as: $argv"
diff -r "$pkg/MainFrame" "$work/drive-$a1/SYSTEM" || fail "options-ftp: SYSTEM of $a1 differs from MainFrame"

# ------------------------------------------------- 3c. the report's place is checked first
stop_sims
for a in $a1 $a2 $a3; do start_sim "$a" --transcript "$work/transcript-$a"; done
playbook report-missing-folder "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules" \
  -e "qv_report=$work/missing/rep.json"
missing_rc=$rc
playbook report-is-a-folder "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules" -e "qv_report=$work"
stop_sims
for name in report-missing-folder report-is-a-folder; do
  out=$work/$name.out
  expect_recap $name "lab-a changed=0 failed=1
lab-b changed=0 failed=1"
done
((missing_rc == 2 && rc == 2)) || fail "report: ansible-playbook exited $missing_rc and $rc, not 2"
grep -q "qv_report $work/missing/rep.json: its folder $work/missing does not exist" \
    "$work/report-missing-folder.out" || { show_output report-missing-folder; fail "report-missing-folder: no reason"; }
grep -q "qv_report $work is a folder" "$work/report-is-a-folder.out" ||
  { show_output report-is-a-folder; fail "report-is-a-folder: no reason"; }
[[ ! -e $work/missing && ! -e $work/report.json.j2 ]] || fail "report: a file was written for a report that has no place"
for a in $a1 $a2 $a3; do
  [[ ! -s $work/transcript-$a ]] || fail "report: $a was asked something although the report has no place"
done

# ------------------------------------------------- 4. a refused instrument fails its PC
stop_sims
start_sim $a1; start_sim $a2 --version 2.0; start_sim $a3
drive_state $a2 >"$work/before-$a2"
playbook refused "$work/two-pcs.yml" -e "qv_package=$pkg" -e "$modules"
((rc == 2)) || { show_output refused; fail "refused: ansible-playbook exited $rc, not 2 (a host failed)"; }
expect_recap refused "lab-a changed=0 failed=1
lab-b changed=0 failed=0"
expect_report refused "lab-a $a1 ok false
lab-a $a2 refused false
lab-b $a3 ok false"
[[ $(message_of $a2) == *"requires QV450 V2.1 or above"* ]] || fail "refused: the report does not say why $a2 was refused"
grep -q "1 of 2 instruments not ok: $a2 refused" "$out" || { show_output refused; fail "refused: the failure does not name $a2"; }
drive_state $a2 | cmp -s - "$work/before-$a2" || fail "refused: the drive of $a2 changed"

# ------------------------------------------------- 5. what an outsider gets wrong
# One run with one PC right and one wrong in each way: the wrong ones fail, each with
# its reason in the report, and the right one is upgraded (nothing to change here).
inventory "$work/mixed.yml" \
  "lab-a qv_instruments: [$a1, $a3]" \
  "no-list" \
  "empty-list qv_instruments: []" \
  "nobody-there qv_instruments: [$nobody]" \
  "no-program qv_instruments: [$a2], qv_cli: $work/not-installed/qvupgrade-cli" \
  "bad-option qv_instruments: '$nobody2', qv_transfer: carrier-pigeon" \
  "pc-down qv_instruments: [$a2], ansible_connection: ssh, ansible_host: $nobody, ansible_port: 1, ansible_ssh_common_args: '-F /dev/null'" \
  "a-number qv_instruments: 10" \
  "a-mapping qv_instruments: {first: $a2}"
playbook mixed "$work/mixed.yml" -e "qv_package=$pkg" -e "$modules"
((rc == 2)) || { show_output mixed; fail "mixed: ansible-playbook exited $rc, not 2"; }
expect_recap mixed "a-mapping changed=0 failed=1
a-number changed=0 failed=1
bad-option changed=0 failed=1
empty-list changed=0 failed=1
lab-a changed=0 failed=0
no-list changed=0 failed=1
no-program changed=0 failed=1
nobody-there changed=0 failed=1
pc-down changed=0 failed=1"
expect_report mixed "a-mapping None not-run -
a-number None not-run -
bad-option $nobody2 not-run -
empty-list None not-run -
lab-a $a1 ok false
lab-a $a3 ok false
no-list None not-run -
no-program $a2 not-run -
nobody-there $nobody refused false
pc-down $a2 not-run -"
# What each one is told, in the report (an instrument's message, or the PC's reason).
while IFS='|' read -r key expected; do
  got=$("$python" -c 'import json, sys
print(next(o["message"] for o in json.load(open(sys.argv[1])) if sys.argv[2] in (o["pc"], o["address"])))' \
        "$report" "$key" 2>&1) || true
  [[ $got == *"$expected"* ]] || fail "mixed: the report says for $key: $got (expected: $expected)"
done <<EOF
no-list|qv_instruments is not set for no-list
empty-list|qv_instruments of empty-list lists no instrument
$nobody|Cannot connect to "$nobody"
no-program|$work/not-installed/qvupgrade-cli could not be started on the PC: [Errno 2] No such file or directory
a-number|qv_instruments of a-number must be a list of addresses or one string of them joined by commas, not 10
bad-option|qvupgrade-cli gave no JSON document (exit 2)
bad-option|carrier-pigeon
pc-down|the PC could not be reached
EOF

# Every PC fails: the report is still written, for every instrument.
playbook no-package "$work/two-pcs.yml" -e "$modules"
((rc == 2)) || { show_output no-package; fail "no-package: ansible-playbook exited $rc, not 2"; }
expect_recap no-package "lab-a changed=0 failed=1
lab-b changed=0 failed=1"
expect_report no-package "lab-a $a1 not-run -
lab-a $a2 not-run -
lab-b $a3 not-run -"
[[ $(message_of $a3) == "qv_package is not set"* ]] || fail "no-package: the report says: $(message_of $a3)"

playbook package-is-a-file "$work/two-pcs.yml" -e "qv_package=$pkg/MainFrame/BOOT.CFG" -e "$modules"
((rc == 2)) || { show_output package-is-a-file; fail "package-is-a-file: ansible-playbook exited $rc, not 2"; }
expect_recap package-is-a-file "lab-a changed=0 failed=1
lab-b changed=0 failed=1"
report_holds package-is-a-file "o['result'] in ('refused', 'not-run') and o.get('changed') is not True" \
    "'BOOT.CFG' in (o['message'] or '')"

# ------------------------------------------------- 6. a canary rollout stops
# One PC first, then half of the rest, stopping at the first batch with a failed PC:
# the first PC's instrument does not answer, so the others are never reached, and the
# report lists them as such.
inventory "$work/canary.yml" "first qv_instruments: [$nobody]" \
  "second qv_instruments: [$a1]" "third qv_instruments: '$a2, $a3'"
playbook canary "$work/canary.yml" -e "qv_package=$pkg" -e "$modules" \
  -e '{"qv_serial": [1, "50%"], "qv_max_fail_percentage": 0}'
((rc == 2)) || { show_output canary; fail "canary: ansible-playbook exited $rc, not 2"; }
expect_recap canary "first changed=0 failed=1"
expect_report canary "first $nobody refused false
second $a1 not-run -
third $a2 not-run -
third $a3 not-run -"
[[ $(message_of $a2) == "no result from third: the play stopped before it"* ]] || fail "canary: the report says: $(message_of $a2)"

echo "ansible-playbook runs (seconds):"
printf '  %s\n' "${seconds_taken[@]}"
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the fleet playbook passed"
