#!/usr/bin/env bash
# Makes the .deb from a build folder into a folder of its own, has lintian check it,
# and reads every program's manual page from it as `man` finds it once installed.
#   deb_lintian_test.sh CPACK BUILD_DIR VERSION man-pages|no-man-pages PROGRAM...
# Fails on any lintian error or warning (a program without a manual page is one), on
# a manual page that is missing, that man does not find, or that does not show the
# program's options and this version. Exits 77 (skipped) without lintian, or when
# the build was configured without help2man ("no-man-pages").
set -euo pipefail
cpack=$1 build=$2 version=$3 man_pages=$4
shift 4
programs=" $* "  # the programs this build packages (the dialog only when it is built)
if [[ $man_pages == no-man-pages ]]; then
  echo "SKIP: help2man was not found when the build was configured (scripts/setup.sh installs it)"
  exit 77
fi
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed (scripts/setup.sh installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package needs what the build's "all" makes (the programs, their manual pages and
# the changelog): making it from here builds nothing.
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the package (is the build complete? cmake --build $build)"
  exit 1
fi
deb=("$work"/*.deb)
if [[ ${#deb[@]} -ne 1 || ! -f ${deb[0]} ]]; then
  echo "FAIL: cpack made no single .deb in $work"
  exit 1
fi
echo "package: $(basename "${deb[0]}"), $(stat -c %s "${deb[0]}") bytes"

failed=0
# lintian's exit status is 2 for a tag of a failing severity; its report is shown
# either way, infos included (they fail nothing), with the explanation of each tag.
if ! lintian --info --display-info --fail-on error,warning "${deb[0]}"; then
  echo "FAIL: lintian reports an error or a warning (or could not check the package)"
  failed=1
fi

# The manual pages, found by man under the package's /usr/share/man as they are once
# installed: each shows its synopsis, options from its --help, and this version.
dpkg-deb -x "${deb[0]}" "$work/root"
while read -r program options; do
  [[ $programs == *" $program "* ]] || continue
  if ! page=$(LC_ALL=C MANWIDTH=200 MANPATH="$work/root/usr/share/man" man "$program" 2>&1); then
    echo "FAIL: man $program: $page"
    failed=1
    continue
  fi
  for text in SYNOPSIS "$program $version" $options; do
    if ! grep -qF -e "$text" <<<"$page"; then
      echo "FAIL: man $program does not show \"$text\""
      failed=1
    fi
  done
done <<EOF
qvupgrade-cli --ip --modules --package --transfer --check --verify --only-changed --json --help --version
qv450-sim --address --drive --idn --transcript --answer-delay --fault --help
QVUpgrade --ip --package --help --version
EOF
((failed == 0)) && echo "PASS: lintian accepts the package; every program has its manual page"
exit "$failed"
