#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite: once in a normal build
# (with the Qt dialog tests), once under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded transfer tests once more under ThreadSanitizer, then the Windows build
# (mingw-w64) under wine, the native dialog on a virtual X server, the 32-bit Windows
# programs read on the build machine (they cannot run here), and last every fuzz
# target for a short while (FUZZ_SECONDS each, 20 by default, 0 skips them), so that a
# regression on an input of the seed corpus, or one found quickly, fails the run.
# Exits non-zero on any failure.
#
# The simulated instruments listen on the real ports (5000, 21) of their own loopback
# addresses, and the FTP tests listen on the PC's data port 20: run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "test.sh: the tests bind ports 20, 21 and 5000; run as root" >&2
  exit 1
fi

scripts/setup.sh
jobs=$(nproc)

# Five configurations compile the same sources; ccache (installed by setup.sh) keeps
# their objects, so a second run on the same machine, or from another clone, rebuilds
# only what changed. The paths are made relative to the clone so clones share entries.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD

run_suite() {  # name, ctest filter args..., then -- cmake args...
  local dir=$1; shift
  local filter=()
  while [[ $# -gt 0 && $1 != -- ]]; do filter+=("$1"); shift; done
  shift
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $dir: run"
  ctest --test-dir "$dir" -j"${CTEST_JOBS:-4}" --output-on-failure "${filter[@]}"
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build -- -DQV_BUILD_BENCH=ON
run_suite build-asan -- -DQV_SANITIZE=address,undefined -DQV_BUILD_GUI=OFF -DQV_BUILD_BENCH=OFF
run_suite build-tsan -L threads -- -DQV_SANITIZE=thread -DQV_BUILD_GUI=OFF -DQV_BUILD_BENCH=OFF

# The Windows programs and suites, under a wine prefix of this run's own; the
# end-to-end upgrades run qvupgrade-cli.exe against the Linux build's simulator.
source scripts/wine-env.sh
trap wine_cleanup EXIT
echo "=== build-win: prepare wine"
wine_prepare
# A failing test gets one more try: now and then wine fails to start a test process
# at all (ctest shows it failed after 0.00 s with no output at all, not a line of
# GoogleTest's); a real fault fails both tries.
run_suite build-win --repeat until-pass:2 -- -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQV_BUILD_TESTS=ON \
    -DQV_HOST_BIN="$PWD/build/bin"

# The 32-bit programs (for the 32-bit Windows XP PCs): built and read, not run (these
# machines run 64-bit code only; wine's 32-bit loader cannot start here). ctest runs
# the checks that read them: imports against Windows XP SP3, PE32 for i386, manifest,
# version information and icon.
echo "=== build-win32: configure and build"
cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
    -DQV_BUILD_TESTS=ON >/dev/null
cmake --build build-win32 -j"$jobs" --target QVUpgrade qvupgrade-cli qv450-sim xp_imports_canary version_probe msi
echo "=== build-win32: inspect"
ctest --test-dir build-win32 --output-on-failure

fuzz_seconds=${FUZZ_SECONDS:-20}
if ((fuzz_seconds > 0)); then
  echo "=== fuzz: every target for ${fuzz_seconds}s"
  scripts/fuzz.sh "$fuzz_seconds"
fi
echo "=== all suites passed"
