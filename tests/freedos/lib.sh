# shellcheck shell=bash
# What the FreeDOS cases share: each file of tests/freedos/ but this one is a
# bash script of one concern's cases, which tools/test-freedos runs in turn
# with this file sourced and these in its environment:
#   FREEDOS_RUN    ../shared/freedos/freedos-run
#   FREEDOS_COM    the FRESHLST.COM under test
#   FREEDOS_TOOLS  a folder of the helpers of ../shared/freedos/tools and of
#                  tests/freedos/*.asm, built (SHR.COM, HOLD.COM, CDS.COM,
#                  EAT.COM, PROBE.COM, TICKS.COM, ...)
#   FREEDOS_HOST   the host build (tests/freshlist_model_list,
#                  tests/freshlist_make_cases, freshlist_make_log)
#   FREEDOS_WORK   a folder of the case file's own
# A boot costs some 2 s: a case file boots a few times, with many command
# lines a boot. Every check that fails says so; `finish` ends the file with
# the count.
set -euo pipefail

# The PC's clock at every boot, unless a case gives --date itself, and its
# date as a log's entries write it.
FREEDOS_DATE=2027-01-03T10:00:00
DAY=01-03-2027

failures=0

# fail TEXT: counts and says a failure.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check TEXT COMMAND...: COMMAND must succeed, else TEXT is a failure.
check() {
  local text=$1
  shift
  "$@" || fail "$text"
}

# holds TEXT PART: TEXT holds PART somewhere.
holds() {
  [[ "$1" == *"$2"* ]]
}

# disk NAME [HELPER...]: a new folder that boot NAME puts as C:\, holding
# FRESHLST.COM and the helpers named (PROBE, CDS, ...: FREEDOS_TOOLS's
# NAME.COM); its path is printed.
disk() {
  local name=$1 helper dir=$FREEDOS_WORK/$1/c
  shift
  rm -rf "${FREEDOS_WORK:?}/$name"
  mkdir -p "$dir"
  cp "$FREEDOS_COM" "$dir/FRESHLST.COM"
  for helper in "$@"; do
    cp "$FREEDOS_TOOLS/$helper.COM" "$dir/"
  done
  echo "$dir"
}

# boot NAME [OPTION...] -- CMD...: boots FreeDOS once with disk NAME as C:
# (copied back after it), freedos-run's OPTIONs and the DOS command lines
# CMD, each run from C:\ in turn. What the screen showed goes to
# $FREEDOS_WORK/NAME/screen, DOS's questions to $FREEDOS_WORK/NAME/asked. The
# command lines must differ from each other: the screen and the questions
# are told apart by them.
boot() {
  local name=$1 options=() started
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  [[ " ${options[*]} " == *" --date "* ]] || options+=(--date "$FREEDOS_DATE")
  started=$(date +%s%N)
  if ! "$FREEDOS_RUN" --timeout 120 --put "$FREEDOS_WORK/$name/c" "${options[@]}" "$@" \
    >"$FREEDOS_WORK/$name/screen" 2>"$FREEDOS_WORK/$name/asked"; then
    fail "$name: the boot did not run to its end: $(cat "$FREEDOS_WORK/$name/asked")"
  fi
  local tenths=$((($(date +%s%N) - started) / 100000000))
  echo "$name: $# command lines in one boot, $((tenths / 10)).$((tenths % 10)) s," \
    "$(grep -c 'DOS asked' "$FREEDOS_WORK/$name/asked") questions of DOS"
}

# shown NAME CMD: what command line CMD of boot NAME wrote on the screen,
# bytes as they came (the lines between its own and the next command's).
shown() {
  python3 - "$FREEDOS_WORK/$1/screen" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], 'rb').read()
# A heading starts a line, or follows the bell that ended a failure's
# output, with no line break before it.
heading = rb'(?:^|(?<=\a))== '
m = re.search(rb'(?ms)' + heading + rb'\d+ ' + re.escape(sys.argv[2].encode('latin1')) +
              rb'\r\n(.*?)(?=' + heading + rb'(?:\d+ |END))', text)
if not m:
    sys.exit('shown: no command line "%s" on the screen' % sys.argv[2])
sys.stdout.buffer.write(m.group(1))
PY
}

# check_shown NAME CMD TEXT: command line CMD of boot NAME showed TEXT (a
# printf format: '\r\n' for a line break, '\a' for the bell) and nothing
# else, so that it ended with errorlevel 0 (else the boot's own line says
# so), and DOS asked nothing while it ran.
check_shown() {
  local got want
  got=$(shown "$1" "$2" && echo .) || true
  # shellcheck disable=SC2059 # the format is the case's
  want=$(printf "$3" && echo .)
  [ "$got" = "$want" ] || fail "$1: $2 showed $(printf %q "${got%.}"), not $(printf %q "${want%.}")"
  check_not_asked "$1" "$2"
}

# asked NAME CMD: how often DOS asked its questions (a diskette to swap,
# Abort, Retry, Fail) while command line CMD of boot NAME ran.
asked() {
  grep -cF "(while running: $2)" "$FREEDOS_WORK/$1/asked" || true
}

# check_not_asked NAME CMD: DOS asked nothing while CMD ran.
check_not_asked() {
  local count
  count=$(asked "$1" "$2")
  [ "$count" = 0 ] || fail "$1: DOS asked $count times while $2 ran:" \
    "$(grep -F "(while running: $2)" "$FREEDOS_WORK/$1/asked" | head -n 1)"
}

# check_bytes TEXT FILE EXPECTED: FILE holds the bytes of file EXPECTED.
check_bytes() {
  if [ ! -f "$2" ]; then
    fail "$1: no file $2"
  elif ! cmp -s "$2" "$3"; then
    fail "$1: $2 is not as it should be: $(head -c 200 "$2" | od -An -c | head -n 4)"
  fi
}

# model_list LOG LIST: the list of LOG on DAY, by the plain model of the
# rules.
model_list() {
  "$FREEDOS_HOST/tests/freshlist_model_list" "$1" "$DAY" "$2"
}

# finish: ends the case file, failed when any check failed.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
}
