#!/usr/bin/env bash
# A man page has an entry for every option that its program's --help names and for no other,
# and mandoc finds nothing in it above style level.
#   man_page_test.sh PROGRAM PAGE
set -u
help=$("$1" --help) || { echo "$1 --help failed"; exit 1; }
failures=0
for option in $(grep -oE -- '--[a-z][a-z-]+' <<< "$help" | sort -u); do
  if ! grep -qE "^\.It (.* )?Fl Fl ${option#--}( |$)" "$2"; then
    echo "$2 has no entry for $option"
    failures=1
  fi
done
for entry in $(grep -oE '^\.It (.* )?Fl Fl [a-z][a-z-]+' "$2" | grep -oE '[a-z][a-z-]+$' | sort -u); do
  if ! grep -qE -- "--${entry}([^a-z-]|$)" <<< "$help"; then
    echo "$2 has an entry for --$entry, which $1 --help does not name"
    failures=1
  fi
done
if ! command -v mandoc > /dev/null; then
  echo "mandoc is needed to check the man pages (apt-get install mandoc)"
  # Skipped (77) unless every check must run, as in CI; a page without its entries still fails.
  [ -z "${CMDCON_NO_SKIPS:-}" ] && [ $failures = 0 ] && exit 77
  exit 1
fi
mandoc -Tlint -Wwarning "$2" || failures=1
exit $failures
