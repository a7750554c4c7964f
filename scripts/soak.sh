#!/usr/bin/env bash
# Soak of the simulated instrument: starts qv450-sim (Release build, no transcript)
# on a loopback address with an empty drive, plays COUNT whole upgrades against it
# (bench/soak, half on the block path, half through FTP), samples its resident
# memory every EVERY upgrades, and ends with two lines of LONG MiB (no line end) on
# both services. Prints the samples; exits non-zero when an upgrade fails or the
# drive does not hold the package afterwards.
#   scripts/soak.sh [COUNT=1000] [EVERY=100] [LONG=256]
# SIM=PROGRAM soaks another build of qv450-sim instead. Run as root (ports 21 and
# 5000). Not part of scripts/test.sh: with the long lines it takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000} every=${2:-100} long=${3:-256}
address=127.0.0.88
dir=build-bench

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target sim_soak qv450-sim >/dev/null

drive=$(mktemp -d /tmp/qvsoak-XXXXXX)
mkdir "$drive/F0"
"${SIM:-$dir/bin/qv450-sim}" --address "$address" --drive "$drive/F0" >"$drive/sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$drive"' EXIT
for _ in $(seq 100); do  # until it says it listens
  grep -q listening "$drive/sim.out" && break
  kill -0 "$sim" || exit 1
  sleep 0.05
done

rss() { awk '/^VmRSS/ {print $2}' "/proc/$sim/status"; }
hwm() { awk '/^VmHWM/ {print $2}' "/proc/$sim/status"; }
start=$(date +%s.%N)
echo "upgrades  elapsed_s  rss_kib"
"$dir/bin/sim_soak" --address "$address" --count "$count" --every "$every" --long-lines "$long" |
  while read -r what n rest; do
    if [[ $what == upgrades ]]; then
      printf '%8s  %9.1f  %7s\n' "$n" "$(echo "$(date +%s.%N) - $start" | bc)" "$(rss)"
    else
      echo "$what $n $rest: rss $(rss) KiB"
    fi
  done
status=${PIPESTATUS[0]}
echo "peak rss: $(hwm) KiB; threads now: $(find "/proc/$sim/task" -mindepth 1 -maxdepth 1 | wc -l)"
echo "drive: $(find "$drive/F0" -type f | wc -l) files, $(du -sk "$drive/F0" | cut -f1) KiB"
[[ $status -eq 0 ]] || exit "$status"
[[ $(find "$drive/F0" -type f | wc -l) -eq 6 ]]
