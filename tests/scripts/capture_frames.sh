#!/usr/bin/env bash
# End to end through the real program: a short range of frames with their raw
# state, the sound, the timeline and the console; the same again gives the
# same bytes; a bad option is one line and exit code 2.
set -euo pipefail
capture="${TMT_BUILD_DIR:?}/tools/capture/tmt-capture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Not a terminal and not --quiet: still no progress bar on standard error.
"$capture" --out a --frames 100:104 --every 2 --raw --wav --time-of-day 20:15:00 2>err.txt || fail "capture exited $?"
[ ! -s err.txt ] || fail "unexpected standard error: $(cat err.txt)"

[ "$(ls a | grep -c '^frame-.*\.png$')" -eq 3 ] || fail "want frames 100, 102, 104: $(ls a | tr '\n' ' ')"
for n in 00100 00102 00104; do
  # Signature, then IHDR: 320 x 200, 8 bits, colour type 3 (palette).
  ihdr=$(od -An -tu1 -j16 -N10 "a/frame-$n.png" | tr -s ' ' | sed 's/^ //')
  [ "$ihdr" = "0 0 1 64 0 0 0 200 8 3" ] || fail "frame-$n.png header: $ihdr"
  [ "$(stat -c %s "a/frame-$n.raw")" -eq $((1 + 768 + 64000)) ] || fail "frame-$n.raw size"
  [ "$(od -An -tx1 -N1 "a/frame-$n.raw" | tr -d ' ')" = 13 ] || fail "frame-$n.raw mode byte"
done

[ "$(head -1 a/timeline.tsv)" = "$(printf 'retrace\tseconds\tmode\tmusicRow\tscene')" ] || fail "timeline header"
awk -F'\t' 'NR > 1 && ($1 != NR - 1 || NF != 5) { bad = 1 } END { exit bad }' a/timeline.tsv || fail "timeline rows"
[ "$(awk -F'\t' '$1 == 100 { print $2, $3, $5 }' a/timeline.tsv)" = "1.426812 13 intro" ] || fail "timeline row 100"
[ "$(awk -F'\t' 'END { print $3, $5 }' a/timeline.tsv)" = "03 end" ] || fail "the run does not end on the closing text"

head -1 a/console.txt | grep -q "THE MOLDY TOASTS" || fail "console.txt"
[ "$(head -c 4 a/audio.wav)" = RIFF ] || fail "audio.wav"

"$capture" --out b --frames 100:104 --every 2 --raw --wav --time-of-day 20:15:00 --quiet || fail "second run"
diff -r a b >/dev/null || fail "two runs differ"

# On a terminal the bar shows, and changes nothing in the files.
if command -v script >/dev/null; then
  script -qec "'$capture' --out t --frames 100:104 --every 2 --raw --wav --time-of-day 20:15:00" /dev/null \
    </dev/null >tty.txt || fail "capture on a terminal"
  grep -q '100.0%' tty.txt || fail "no progress bar on a terminal"
  diff -r a t >/dev/null || fail "a run on a terminal wrote other files"
fi

set +e
"$capture" --frames 9:1 --out c 2>err.txt
code=$?
set -e
[ "$code" -eq 2 ] || fail "bad range gave exit $code"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q -- --frames err.txt || fail "bad range message: $(cat err.txt)"
[ ! -e c ] || fail "a bad option still ran"

"$capture" --version | grep -Eq '^tmt-capture [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"
echo "capture_frames: ok"
