#!/bin/bash
# Compares qvupgrade-cli --check's estimate with the time the real copy takes, against
# the simulated instrument with its answers held back by a network's round trip
# (qv450-sim --answer-delay), on both paths, for a package of many small files and one
# of a few large files. For each case: the round trip the check measured, its
# estimate and the part of it that is bytes (sent and read back at the stated
# 1,000,000 bytes a second, which loopback far outruns), the measured time of the
# upgrade (the run's "seconds" in its JSON document: checks, copy and read-back) and
# estimate / measured.
#
#   bench/estimate/estimate_bench.sh [BIN_DIR]
#
# BIN_DIR holds qvupgrade-cli and qv450-sim (default build/bin). Settings from the
# environment: DELAYS (answer delays in ms, default "0 2 10"), SMALL_FILES (default
# 100 files of 1 KiB, 20 to a folder), LARGE_FILES and LARGE_MIB (default 3 files of
# 4 MiB), PATHS (default "block ftp").
#
# Loopback only, in a network namespace of its own: the script starts itself again
# under `unshare --net` (as root: the simulator listens on ports 5000 and 21, the FTP
# path on the PC's port 20), so nothing it does reaches or meets another program.
set -euo pipefail
export LC_ALL=C  # a point in every figure

if [ -z "${QV_ESTIMATE_BENCH_NETNS:-}" ]; then
  exec unshare --net env QV_ESTIMATE_BENCH_NETNS=1 "$0" "$@"
fi
ip link set lo up

bin=${1:-build/bin}
delays=${DELAYS:-0 2 10}
small_files=${SMALL_FILES:-100}
large_files=${LARGE_FILES:-3}
large_mib=${LARGE_MIB:-4}
paths=${PATHS:-block ftp}
address=127.0.0.231

for tool in "$bin/qvupgrade-cli" "$bin/qv450-sim"; do
  [ -x "$tool" ] || { echo "estimate_bench: $tool is missing (build it first)" >&2; exit 2; }
done
command -v jq >/dev/null || { echo "estimate_bench: jq is not installed" >&2; exit 2; }

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Many small files: SMALL_FILES files of 1 KiB, 20 to a folder below FLEX.
small=$work/small
for i in $(seq 0 $((small_files - 1))); do
  dir=$small/Target/FLEX/D$((i / 20))
  mkdir -p "$dir"
  head -c 1024 /dev/urandom >"$dir/F$i.BIN"
done
# A few large files.
large=$work/large
mkdir -p "$large/Target/FLEX"
for i in $(seq 1 "$large_files"); do
  head -c $((large_mib * 1024 * 1024)) /dev/urandom >"$large/Target/FLEX/BIG$i.BIN"
done

start_sim() {
  rm -rf "$work/drive"
  mkdir -p "$work/drive"
  "$bin/qv450-sim" --address "$address" --drive "$work/drive" --free 900000000 \
    --answer-delay "$1" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/$address/5000") 2>/dev/null; then return; fi
    sleep 0.05
  done
  echo "estimate_bench: the simulator did not start" >&2
  exit 1
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

printf '| package | path | answer delay | round trip measured | estimate | of it bytes | measured | estimate / measured |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for package in small large; do
  if [ "$package" = small ]; then
    name="$small_files files of 1 KiB"
  else
    name="$large_files files of $large_mib MiB"
  fi
  for path in $paths; do
    for delay in $delays; do
      start_sim "$delay"
      cli=("$bin/qvupgrade-cli" --ip "$address" --transfer "$path" --package "$work/$package")
      "${cli[@]}" --check --json "$work/check.json" >/dev/null
      "${cli[@]}" --json "$work/run.json" >/dev/null 2>&1 ||
        { echo "estimate_bench: the upgrade failed ($package, $path, $delay ms)" >&2; exit 1; }
      stop_sim
      estimate=$(jq '.[0].estimate_seconds' "$work/check.json")
      round_trip=$(jq '.[0].round_trip_ms' "$work/check.json")
      measured=$(jq '.[0].seconds' "$work/run.json")
      # The bytes' part of the estimate: sent and read back at the stated rate.
      bytes=$(jq '.[0].bytes' "$work/check.json")
      [ "$(jq -r '.[0].result' "$work/run.json")" = ok ] ||
        { echo "estimate_bench: the upgrade did not end ok" >&2; exit 1; }
      awk -v n="$name" -v p="$path" -v d="$delay" -v r="$round_trip" -v e="$estimate" \
          -v m="$measured" -v b="$bytes" 'BEGIN {
        printf "| %s | %s | %d ms | %.1f ms | %.1f s | %.1f s | %.2f s | %.2f |\n",
               n, p, d, r, e, 2 * b / 1000000, m, e / m
      }'
    done
  done
done
