#!/usr/bin/env bash
# Installs what building, testing and running the upgrade tool need on Debian 12,
# and only what is missing. Safe to run again.
#   scripts/setup.sh          build tools (and ccache), GoogleTest, Google Benchmark, Qt 6 Widgets
#                             (and Qt's private headers, for the dialog's input tests),
#                             clang 14 with libFuzzer and its sanitizer run-times,
#                             and for the Windows builds: mingw-w64 in its posix thread
#                             model for x86-64 and for 32-bit x86 (i686), GoogleTest's
#                             sources, wine with its fonts (64-bit only: never wine32 or
#                             another i386 package, which these machines cannot run and
#                             which breaks every wine command), Xvfb, and vsftpd
#                             for the FTP tests (its service left disabled), for
#                             the dialog's AT-SPI test xauth, dbus, at-spi2-core and
#                             python3-pyatspi, for the .deb help2man (its manual
#                             pages), lintian and man-db (the package's test), and
#                             ansible-core and ansible-lint for the fleet playbook's test
#                             (deploy/ansible), msitools and wixl for the Windows MSI
#   scripts/setup.sh --x11    also Xvfb and ImageMagick (screenshots)
#   scripts/setup.sh --demo [--gui]
#                             only what the Linux demo builds with: cmake, g++, make,
#                             and with --gui Qt 6 Widgets and a font (no test
#                             frameworks, no Windows toolchain, no wine)
set -euo pipefail

demo=0 gui=0 x11=0
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --gui) gui=1 ;;
    --x11) x11=1 ;;
    *) echo "usage: scripts/setup.sh [--x11] | --demo [--gui]" >&2; exit 2 ;;
  esac
done

if ((demo)); then
  packages=(cmake g++ make)
  ((gui)) && packages+=(qt6-base-dev fonts-dejavu-core)
else
  packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
            qt6-base-private-dev fonts-liberation2 fonts-dejavu-core locales
            clang-14 libclang-rt-14-dev nlohmann-json3-dev ccache
            g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 fonts-wine xvfb
            xauth dbus at-spi2-core python3-pyatspi help2man lintian man-db ansible-core
            shellcheck ansible-lint msitools wixl)
  ((x11)) && packages+=(xauth imagemagick x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

((demo)) && exit 0

# vsftpd, a real FTP daemon the FTP path is tested against, for the tests alone: the
# test starts its own daemon, with its own configuration, in a network namespace of
# its own. The system's service must never run: it is kept from starting while the
# package installs (a policy-rc.d that refuses, unless the system has one already),
# and stays disabled and stopped.
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
if ! dpkg-query -W -f='${Status}' vsftpd 2>/dev/null | grep -q "install ok installed"; then
  echo "setup: installing vsftpd (for the tests; its service stays off)"
  policy=/usr/sbin/policy-rc.d made_policy=0
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made_policy=1
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends vsftpd >/dev/null
  ((made_policy)) && $SUDO rm -f "$policy"
fi
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled vsftpd >/dev/null 2>&1; then
  $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
fi

# A comma-decimal locale, so the tests can show that numbers are read the same way
# whatever the engineer's desktop language is.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
