#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz) with clang and runs each for SECONDS
# (default 60), starting from its seed corpus tests/fuzz/corpus/NAME/.
#   scripts/fuzz.sh [SECONDS] [NAME...]     only the named targets when given
# New inputs that reach new code stay in build-fuzz/corpus/NAME/ (not in the
# repository); a crash, a sanitizer report or a broken property stops that target,
# its input is kept in build-fuzz/findings/NAME/, and the script exits non-zero once
# every target has run. A finding's input belongs in the seed corpus with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS] [NAME...]" >&2
  exit 2
fi

dir=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [[ -z $cxx ]]; then
  echo "fuzz.sh: clang++ is needed (scripts/setup.sh installs clang-14)" >&2
  exit 1
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for d in tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  work="$dir/corpus/$t" findings="$dir/findings/$t"
  mkdir -p "$work" "$findings"
  echo "=== fuzz_$t: ${seconds}s"
  # -timeout: one input must not take a second; -rss_limit_mb: nor hold 1 GB.
  if ! "$dir/bin/fuzz_$t" "$work" "tests/fuzz/corpus/$t" -max_total_time="$seconds" \
      -timeout=2 -rss_limit_mb=1024 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$findings/" >"$dir/fuzz_$t.log" 2>&1; then
    failed+=("$t")
    grep -E "ERROR|SUMMARY|Test unit written|deadly" "$dir/fuzz_$t.log" | head -20 || true
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$dir/fuzz_$t.log" | tr '\n' ' '
  echo
done
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in ${failed[*]} (inputs in $dir/findings/, logs in $dir/fuzz_NAME.log)" >&2
  exit 1
fi
echo "=== no findings in ${targets[*]}"
