#!/bin/bash
# What the read-back and --only-changed cost, against one simulated instrument on
# loopback (127.0.0.211, the real ports: run as root), timed with hyperfine:
#
#  1. the block path with content read-back against --verify size (the pauses around
#     every block dominate, so the read-back should add little);
#  2. the FTP path the same way: the read-back adds the bytes once more and a data
#     connection a file; the bytes' physical limit is measured in the same run (the
#     package sent once over a loopback TCP connection);
#  3. a rerun with --only-changed of a package the drive already holds, against the
#     first run onto an empty drive, on both paths, and a check with --only-changed of
#     that drive (it reads every file back, as the rerun does, and writes nothing);
#  4. the probe of an instrument that never answers the read-back (a run with
#     --fault query-silent against one that answers).
#
#   bench/readback/readback_bench.sh [BIN_DIR] [FILES] [SIZE_KIB] [RERUN_FILES]
#
# BIN_DIR holds qvupgrade-cli and qv450-sim (default build/bin). Cases 1, 2 and 4 use
# FILES files of SIZE_KIB KiB (default 20 x 256 KiB); case 3 RERUN_FILES files of 4 KiB
# in 10 folders (default 200). RUNS (default 3) runs each after one warm-up.
set -euo pipefail

bin=${1:-build/bin}
files=${2:-20}
size_kib=${3:-256}
rerun_files=${4:-200}
runs=${RUNS:-3}
address=127.0.0.211
silent=127.0.0.212

for tool in "$bin/qvupgrade-cli" "$bin/qv450-sim"; do
  [ -x "$tool" ] || { echo "readback_bench: $tool is missing (build it first)" >&2; exit 2; }
done
if ! command -v hyperfine >/dev/null; then
  echo "readback_bench: installing hyperfine" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
fi
command -v python3 >/dev/null || { echo "readback_bench: python3 is needed for the report" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Package A: FILES files of SIZE_KIB KiB. Package B: RERUN_FILES files of 4 KiB spread
# over 10 folders. Each has one system file.
mkdir -p "$work/a/Target" "$work/a/MainFrame" "$work/b/MainFrame"
for i in $(seq "$files"); do
  head -c $((size_kib * 1024)) /dev/urandom >"$work/a/Target/FILE$i.BIN"
done
echo system >"$work/a/MainFrame/SYS.BIN"
for i in $(seq "$rerun_files"); do
  mkdir -p "$work/b/Target/F$((i % 10))"
  head -c 4096 /dev/urandom >"$work/b/Target/F$((i % 10))/FILE$i.BIN"
done
echo system >"$work/b/MainFrame/SYS.BIN"

start_sim() {  # address, extra args...
  local a=$1; shift
  mkdir -p "$work/drive-$a/SYSTEM"
  "$bin/qv450-sim" --address "$a" --drive "$work/drive-$a" --free 2000000000 "$@" \
      >"$work/sim-$a.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/$a/5000") 2>/dev/null; then return; fi
    sleep 0.05
  done
  echo "readback_bench: the simulator at $a did not start" >&2; exit 1
}
start_sim "$address"
start_sim "$silent" --fault query-silent

empty="rm -rf $work/drive-$address && mkdir -p $work/drive-$address/SYSTEM"
cli="$bin/qvupgrade-cli --ftp-data-port any"
bench() {  # name, then hyperfine arguments
  local name=$1; shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/$name.json" "$@" >&2
}

bench block -p "$empty" \
  -n "block content" "$cli --ip $address --transfer block --package $work/a" \
  -n "block size" "$cli --ip $address --transfer block --package $work/a --verify size"
bench ftp -p "$empty" \
  -n "ftp content" "$cli --ip $address --transfer ftp --package $work/a" \
  -n "ftp size" "$cli --ip $address --transfer ftp --package $work/a --verify size"
for path in block ftp; do
  bench "first-$path" -p "$empty" \
    -n "$path first run" "$cli --ip $address --transfer $path --package $work/b --only-changed"
  # The drive now holds package B, as the first run left it.
  bench "rerun-$path" \
    -n "$path rerun" "$cli --ip $address --transfer $path --package $work/b --only-changed"
  bench "check-$path" \
    -n "$path check" "$cli --check --ip $address --transfer $path --package $work/b --only-changed"
done
bench probe -p "$empty" -p "rm -rf $work/drive-$silent && mkdir -p $work/drive-$silent/SYSTEM" \
  -n "block, answers the read-back" "$cli --ip $address --transfer block --package $work/a" \
  -n "block, silent to the read-back" "$cli --ip $silent --transfer block --package $work/a"

# The physical limit of the FTP read-back's bytes: package A sent once over loopback.
loopback=$(python3 - "$work/a" <<'PY'
import os, socket, sys, threading, time
data = b"".join(open(os.path.join(d, f), "rb").read()
                for d, _, fs in os.walk(sys.argv[1]) for f in sorted(fs))
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
def sink():
    c, _ = srv.accept()
    while c.recv(1 << 20): pass
    c.close()
best = None
for _ in range(5):
    t = threading.Thread(target=sink); t.start()
    s = socket.create_connection(srv.getsockname())
    t0 = time.perf_counter(); s.sendall(data); s.shutdown(socket.SHUT_WR); t.join()
    took = time.perf_counter() - t0; s.close()
    best = took if best is None else min(best, took)
print(best)
PY
)

python3 - "$work" "$files" "$rerun_files" "$loopback" <<'PY'
import json, sys
work, files, rerun, loopback = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
def med(name):
    return {r["command"]: r["median"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
b, f, p = med("block"), med("ftp"), med("probe")
print("| case | figure | bound | ratio to the bound |")
print("|---|---|---|---|")
r = b["block content"] / b["block size"]
print(f"| block path, {files} files: content / size | {b['block content']:.3f} s / {b['block size']:.3f} s = {r:.3f} | 1.05 | {r/1.05:.3f} |")
added = f["ftp content"] - f["ftp size"]
limit = loopback + 0.005 * (files + 1)
print(f"| FTP path, {files} files: content - size | {added*1000:.1f} ms | bytes once more ({loopback*1000:.1f} ms on loopback) + 5 ms x {files + 1} files = {limit*1000:.1f} ms | {added/limit:.3f} |")
for path in ("block", "ftp"):
    first = med(f"first-{path}")[f"{path} first run"]; again = med(f"rerun-{path}")[f"{path} rerun"]
    print(f"| {path} path, {rerun + 1} files: rerun / first run | {again:.3f} s / {first:.3f} s = {again/first:.4f} | 0.05 | {again/first/0.05:.3f} |")
    check = med(f"check-{path}")[f"{path} check"]
    print(f"| {path} path, {rerun + 1} files: check --only-changed / first run | {check:.3f} s / {first:.3f} s = {check/first:.4f} | 0.05 | {check/first/0.05:.3f} |")
probe = p["block, silent to the read-back"] - p["block, answers the read-back"]
print(f"| block path: a run against an instrument silent to the read-back, minus one that answers | {probe:.3f} s | 2 s | {probe/2:.3f} |")
PY

# Both drives hold package A, as the last runs left them.
for drive in "$work/drive-$address" "$work/drive-$silent"; do
  for f in "$work/a/Target/"*; do
    cmp -s "$f" "$drive/$(basename "$f")" || { echo "readback_bench: $drive/$(basename "$f") differs" >&2; exit 1; }
  done
done
echo "every drive holds the package byte for byte"
