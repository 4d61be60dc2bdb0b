#!/usr/bin/env bash
# The README's line that installs what the tests need, and CI's script, name the packages of the
# tests' list, so that "to run them all" does run them all.
#   packages_test.sh PACKAGES README CI-SCRIPT
set -u
wanted=$(grep -v '^#' "$1" | awk 'NF { print $1 }' | sort)
# The README's install line after "To run them all", joined across its continuation lines.
readme=$(awk '/To run them all/ { found = 1 } found && /^sudo apt-get install/ { take = 1 }
  take { line = line " " $0; if ($0 !~ /\\$/) { print line; exit } }' "$2" |
  tr -d '\\' | tr ' ' '\n' | grep -vE '^(sudo|apt-get|install|-y|)$' | sort)
failures=0
if [ "$readme" != "$wanted" ]; then
  echo "$2's install line for the tests differs from $1:"
  diff <(echo "$wanted") <(echo "$readme")
  failures=1
fi
if ! grep -q 'tests/packages' "$3"; then
  echo "$3 does not install the packages of tests/packages"
  failures=1
fi
exit $failures
