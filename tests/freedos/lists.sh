# shellcheck shell=bash
# Lists and screens on FreeDOS's own files and console, in one boot: the
# DOS tests' logs (random logs, Ctrl-Z, NUL and bytes 128 to 255, long
# lines, some with a longer list of an earlier run in place) and a log of
# the benchmark's maker, each list against the plain model's; the banner,
# both open failures, the pause after one (timed by the BIOS's ticks), and
# the banner with standard output redirected, which stays empty.

# The day of the DOS tests' logs, for lib.sh's boot and model_list.
# shellcheck disable=SC2034 # read by lib.sh's functions
FREEDOS_DATE=2026-12-21T10:00:00 DAY=12-21-2026
c=$(disk lists TICKS)
mkdir "$FREEDOS_WORK/made"
"$FREEDOS_HOST/tests/freshlist_make_cases" "$FREEDOS_WORK/made"
logs=(EMPTY ONLYZ BYTES LONG CTRLZ000 CTRLZ017)
for n in 000 001 002 003 004 005 006 007 008 009 010 011; do
  logs+=("RAND$n")
done
commands=()
for log in "${logs[@]}"; do
  cp "$FREEDOS_WORK/made/$log.LOG" "$c/"
  [ ! -f "$FREEDOS_WORK/made/$log.OLD" ] || cp "$FREEDOS_WORK/made/$log.OLD" "$c/$log.LST"
  commands+=("FRESHLST $log.LOG $log.LST")
done
"$FREEDOS_HOST/freshlist_make_log" mixed $((1024 * 1024)) "$DAY" "$c/MIXED.LOG"
logs+=(MIXED)
commands+=('FRESHLST MIXED.LOG MIXED.LST')
printf 'AN OLD LIST,\r\n' >"$c/NOLOG.LST"
banner='\a\r\nFRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.\r\n\r\nThis PPE should not be executed stand alone!\r\n'
commands+=('FRESHLST' 'FRESHLST ONE.LOG' 'FRESHLST ONE.LOG TWO.LST THREE' 'TICKS'
  'FRESHLST NOLOG.LOG NOLOG.LST' 'TICKS' 'FRESHLST MIXED.LOG NODIR\OUT.LST'
  'FRESHLST REDIR.LOG >REDIR.TXT')
boot lists -- "${commands[@]}"

for log in "${logs[@]}"; do
  model_list "$c/$log.LOG" "$FREEDOS_WORK/$log.model"
  check_shown lists "FRESHLST $log.LOG $log.LST" ''
  check_bytes "$log.LOG's list" "$c/$log.LST" "$FREEDOS_WORK/$log.model"
done
check "MIXED.LOG has uploads of the day" test -s "$FREEDOS_WORK/MIXED.model"
for args in '' ' ONE.LOG' ' ONE.LOG TWO.LST THREE'; do
  check_shown lists "FRESHLST$args" "$banner"
done
check "the banner's run made TWO.LST" test ! -e "$c/TWO.LST"
check_shown lists 'FRESHLST NOLOG.LOG NOLOG.LST' '\r\nCan`t open intput file!\r\n\a'
check "the list of a missing log is not empty" test ! -s "$c/NOLOG.LST"
check_shown lists 'FRESHLST MIXED.LOG NODIR\OUT.LST' '\r\nCan`t open output file!\r\n\a'
check_shown lists 'FRESHLST REDIR.LOG >REDIR.TXT' "$banner"
check "the redirected standard output is not empty" test ! -s "$c/REDIR.TXT"
# The pause: 2000 ms, 36.4 ticks; the two TICKS and the batch's lines
# between them take a few ticks more.
ticks=$(grep -ao '@T[0-9A-F]*' "$FREEDOS_WORK/lists/screen" | sed 's/@T//')
read -r before after _ <<<"$(echo "$ticks" | tr '\n' ' ')"
if [ -z "${after:-}" ]; then
  fail "no ticks from TICKS: $ticks"
else
  pause=$((16#$after - 16#$before))
  echo "the pause after a failure: $pause ticks"
  check "the pause after a failure took $pause ticks, not 36 to 46" [ "$pause" -ge 36 ] && [ "$pause" -le 46 ]
fi
