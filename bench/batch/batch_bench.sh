#!/bin/bash
# Times one qvupgrade-cli batch of four simulated instruments (--jobs 4, and --jobs 1
# for the one-after-the-other figure) against the upgrade of one instrument, on the
# block path, with hyperfine. Loopback only: the simulators listen on 127.0.0.201-204
# with the real ports (run as root).
#
#   bench/batch/batch_bench.sh [BIN_DIR] [FILES] [SIZE_KIB]
#
# BIN_DIR holds qvupgrade-cli and qv450-sim (default build/bin); the package holds
# FILES files of SIZE_KIB KiB in Target (default 10 x 256 KiB) and one in MainFrame.
set -euo pipefail

bin=${1:-build/bin}
files=${2:-10}
size_kib=${3:-256}
runs=${RUNS:-5}
addresses=(127.0.0.201 127.0.0.202 127.0.0.203 127.0.0.204)

for tool in "$bin/qvupgrade-cli" "$bin/qv450-sim"; do
  [ -x "$tool" ] || { echo "batch_bench: $tool is missing (build it first)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "batch_bench: hyperfine is not installed" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/package/Target" "$work/package/MainFrame"
for i in $(seq "$files"); do
  head -c $((size_kib * 1024)) /dev/urandom >"$work/package/Target/FILE$i.BIN"
done
echo system >"$work/package/MainFrame/SYS.BIN"

for a in "${addresses[@]}"; do
  mkdir -p "$work/drive-$a/SYSTEM"
  "$bin/qv450-sim" --address "$a" --drive "$work/drive-$a" >"$work/sim-$a.log" 2>&1 &
  pids+=($!)
done
# Each simulator answers once it listens.
for a in "${addresses[@]}"; do
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/$a/5000") 2>/dev/null; then break; fi
    sleep 0.05
  done
done

cli="$bin/qvupgrade-cli --package $work/package"
all=$(IFS=,; echo "${addresses[*]}")
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/result.md" \
  -n "one instrument" "$cli --ip ${addresses[0]}" \
  -n "four instruments, --jobs 4" "$cli --ip $all --jobs 4" \
  -n "four instruments, --jobs 1" "$cli --ip $all --jobs 1"
cat "$work/result.md"

# Every drive holds the package as sent.
for a in "${addresses[@]}"; do
  for f in "$work/package/Target/"*; do
    cmp -s "$f" "$work/drive-$a/$(basename "$f")" || { echo "batch_bench: $a differs at $(basename "$f")" >&2; exit 1; }
  done
done
echo "every drive holds the package byte for byte"
