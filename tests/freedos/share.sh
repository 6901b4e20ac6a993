# shellcheck shell=bash
# SHARE (SHR.COM, FreeDOS SHARE's tables): another program holds the list or
# the log open. FreeDOS's SHARE gives error 5, access denied, for the clash
# (as MS-DOS does for the open), `SHR X` 32, sharing violation: under both,
# a list held in a mode that clashes with the run's is waited for, and the
# run's list is written once it is let go of, never a mix with the old one
# (which is longer); a list held past the wait (30 s) is told, and left as
# it was. A log held in compatibility mode is read in that mode, and one
# held against readers is waited for. A read-only list, and a folder as the
# list or as the log, are refused at once, as without SHARE.

# Held past the wait: told after 30 s, the list as it was.
c=$(disk held SHR HOLD)
"$FREEDOS_HOST/freshlist_make_log" mixed 3000 "$DAY" "$c/N.LOG"
printf 'YESTERDAY.ZIP\r\n' >"$c/OLD.LST"
cp "$c/OLD.LST" "$c/H.LST"
# Its 30 s beside the other boots.
boot held -- "SHR" "HOLD 22 H.LST" "TIME /T" "FRESHLST N.LOG H.LST" "TIME /T <NUL" &
held=$!

# Held, then let go of after a second, in compatibility mode (02), denying
# all (12) and denying writes (22); the log held by the host's writer in
# compatibility mode, and one held against readers for a second; refused
# for good, at once. A boot for each of SHARE's codes.
modes=(02 12 22)
for code in 5 32; do
  c=$(disk share$code SHR HOLD UNHOLD)
  if [ $code = 5 ]; then
    "$FREEDOS_HOST/freshlist_make_log" mixed 3000 "$DAY" "$c/N.LOG"
    model_list "$c/N.LOG" "$FREEDOS_WORK/N.LST"
    check "N.LOG has uploads of the day" test -s "$FREEDOS_WORK/N.LST"
    # Yesterday's list, longer than today's: a list written over it
    # unemptied would end in its lines.
    old=$FREEDOS_WORK/OLD.LST
    for _ in 1 2; do tr '[:upper:]' '[:lower:]' <"$FREEDOS_WORK/N.LST"; done >"$old"
    commands=(SHR)
  else
    cp "$FREEDOS_WORK/share5/c/N.LOG" "$c/"
    commands=("SHR X")
  fi
  for mode in "${modes[@]}"; do
    cp "$old" "$c/L$mode.LST"
    commands+=("HOLD $mode L$mode.LST 1" "FRESHLST N.LOG L$mode.LST" "UNHOLD <NUL >NUL")
  done
  cp "$old" "$c/R.LST"
  mkdir "$c/F.LST"
  commands+=("HOLD 02 N.LOG" "FRESHLST N.LOG C.LST" "UNHOLD"
    "HOLD 12 N.LOG 1" "FRESHLST N.LOG D.LST" "UNHOLD <NUL"
    "A:\\FDOS\\ATTRIB +R R.LST" "TIME /T <NUL >T.TXT" "FRESHLST N.LOG R.LST"
    "FRESHLST N.LOG F.LST" "FRESHLST F.LST O.LST" "TIME /T <NUL >>T.TXT"
    "A:\\FDOS\\ATTRIB -R R.LST")
  boot share$code -- "${commands[@]}"

  for mode in "${modes[@]}"; do
    check_shown share$code "FRESHLST N.LOG L$mode.LST" ''
    check_bytes "held in mode $mode, let go of, SHARE's $code: the list" "$c/L$mode.LST" \
      "$FREEDOS_WORK/N.LST"
  done
  check_shown share$code "FRESHLST N.LOG C.LST" ''
  check_bytes "the log held in compatibility mode ($code): the list" "$c/C.LST" \
    "$FREEDOS_WORK/N.LST"
  check_shown share$code "FRESHLST N.LOG D.LST" ''
  check_bytes "the log held against readers ($code): the list" "$c/D.LST" "$FREEDOS_WORK/N.LST"
  check_shown share$code "FRESHLST N.LOG R.LST" '\r\nCan`t open output file!\r\n\a'
  check_bytes "a read-only list ($code)" "$c/R.LST" "$old"
  check_shown share$code "FRESHLST N.LOG F.LST" '\r\nCan`t open output file!\r\n\a'
  check_shown share$code "FRESHLST F.LST O.LST" '\r\nCan`t open intput file!\r\n\a'
  # Three refusals of 2 s each, and no wait.
  python3 - "$c/T.TXT" <<'PY' || fail "SHARE's $code: the refusals waited"
import re, sys
t = [int(h) * 3600 + int(m) * 60 + float(s)
     for h, m, s in re.findall(r'Current time is (\d+):(\d+):([\d.]+)', open(sys.argv[1], 'rb').read().decode())]
print('share: three refusals took %.1f s' % (t[1] - t[0]))
sys.exit(0 if len(t) == 2 and t[1] - t[0] < 9 else 1)
PY
done

wait "$held"
c=$FREEDOS_WORK/held/c
check_shown held "FRESHLST N.LOG H.LST" '\r\nCan`t open output file!\r\n\a'
check_bytes "held past the wait: the list" "$c/H.LST" "$c/OLD.LST"
python3 - "$FREEDOS_WORK/held/screen" <<'PY' || fail "held past the wait: not the 30 s wait and the pause"
import re, sys
t = [int(h) * 3600 + int(m) * 60 + float(s)
     for h, m, s in re.findall(rb'Current time is (\d+):(\d+):([\d.]+)', open(sys.argv[1], 'rb').read())]
print('share: held past the wait, told after %.1f s' % (t[1] - t[0]))
sys.exit(0 if len(t) == 2 and 31.5 <= t[1] - t[0] <= 35 else 1)
PY
