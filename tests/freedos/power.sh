# shellcheck shell=bash
# shellcheck disable=SC2016 # $ in DOS's names
# A power cut part way through a run, on a disk kept between boots, then a
# check of its FAT (fsck.fat -n), the host appending to its log, and the
# next runs. At worst clusters are lost: no directory entry names a cluster
# that the FAT has free or that another file has (the old list's entry did,
# on its emptied clusters, which the log's next line then took). Under SHARE
# the next run takes its normal time and writes the model's list. Without
# SHARE the cut leaves the list's turn: the next run waits the 10 s in which
# a killed run's beat is told from a live one's, takes it over and removes
# it, the one after it takes its normal time; so also where the turn holds a
# breaker of another beat, as a cut in a take-over leaves (it was never
# removed, and every run waited).

# fsck_clean NAME IMG: IMG's FAT shows nothing worse than lost clusters.
fsck_clean() {
  local out
  out=$("$FREEDOS_RUN" --fsck "$2" 2>&1) || true
  if grep -vE '^(fsck\.fat |/tmp/.*: [0-9]+ files, |Leaving filesystem unchanged|Reclaimed |Free cluster summary|  (Auto-correcting|Correcting|Would correct)|[0-9]+ unused clusters)' <<<"$out" | grep -q .; then
    fail "$1: fsck: $(tr '\n' ' ' <<<"$out" | head -c 300)"
  fi
}

# seconds NAME: the times between the TIME /T lines of boot NAME's screen.
seconds() {
  python3 - "$FREEDOS_WORK/$1/screen" <<'PY'
import re, sys
t = [int(h) * 3600 + int(m) * 60 + float(s)
     for h, m, s in re.findall(rb'Current time is (\d+):(\d+):([\d.]+)', open(sys.argv[1], 'rb').read())]
print(' '.join('%.1f' % (b - a) for a, b in zip(t, t[1:])))
PY
}

# within SECONDS LEAST MOST: SECONDS (none when the boot showed no time) lies
# between LEAST and MOST.
within() {
  python3 -c 'import sys; v = sys.argv[1]; sys.exit(not (v and float(sys.argv[2]) <= float(v) <= float(sys.argv[3])))' "$@"
}

# chain NAME SHARE CUT FIRST...: on a kept disk, a run cut CUT s in (SHR
# loaded first when SHARE is 1); fsck; then, after the command lines FIRST,
# a line appended to the log, two timed runs, and fsck again.
chain() {
  local name=$1 share=$2 cut=$3 pre=() c i
  shift 3
  c=$(disk "$name" SHR)
  # Some 2 s of a run under qemu: a cut at CUT falls in its middle.
  "$FREEDOS_HOST/freshlist_make_log" mixed 3000000 "$DAY" "$c/N.LOG"
  # An old list of 1000 bytes, as a run of an earlier day left it.
  for ((i = 0; i < 60; i++)); do printf 'OLD CALLER %03d,\r\n' "$i"; done | head -c 1000 >"$c/N.LST"
  printf ' U,C:\\PCB\\UPLOAD\\LATE.ZIP,%s,09:30,LATE CALLER,1200,2400\r\n' "$DAY" >"$c/ADD.TXT"
  [ "$share" = 0 ] || pre=(SHR)
  boot "$name" --disk "$FREEDOS_WORK/$name/c.img" --cut "${#pre[@]}:$cut" -- "${pre[@]}" \
    'FRESHLST N.LOG N.LST'
  fsck_clean "$name: after the cut" "$FREEDOS_WORK/$name/c.img"
  # Cut between the list's emptying and its close: the disk has it empty.
  check "$name: the cut came in the middle of the run" test ! -s "$c/N.LST"
  # The next boot puts nothing, and copies C:\ back.
  mkdir -p "$FREEDOS_WORK/$name.next/c"
  boot "$name.next" --disk "$FREEDOS_WORK/$name/c.img" -- "${pre[@]}" "$@" 'TYPE ADD.TXT >>N.LOG' \
    'TIME /T' 'FRESHLST N.LOG N.LST' 'TIME /T <NUL' 'FRESHLST N.LOG M.LST' 'TIME /T >CON' \
    'DIR /A /B N.$LK'
  fsck_clean "$name: after the next runs" "$FREEDOS_WORK/$name/c.img"
}

# Without SHARE, beside the other: the turn that the cut leaves gets a
# breaker of another beat too.
chain plain 0 0.6 'MD N.$LK\00000055.1' >"$FREEDOS_WORK/plain.out" &
plain=$!
chain share 1 0.8
wait "$plain"
cat "$FREEDOS_WORK/plain.out"
failures=$((failures + $(grep -c '^FAIL' "$FREEDOS_WORK/plain.out" || true)))

for name in share plain; do
  c=$FREEDOS_WORK/$name.next/c
  check "$name: the log with its new line" cmp -s <(tail -c "$(stat -c %s "$c/ADD.TXT")" "$c/N.LOG") \
    "$c/ADD.TXT"
  model_list "$c/N.LOG" "$FREEDOS_WORK/$name.LST"
  check_shown "$name.next" 'FRESHLST N.LOG N.LST' ''
  check_bytes "$name: the list of the next run" "$c/N.LST" "$FREEDOS_WORK/$name.LST"
  check_bytes "$name: the list of the run after it" "$c/M.LST" "$FREEDOS_WORK/$name.LST"
  check_shown "$name.next" 'DIR /A /B N.$LK' 'File not found.\r\n'
  read -r first second <<<"$(seconds "$name.next")"
  echo "power: $name: the next run took $first s, the one after it $second s"
  if [ "$name" = plain ]; then
    check "plain: the next run waited for the turn once" within "$first" 10 16
  else
    check "share: the next run took its normal time" within "$first" 0 6
  fi
  check "$name: the run after it took its normal time" within "$second" 0 6
done
