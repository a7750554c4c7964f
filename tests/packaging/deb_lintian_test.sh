#!/usr/bin/env bash
# Makes the .deb from a build folder into a folder of its own, has lintian check it,
# and reads every program's manual page from it as `man` finds it once installed.
#   deb_lintian_test.sh CPACK BUILD_DIR VERSION SOURCE_DIR man-pages|no-man-pages PROGRAM...
# Fails on any lintian error or warning (a program without a manual page is one), on
# a manual page that is missing, that man does not find, or that does not show the
# program's options and this version, or that lacks EXIT STATUS, FILES or EXAMPLES;
# on a copyright file without the terms of LICENSE; and, as root, when the package
# installed with apt does not behave (deb_install_check.sh). Exits 77 (skipped)
# without lintian, or when the build was configured without help2man ("no-man-pages").
set -euo pipefail
cpack=$1 build=$2 version=$3 source=$4 man_pages=$5
shift 5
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
# The manual pages' own sections, beyond what --help says.
for program in qvupgrade-cli QVUpgrade qv450-sim; do
  [[ $programs == *" $program "* ]] || continue
  page=$(LC_ALL=C MANWIDTH=200 MANPATH="$work/root/usr/share/man" man "$program" 2>/dev/null) || continue
  for text in "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^$text" <<<"$page" || { echo "FAIL: man $program has no section $text"; failed=1; }
  done
done
LC_ALL=C MANWIDTH=200 MANPATH="$work/root/usr/share/man" man qvupgrade-cli 2>/dev/null | grep -q "130" ||
  { echo "FAIL: man qvupgrade-cli does not give the exit status of an interrupted run"; failed=1; }
# The project's terms, whole, in the copyright file.
if ! diff <(sed -n '/^ All rights reserved\.$/,$p' "$work/root/usr/share/doc/qv450-upgrade/copyright" |
            sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ') \
          <(sed -n '/^All rights reserved\.$/,$p' "$source/LICENSE" | tr -s ' \n' ' ') >/dev/null; then
  echo "FAIL: the copyright file does not carry the terms of LICENSE"
  failed=1
fi

# Installed with apt, used, and removed: in a mount and network namespace of its own
# (deb_install_check.sh), which needs root; the dialog's part needs the dialog.
if [[ $(id -u) -ne 0 ]]; then
  echo "NOTE: not root: the package was not installed (deb_install_check.sh needs root)"
elif [[ $programs != *" QVUpgrade "* ]]; then
  echo "NOTE: the build has no dialog: the package was not installed"
elif ! unshare -m -n "$source/tests/packaging/deb_install_check.sh" "${deb[0]}" "$work" "$source"; then
  failed=1
fi
((failed == 0)) && echo "PASS: lintian accepts the package; every program has its manual page"
exit "$failed"
