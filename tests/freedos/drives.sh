# shellcheck shell=bash
# A PC with one floppy drive, which DOS calls A: and B: and whose letter
# last used it keeps: a call under the other letter makes DOS ask for the
# diskette to be swapped ("Remove diskette in drive A: / Insert diskette in
# drive B: / Press any key to continue ..."). Runs from A:, B: and C:,
# after `DIR A:` or `DIR B:`: one file named by both letters is refused as
# the list of itself, and left as it was; two files give the model's list;
# DOS asks nothing while any of them runs. Then a PC with two floppy
# drives, where A:\X and B:\X are two files.

# Case: name, the current drive, the letter used last (DIR), the arguments,
# and "same" (one file: refused) or "list" (N.LOG's list). Each log of the
# same file is a copy of SAME.LOG. In an order that changes the letter in
# use seldom: each change is a question of DOS, which takes its time, as
# does each refusal's pause of 2 s.
cases=(
  "S1 C A A:\\S1.LOG B:\\S1.LOG same"
  "L1 C A A:\\N.LOG B:\\L1.LST list"
  "S4 A A S4.LOG B:\\S4.LOG same"
  "L7 A A B:\\N.LOG A:\\L7.LST list"
  "S7 B A S7.LOG A:S7.LOG same"
  "L4 B A N.LOG A:\\L4.LST list"
  "L6 B B C:\\N.LOG L6.LST list"
  "S5 A B B:\\S5.LOG S5.LOG same"
  "L3 A B N.LOG B:L3.LST list"
  "S2 C B A:\\S2.LOG B:\\S2.LOG same"
  "S3 C B B:S3.LOG A:\\S3.LOG same"
  "L2 C B B:\\N.LOG A:\\L2.LST list"
  "L5 C B C:\\N.LOG A:\\L5.LST list"
)

c=$(disk floppy)
printf ' U,C:\\PCB\\UPLOAD\\SAME.ZIP,%s,08:12,JOHN DOE,48213,2400\r\n' "$DAY" >"$c/SAME.LOG"
# Small: the boot floppy has some 40 KB free.
"$FREEDOS_HOST/freshlist_make_log" mixed 3000 "$DAY" "$c/N.LOG"
model_list "$c/N.LOG" "$FREEDOS_WORK/N.LST"
check "N.LOG has uploads of the day" test -s "$FREEDOS_WORK/N.LST"
mkdir "$c/OUT"
commands=('COPY C:\N.LOG A:\N.LOG')
for case in "${cases[@]}"; do
  read -r name _ <<<"$case"
  [[ "$case" != *" same" ]] || commands+=("COPY C:\\SAME.LOG A:\\$name.LOG")
done
runs=()
current=C
for case in "${cases[@]}"; do
  read -r name from last log list _ <<<"$case"
  run="C:\\FRESHLST $log $list"
  runs+=("$run")
  [ "$from" = "$current" ] || commands+=("$from:")
  current=$from
  commands+=("DIR $last: >NUL" "$run")
done
commands+=('C:' 'COPY A:\*.LOG C:\OUT' 'COPY A:\*.LST C:\OUT')
boot floppy --one-floppy -- "${commands[@]}"

for i in "${!cases[@]}"; do
  read -r name from last log list kind <<<"${cases[$i]}"
  what="$name (from $from:, $last: used last, FRESHLST $log $list)"
  if [ "$kind" = same ]; then
    check_shown floppy "${runs[$i]}" '\r\nCan`t open output file!\r\n\a'
    check_bytes "$what: the log" "$c/OUT/$name.LOG" "$c/SAME.LOG"
  else
    check_shown floppy "${runs[$i]}" ''
    check_bytes "$what: the list" "$c/OUT/$name.LST" "$FREEDOS_WORK/N.LST"
  fi
done
check "the log on A: changed" cmp -s "$c/OUT/N.LOG" "$c/N.LOG"

# Two floppy drives: A:\X and B:\X are two files, each drive of one letter.
mkfs.fat -C "$FREEDOS_WORK/b.img" 1440 >/dev/null
c=$(disk two)
cp "$FREEDOS_WORK/floppy/c/N.LOG" "$c/N.LOG"
mkdir "$c/OUT"
boot two --floppy-b "$FREEDOS_WORK/b.img" -- 'COPY C:\N.LOG A:\T.LOG' \
  'FRESHLST A:\T.LOG B:\T.LOG' 'B:' 'C:\FRESHLST A:\T.LOG T2.LOG' 'C:' 'COPY B:\*.LOG C:\OUT'
check_shown two 'FRESHLST A:\T.LOG B:\T.LOG' ''
check_shown two 'C:\FRESHLST A:\T.LOG T2.LOG' ''
check_bytes "two drives: the list B:\\T.LOG" "$c/OUT/T.LOG" "$FREEDOS_WORK/N.LST"
check_bytes "two drives: the list B:\\T2.LOG" "$c/OUT/T2.LOG" "$FREEDOS_WORK/N.LST"
