# shellcheck shell=bash
# The program's own file named as the list, which DOS, unlike Linux and
# Windows, would let the run empty and write while it runs: refused with
# "Can`t open output file!", the bell and the pause, errorlevel 0, the file
# left whole and no turn left beside it. By the name it was started by and
# by others: without its extension, another case, a relative path, one with
# "..", from its own folder, found by PATH; on a PC with one floppy drive,
# started from A: and named on B:, and the other way round, with DOS asking
# nothing while it runs. A copy of it that is not the one running is any
# other file, and is written.

refused='\r\nCan`t open output file!\r\n\a'
c=$(disk self)
printf ' U,C:\\PCB\\UPLOAD\\SAME.ZIP,%s,08:12,JOHN DOE,48213,2400\r\n' "$DAY" >"$FREEDOS_WORK/SAME.LOG"
cp "$FREEDOS_WORK/SAME.LOG" "$c/"
printf 'JOHN DOE,\r\n' >"$FREEDOS_WORK/SAME.LST"
for n in 1 2 3 4 5 6; do
  mkdir "$c/S$n"
  cp "$FREEDOS_COM" "$c/S$n/FRESHLST.COM"
done
mkdir "$c/E"

# One floppy drive, A: and B:, from the boot floppy, which has room for one
# copy at a time. Each run's copy is copied to C: after it. Its boot beside
# the other.
f=$(disk floppy)
cp "$FREEDOS_WORK/SAME.LOG" "$f/"
mkdir "$f/OUT"
floppy=('A:\SELF1.COM C:\SAME.LOG B:\SELF1.COM' 'SELF2 C:\SAME.LOG b:self2.com'
  'B:\SELF3.COM C:\SAME.LOG A:\SELF3.COM')
boot floppy --one-floppy -- 'COPY C:\FRESHLST.COM A:\SELF1.COM' "${floppy[0]}" \
  'COPY A:\SELF1.COM C:\OUT' 'DEL A:\SELF1.COM' 'COPY C:\FRESHLST.COM A:\SELF2.COM' 'A:' \
  "${floppy[1]}" 'C:' 'COPY A:\SELF2.COM C:\OUT' 'DEL A:\SELF2.COM' \
  'COPY C:\FRESHLST.COM A:\SELF3.COM' 'DIR B:\ >NUL' "${floppy[2]}" 'COPY B:\SELF3.COM C:\OUT' \
  "DIR B:\\*.\$LK" &
floppy_boot=$!

# Each refused run is of its own copy (a copy written over would not run
# again): S1 to S4, and S6, which PATH finds.
copies=(S1 S2 S3 S4 S6)
runs=('S1\FRESHLST SAME.LOG S1\FRESHLST.COM' 'C:\S2\FRESHLST.COM SAME.LOG s2\freshlst.com'
  'S3\FRESHLST.COM SAME.LOG C:\S1\..\S3\FRESHLST.COM' 'FRESHLST C:\SAME.LOG FRESHLST.COM'
  'FRESHLST C:\SAME.LOG C:\S6\FRESHLST.COM')
other='FRESHLST SAME.LOG S5\FRESHLST.COM'
boot self -- "${runs[@]:0:3}" 'CD S4' "${runs[3]}" 'CD \E' 'PATH C:\S6' "${runs[4]}" "CD \\" "$other"

for i in "${!runs[@]}"; do
  check_shown self "${runs[$i]}" "$refused"
  check_bytes "${runs[$i]}: the program" "$c/${copies[$i]}/FRESHLST.COM" "$FREEDOS_COM"
done
check_shown self "$other" ''
check_bytes "$other: another copy, the list" "$c/S5/FRESHLST.COM" "$FREEDOS_WORK/SAME.LST"
turns=$(cd "$c" && find . -name "*.\$LK")
check "a turn left behind: $turns" [ -z "$turns" ]
check_bytes "the log" "$c/SAME.LOG" "$FREEDOS_WORK/SAME.LOG"

wait "$floppy_boot"
for i in "${!floppy[@]}"; do
  check_shown floppy "${floppy[$i]}" "$refused"
  check_bytes "one floppy drive, ${floppy[$i]}: the program" "$f/OUT/SELF$((i + 1)).COM" \
    "$FREEDOS_COM"
done
turns=$(shown floppy "DIR B:\\*.\$LK")
check "one floppy drive: a turn left behind: $turns" holds "$turns" 'File not found'
