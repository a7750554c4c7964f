#!/usr/bin/env bash
# Every shell script of the clone (scripts/*.sh and the tests' *.sh) passes shellcheck,
# following the files each one sources. Scripts run in CI and on the engineers' PCs: a
# finding is often a failure that only shows on the day (a masked exit status, an
# unquoted path with a blank in it). Skips, saying so, where shellcheck is missing
# (scripts/setup.sh installs it).
#
# Usage: tests/scripts/shellcheck_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if ! command -v shellcheck >/dev/null; then
  echo "SKIP: shellcheck is not installed (scripts/setup.sh installs it)"
  exit 77
fi
scripts=()
while IFS= read -r -d '' file; do scripts+=("$file"); done \
  < <(find scripts tests -name '*.sh' -type f -print0 | sort -z)
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p'): ${#scripts[@]} scripts"
# -x follows "source" into the files named by each "# shellcheck source=" directive
# (paths from the clone's root).
shellcheck -x "${scripts[@]}"
echo "clean"
