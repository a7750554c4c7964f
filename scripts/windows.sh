#!/usr/bin/env bash
# Builds the Windows programs with Debian's mingw-w64, twice:
#   build-win32/bin/   32-bit x86 (PE32): for Windows 2000, XP and Server 2003 PCs, most
#                      of which are 32-bit, and for every later Windows, 32- or 64-bit
#   build-win/bin/     x86-64 (PE32+): for 64-bit Windows, XP x64 and Server 2003 x64 on
# each with
#   QVUpgrade.exe      the one-dialog upgrade tool (native Win32 dialog)
#   qvupgrade-cli.exe  the same Copy command from a console
#   qv450-sim.exe      the simulated QV450
# Statically linked: they need no DLL beyond Windows' own, and every import exists on
# Windows XP and Server 2003 (checked at the end, with the manifest and version
# information). Copy QVUpgrade.exe beside the Target and MainFrame folders of an
# upgrade release. (`cpack` in build-win32 makes the Windows zip, in build-win the
# 64-bit one.) The 32-bit programs are built and inspected here, not run: these
# machines run 64-bit code only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for arch in i686:build-win32:i386 x86_64:build-win:x86-64; do
  IFS=: read -r toolchain dir machine <<<"$arch"
  triple=$toolchain-w64-mingw32
  echo "=== $dir: $machine"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$toolchain.cmake" -DQV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target QVUpgrade qvupgrade-cli qv450-sim
  # project(VERSION), as the build configured it: what --version prints.
  version=$(sed -n 's/.*kToolVersion = "\(.*\)";/\1/p' "$dir/generated/qv_version.h")
  programs=("$dir/bin/QVUpgrade.exe" "$dir/bin/qvupgrade-cli.exe" "$dir/bin/qv450-sim.exe")
  "$triple-strip" "${programs[@]}"
  ls -l "${programs[@]}"
  # They must start on Windows XP / Server 2003 too: no import newer than those.
  tests/win32/xp_imports.sh "$triple-objdump" tests/win32/post_xp_imports.txt "${programs[@]}" |
      grep -v '^  '
  tests/win32/pe_inspect.sh "$triple-objdump" "$triple-windres" "$machine" "$version" "${programs[@]}"
done
