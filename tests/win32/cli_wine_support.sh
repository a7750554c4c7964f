# shellcheck shell=bash
# Sourced by the scripts that run qvupgrade-cli.exe under wine against the Linux
# qv450-sim (cli_upgrade.sh, cli_instrument_lock.sh); they set `host` (the Linux
# build's bin/ folder) first.
#
#   work          a folder of this run's own, removed on exit
#   app_key       wine's per-program settings of qvupgrade-cli.exe (the Windows
#                 version it is told), removed on exit
#   octet         a third address byte of this run's own (spread by process id)
#   start_sim NAME ADDRESS [OPTION...]
#                 starts a simulator with the drive $work/NAME (its SYSTEM folder
#                 made) and a transcript, and waits until it listens; sets `sim`
#   stop_sim      stops the last one started
# Every simulator still running is stopped on exit.

: "${host:?set host, the bin folder of the Linux build, before sourcing this file}"
# work, app_key and octet are for the scripts that source this file.
# shellcheck disable=SC2034
work=$(mktemp -d /tmp/qv-cli-wine.XXXXXX)
# shellcheck disable=SC2034
app_key='HKCU\Software\Wine\AppDefaults\qvupgrade-cli.exe'
# shellcheck disable=SC2034
octet=$(( ($$ % 200) + 20 ))
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    if kill -TERM "$p" 2>/dev/null; then wait "$p" 2>/dev/null || true; fi
  done
  wine reg delete "$app_key" /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start_sim() {
  local name=$1 address=$2
  shift 2
  mkdir -p "$work/$name/SYSTEM"
  "$host/qv450-sim" --address "$address" --drive "$work/$name" \
      --transcript "$work/$name.transcript" "$@" >"$work/$name.out" 2>&1 &
  sim=$!
  pids+=("$sim")
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && return 0; sleep 0.05; done
  echo "simulator $name did not start:"; cat "$work/$name.out"; exit 1
}

stop_sim() { kill -TERM "$sim"; wait "$sim" || true; }
