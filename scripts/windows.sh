#!/usr/bin/env bash
# Builds the Windows programs with Debian's mingw-w64 into build-win/bin/:
#   QVUpgrade.exe      the one-dialog upgrade tool (native Win32 dialog)
#   qvupgrade-cli.exe  the same Copy command from a console
#   qv450-sim.exe      the simulated QV450
# Statically linked: they need no DLL beyond Windows' own, and every import exists on
# Windows XP and Server 2003 (checked at the end). Copy QVUpgrade.exe beside
# the Target and MainFrame folders of an upgrade release. (`cpack` in build-win makes
# the portable zip.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-win -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build build-win -j"$(nproc)" --target QVUpgrade qvupgrade-cli qv450-sim
x86_64-w64-mingw32-strip build-win/bin/QVUpgrade.exe build-win/bin/qvupgrade-cli.exe \
    build-win/bin/qv450-sim.exe
ls -l build-win/bin/QVUpgrade.exe build-win/bin/qvupgrade-cli.exe build-win/bin/qv450-sim.exe
# They must start on Windows XP / Server 2003 too: no import newer than those.
tests/win32/xp_imports.sh x86_64-w64-mingw32-objdump tests/win32/post_xp_imports.txt \
    build-win/bin/QVUpgrade.exe build-win/bin/qvupgrade-cli.exe build-win/bin/qv450-sim.exe |
    grep -v '^  '
