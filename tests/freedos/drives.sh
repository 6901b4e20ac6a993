# shellcheck shell=bash
# A PC with one floppy drive, which DOS calls A: and B: and whose letter
# last used it keeps: a call under the other letter makes DOS ask for the
# diskette to be swapped ("Remove diskette in drive A: / Insert diskette in
# drive B: / Press any key to continue ..."). Runs from A:, B: and C:,
# after `DIR A:` or `DIR B:`: one file named by both letters is refused as
# the list of itself, and left as it was; two files give the model's list;
# DOS asks nothing while any of them runs. Then a PC with two floppy
# drives, where A:\X and B:\X are two files.

# Case: name, the current drive (and folder: B\FDOS is B:\FDOS, a folder
# of the boot floppy), the letter used last (DIR), the arguments,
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
  "S6 B B A:\\S6.LOG S6.LOG same"
  "L6 B B C:\\N.LOG L6.LST list"
  "S5 A B B:\\S5.LOG S5.LOG same"
  "L3 A B N.LOG B:L3.LST list"
  "S2 C B A:\\S2.LOG B:\\S2.LOG same"
  "L2 C B B:\\N.LOG A:\\L2.LST list"
  "L5 C B C:\\N.LOG A:\\L5.LST list"
  "S9 B\\FDOS A ..\\S9.LOG A:\\S9.LOG same"
  "L8 B\\FDOS A ..\\N.LOG ..\\L8.LST list"
)

c=$(disk floppy PROBE)
printf ' U,C:\\PCB\\UPLOAD\\SAME.ZIP,%s,08:12,JOHN DOE,48213,2400\r\n' "$DAY" >"$c/SAME.LOG"
# Small: the boot floppy has some 40 KB free.
"$FREEDOS_HOST/freshlist_make_log" mixed 3000 "$DAY" "$c/N.LOG"
model_list "$c/N.LOG" "$FREEDOS_WORK/N.LST"
check "N.LOG has uploads of the day" test -s "$FREEDOS_WORK/N.LST"
mkdir "$c/OUT"
# TRUENAME of a name on B: while A: is in use (PROBE) asks FreeDOS's own
# question, as the manuals quote it; then A: is in use again.
commands=('PROBE B:\N.LOG' 'DIR A:\ >NUL' 'COPY C:\N.LOG A:\N.LOG')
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
  if [ "$from" != "$current" ]; then
    commands+=("${from%%\\*}:")
    [[ "$from" != *\\* ]] || commands+=("CD \\${from#*\\}")
  fi
  current=$from
  commands+=("DIR $last: >NUL" "$run")
done
commands+=('C:' 'COPY A:\*.LOG C:\OUT' 'COPY A:\*.LST C:\OUT')
boot floppy --one-floppy -- "${commands[@]}"

swap='Remove diskette in drive %s:\r\nInsert diskette in drive %s:\r\nPress any key to continue ... \r\n'
probed=$(shown floppy 'PROBE B:\N.LOG')
check "TRUENAME of B:\\N.LOG did not ask, in DOS's words: $probed" \
  [ "$(printf '%s' "$probed" | grep -c '^@TN B:\\N.LOG -> Remove diskette')" = 1 ]
# shellcheck disable=SC2059 # the format is made here
check "TRUENAME of B:\\N.LOG asked otherwise: $probed" holds "$probed" "$(printf "$swap" A B)"
check "DOS asked not once at TRUENAME of B:\\N.LOG" [ "$(asked floppy 'PROBE B:\N.LOG')" = 1 ]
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

# SUBST and JOIN, made by CDS.COM as FreeDOS's commands make them. TRUENAME
# spells a SUBST drive's names out under the folder it stands for: the log
# under both names is refused, and a list by the SUBST drive is written.
# Under JOIN, DOS opens no file of the joined drive by either name: each
# run is refused at its open, and the joined drive's files stay as they were.
mkfs.fat -C "$FREEDOS_WORK/j.img" 1440 >/dev/null
cp "$FREEDOS_WORK/floppy/c/SAME.LOG" "$FREEDOS_WORK/SAME.LOG"
mcopy -i "$FREEDOS_WORK/j.img" "$FREEDOS_WORK/SAME.LOG" ::J.LOG
c=$(disk letters CDS)
mkdir "$c/HOST" "$c/JB"
cp "$FREEDOS_WORK/SAME.LOG" "$c/HOST/S1.LOG"
cp "$FREEDOS_WORK/floppy/c/N.LOG" "$c/HOST/N.LOG"
boot letters --floppy-b "$FREEDOS_WORK/j.img" -- 'CDS S E C:\HOST' \
  'FRESHLST E:\S1.LOG C:\HOST\S1.LOG' \
  'FRESHLST C:\HOST\N.LOG E:\N.LST' 'CDS J B C:\JB' 'FRESHLST C:\JB\J.LOG C:\HOST\J.LST' \
  'FRESHLST C:\HOST\N.LOG C:\JB\J.LOG'
check_shown letters 'FRESHLST E:\S1.LOG C:\HOST\S1.LOG' '\r\nCan`t open output file!\r\n\a'
check_bytes "SUBST: the log E:\\S1.LOG" "$c/HOST/S1.LOG" "$FREEDOS_WORK/SAME.LOG"
check_shown letters 'FRESHLST C:\HOST\N.LOG E:\N.LST' ''
check_bytes "SUBST: the list E:\\N.LST" "$c/HOST/N.LST" "$FREEDOS_WORK/N.LST"
check_shown letters 'FRESHLST C:\JB\J.LOG C:\HOST\J.LST' '\r\nCan`t open intput file!\r\n\a'
check "JOIN: the list of a log that no open reaches is not empty" test ! -s "$c/HOST/J.LST"
check_shown letters 'FRESHLST C:\HOST\N.LOG C:\JB\J.LOG' '\r\nCan`t open output file!\r\n\a'
mcopy -n -i "$FREEDOS_WORK/j.img" ::J.LOG "$FREEDOS_WORK/J.LOG"
check_bytes "JOIN: the joined drive's B:\\J.LOG" "$FREEDOS_WORK/J.LOG" "$FREEDOS_WORK/SAME.LOG"
check "JOIN: files on the joined drive but J.LOG: $(mdir -b -i "$FREEDOS_WORK/j.img" ::)" \
  [ "$(mdir -b -i "$FREEDOS_WORK/j.img" ::)" = "::/J.LOG" ]
