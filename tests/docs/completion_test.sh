#!/usr/bin/env bash
# The bash completions of both programs, as bash-completion runs them: every option that a
# program's --help names completes, and a value's place completes what the option takes.
#   completion_test.sh COMPLETIONS_DIR CMDCON CMDCON_SERVER
set -u
if ! source /usr/share/bash-completion/bash_completion 2> /dev/null; then
  echo "bash-completion is needed to check the completions (apt-get install bash-completion)"
  # Skipped (77) unless every check must run, as in CI.
  [ -z "${CMDCON_NO_SKIPS:-}" ] && exit 77
  exit 1
fi
source "$1/cmdcon"
source "$1/cmdcon-server"
# The completions ask the program itself for its options, as it is typed: from the PATH.
PATH="$(dirname "$2"):$(dirname "$3"):$PATH"
failures=0

# complete FUNCTION WORD... : COMPREPLY gets what completing the last WORD offers.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function"
}

# expect FUNCTION WANTED WORD... : completing the last WORD offers WANTED.
expect() {
  local function=$1 wanted=$2
  shift 2
  complete_words "$function" "$@"
  if [[ " ${COMPREPLY[*]-} " != *" $wanted "* ]]; then
    echo "completing '${COMP_WORDS[*]}' offered '${COMPREPLY[*]-}', not '$wanted'"
    failures=$((failures + 1))
  fi
}

# expect_options FUNCTION PROGRAM: each option of PROGRAM's help completes from its first
# letters, and each short one from "-".
expect_options() {
  local function=$1 program=$2 help option
  help=$("$program" --help) || { echo "$program --help failed"; failures=$((failures + 1)); }
  for option in $(grep -oE -- '--[a-z][a-z-]+' <<< "$help" | sort -u); do
    expect "$function" "$option" "${program##*/}" "${option:0:4}"
  done
  for option in $(grep -oE -- '^ +-[a-zA-Z],' <<< "$help" | tr -d ' ,'); do
    expect "$function" "$option" "${program##*/}" -
  done
}

# expect_nothing FUNCTION WORD... : completing the last WORD offers nothing.
expect_nothing() {
  complete_words "$@"
  if [ ${#COMPREPLY[@]} != 0 ]; then
    echo "completing '${COMP_WORDS[*]}' offered '${COMPREPLY[*]}', not nothing"
    failures=$((failures + 1))
  fi
}

expect_options _comp_cmdcon "$2"
# A value of the user's own is not completed, whichever option takes it.
expect_nothing _comp_cmdcon cmdcon -t ""
expect_nothing _comp_cmdcon cmdcon --end-line ""
expect_options _comp_cmdcon_server "$3"
expect _comp_cmdcon crlf cmdcon --eol cr
# An option whose value is a FILE or a DIR completes the names of files or folders, whichever
# option it is.
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
mkdir "$place/answers" && touch "$place/router.pw"
cd "$place" || exit 1
expect _comp_cmdcon router.pw cmdcon --password-file rou
expect _comp_cmdcon router.pw cmdcon --log rou
expect_nothing _comp_cmdcon cmdcon --output-dir rou
expect _comp_cmdcon answers cmdcon --output-dir ans
cd - > /dev/null || exit 1
# The profiles are those the program finds, the shipped ones beside it here.
expect _comp_cmdcon memcached cmdcon --profile mem
expect _comp_cmdcon localhost cmdcon -q loc
expect _comp_cmdcon_server 127.0.0.1 cmdcon-server --bind 127
exit $((failures > 0))
