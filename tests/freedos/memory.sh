# shellcheck shell=bash
# Too little memory: FRESHLST.COM needs the whole 64 KB segment for its
# buffers and stack. In a block below that (LOW.COM runs it so, and looks
# whether anything above the block was written to), it must say so on the
# screen, as the run's failures are shown (the CON device, so also with
# standard output redirected; the bell and the 2 s pause), end with
# errorlevel 0, and touch no file: yesterday's list stays as it was. Just
# below the segment, at half of it, and at the least in which DOS loads the
# program at all; then with the segment, a run as any other.

nasm -f bin -o "$FREEDOS_WORK/LOW.COM" "$(dirname "${BASH_SOURCE[0]}")/LOW.asm"
c=$(disk memory)
cp "$FREEDOS_WORK/LOW.COM" "$c/"
"$FREEDOS_HOST/freshlist_make_log" mixed 2000 "$DAY" "$c/N.LOG"
model_list "$c/N.LOG" "$FREEDOS_WORK/N.LST"
printf 'YESTERDAY.ZIP\r\n' >"$c/OLD.LST"
cp "$c/OLD.LST" "$c/Y.LST"
# The least: the image and its PSP, in paragraphs, and those of the copy of
# the environment that DOS makes first in the same block. (In less, where
# the block holds the file but not its PSP too, FreeDOS's loader writes the
# file past the block's end: DOS's own memory is lost, before the program's
# first instruction.)
least=$(printf %04X $((($(stat -c %s "$FREEDOS_COM") + 256 + 15) / 16 + 24)))
levels=(0FFF 0800 "$least")
commands=()
for level in "${levels[@]}"; do
  commands+=("TIME /T <NUL" "LOW $level C:\\FRESHLST.COM N.LOG Y.LST >OUT$level.TXT")
done
commands+=("TIME /T" "LOW 1100 C:\\FRESHLST.COM N.LOG N.LST")
boot memory -- "${commands[@]}"

screen=$FREEDOS_WORK/memory/screen
for level in "${levels[@]}"; do
  run="LOW $level C:\\FRESHLST.COM N.LOG Y.LST >OUT$level.TXT"
  # LOW's own lines go to the redirected output; the program's to CON.
  check_shown memory "$run" '\r\nCan`t get 64 KB of memory!\r\n\a'
  check "$level: LOW's lines" grep -qa '^@LOW kept' "$c/OUT$level.TXT"
done
check_bytes "with too little memory, yesterday's list" "$c/Y.LST" "$c/OLD.LST"
check_shown memory "LOW 1100 C:\\FRESHLST.COM N.LOG N.LST" '@LOW 1100\r\n@LOW kept\r\n'
check_bytes "with the segment, the list" "$c/N.LST" "$FREEDOS_WORK/N.LST"
# Each refusal pauses 2 s: the clock between the lines before them.
python3 - "$screen" <<'PY' || fail "the pauses after the memory message"
import re, sys
times = [int(h) * 3600 + int(m) * 60 + float(s)
         for h, m, s in re.findall(rb'Current time is (\d+):(\d+):([\d.]+)', open(sys.argv[1], 'rb').read())]
gaps = [b - a for a, b in zip(times, times[1:])]
print('memory: the refusals took %s s' % ', '.join('%.1f' % g for g in gaps))
sys.exit(0 if len(gaps) == 3 and all(1.9 <= g <= 4 for g in gaps) else 1)
PY
