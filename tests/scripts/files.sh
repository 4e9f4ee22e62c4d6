#!/usr/bin/env bash
# What tmt-capture leaves when things go wrong, through the real program, one
# case a test (files.sh CASE): links at the names it writes, stop signals and a
# killed ffmpeg during a video, a full disk, a full standard output, models
# that cannot be used.
set -euo pipefail
capture="${TMT_BUILD_DIR:?}/tools/capture/tmt-capture"
case_name=${1:?case}
work=$(mktemp -d)
cleanup() {
  if mountpoint -q "$work/small" 2>/dev/null; then umount "$work/small"; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() { echo "FAIL: $case_name: $*" >&2; exit 1; }
skip() { echo "SKIP: $case_name: $*"; exit 0; }
need_ffmpeg() { command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || skip "no ffmpeg or ffprobe on PATH"; }
one_line() { [ "$(wc -l <"$1")" -eq 1 ] || fail "want one line on standard error, got: $(cat "$1")"; }
no_temporaries() { ! ls -A "$@" | grep -q '\.tmp-' || fail "a temporary file was left: $(ls -A "$@")"; }
ffmpeg_children() { pgrep -P "$1" ffmpeg || true; }
# The ffmpeg that tmt-capture $1 has started and that has been running for a
# while: the sound is made before the picture, and a sanitizer's build is slow
# to get there, so wait for it rather than for a fixed time.
ffmpeg_under_way() {
  local waited=0 children=
  while [ -z "$children" ] && [ $waited -lt 600 ] && kill -0 "$1" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    children=$(ffmpeg_children "$1")
  done
  [ -n "$children" ] && sleep 1
  echo "$children"
}
quick=(--time-of-day 20:00:00 --quiet)
small_video=(--video-size 64x48)

# A link at each name tmt-capture writes: replaced, its target untouched.
links() {
  mkdir out
  echo target >target.txt
  for name in frame-00100.png frame-00100.raw timeline.tsv console.txt audio.wav; do ln -s ../target.txt "out/$name"; done
  ln -s target.txt v.mp4
  need_ffmpeg
  "$capture" --out out --frames 100:100 --raw --wav --video v.mp4 "${small_video[@]}" "${quick[@]}" || fail "exit $?"
  [ "$(cat target.txt)" = target ] || fail "a link's target was written through"
  for name in out/frame-00100.png out/frame-00100.raw out/timeline.tsv out/console.txt out/audio.wav v.mp4; do
    [ -f "$name" ] && [ ! -L "$name" ] || fail "$name is not a new file in place of the link"
  done
  [ "$(head -c 4 out/audio.wav)" = RIFF ] || fail "audio.wav"
  ffprobe -v error -show_entries format=duration v.mp4 >/dev/null || fail "the video is not readable"
  no_temporaries . out
}

# A stop signal to tmt-capture alone, mid-video: its code, one line, nothing
# at the video's path, an earlier good video untouched, no ffmpeg left.
signal_during_video() {
  local signal=$1 code=$2
  need_ffmpeg
  "$capture" --out good --video good.mp4 "${small_video[@]}" "${quick[@]}" || fail "the good video: exit $?"
  local sum
  sum=$(md5sum <good.mp4)
  for target in fresh.mp4 good.mp4; do
    "$capture" --out cap --video "$target" --time-of-day 20:00:00 --quiet 2>err.txt &
    local pid=$!
    local children
    children=$(ffmpeg_under_way "$pid")
    [ -n "$children" ] || fail "no ffmpeg running for the video"
    kill "-$signal" "$pid"
    set +e
    wait "$pid"
    local got=$?
    set -e
    [ "$got" -eq "$code" ] || fail "SIG$signal gave exit $got, want $code"
    one_line err.txt
    grep -q "^tmt-capture: interrupted.*nothing written to $target" err.txt || fail "message: $(cat err.txt)"
    sleep 2
    for child in $children; do ! kill -0 "$child" 2>/dev/null || fail "ffmpeg $child still runs 2 s later"; done
    no_temporaries . cap
  done
  [ ! -e fresh.mp4 ] || fail "an interrupted video was left at its path"
  [ "$(md5sum <good.mp4)" = "$sum" ] || fail "the good video was changed"
  ! ls "${TMPDIR:-/tmp}"/tmt-capture-*.wav 2>/dev/null || fail "a temporary WAV was left"
}

# ffmpeg killed mid-way: the good video at the path untouched, the signal named.
killed_ffmpeg() {
  need_ffmpeg
  "$capture" --out good --video v.mp4 "${small_video[@]}" "${quick[@]}" || fail "the good video: exit $?"
  local sum
  sum=$(md5sum <v.mp4)
  "$capture" --out cap --video v.mp4 --time-of-day 20:00:00 --quiet 2>err.txt &
  local pid=$!
  local children
  children=$(ffmpeg_under_way "$pid")
  [ -n "$children" ] || fail "no ffmpeg running for the video"
  kill -KILL $children
  set +e
  wait "$pid"
  local got=$?
  set -e
  [ "$got" -eq 1 ] || fail "exit $got, want 1"
  one_line err.txt
  grep -q "^tmt-capture: ffmpeg was killed by signal 9" err.txt || fail "message: $(cat err.txt)"
  [ "$(md5sum <v.mp4)" = "$sum" ] || fail "the good video was changed"
  no_temporaries .
}

# The disk fills during the timeline: no timeline.tsv, exit 1, one line.
full_disk() {
  mkdir small
  mount -t tmpfs -o size=112k tmpfs small 2>/dev/null || skip "cannot mount a small tmpfs (needs root)"
  set +e
  "$capture" --out small/there "${quick[@]}" 2>err.txt
  local got=$?
  set -e
  [ "$got" -eq 1 ] || fail "exit $got, want 1"
  one_line err.txt
  grep -q "timeline.tsv: No space left on device" err.txt || fail "message: $(cat err.txt)"
  [ -z "$(ls -A small/there)" ] || fail "left: $(ls -A small/there)"
}

full_stdout() {
  [ -e /dev/full ] || skip "no /dev/full"
  for option in --help --version; do
    set +e
    "$capture" "$option" >/dev/full 2>err.txt
    local got=$?
    set -e
    [ "$got" -ne 0 ] || fail "$option to a full standard output gave exit 0"
    one_line err.txt
    grep -q "cannot write to standard output: No space left on device" err.txt || fail "message: $(cat err.txt)"
  done
}

# Models in the current directory that cannot be used: one line naming the
# reason and the model used instead, and a start as quick as with the shipped one.
models() {
  local fallback
  fallback="$(dirname "$capture")/head.rwx"
  mkdir fifo dir loop device big unreadable
  mkfifo fifo/head.rwx
  mkdir dir/head.rwx
  ln -s head.rwx loop/head.rwx
  ln -s /dev/null device/head.rwx
  truncate -s 4G big/head.rwx
  local -A want=(
    [fifo]="head.rwx is a FIFO, not a model"
    [dir]="head.rwx is a directory, not a model"
    [loop]="cannot open head.rwx: Too many levels of symbolic links"
    [device]="head.rwx is a device, not a model"
    [big]="head.rwx is 4294967296 bytes, far more than any model the head can hold (3000 vertices, 3200 faces): not read"
  )
  local runner=()
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    # Root reads any file: the unreadable model is tried as nobody.
    cp "$(dirname "$capture")/head.rwx" unreadable/head.rwx
    chmod 000 unreadable/head.rwx
    chmod 777 "$work"
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    want[unreadable]="cannot open head.rwx: Permission denied"
  fi
  for dir in "${!want[@]}"; do
    local start end
    start=$(date +%s%N)
    (cd "$dir" && "${runner[@]}" "$capture" --out "$work/out-$dir" "${quick[@]}" 2>"$work/err-$dir.txt") ||
      fail "$dir: exit $?"
    end=$(date +%s%N)
    one_line "err-$dir.txt"
    [ "$(cat "err-$dir.txt")" = "tmt-capture: ${want[$dir]}; using $fallback instead" ] ||
      fail "$dir: $(cat "err-$dir.txt")"
    # The whole run, model and all, in well under the 10 s a 4 GB read took.
    [ $(((end - start) / 1000000)) -lt 3000 ] || fail "$dir: the run took $(((end - start) / 1000000)) ms"
  done
  # A model past the capacity is cut to it, and says so once.
  mkdir many
  awk 'BEGIN { for (k = 1; k <= 3001; ++k) printf "Vertex %d 0 0\r\n", k % 50;
               for (k = 1; k <= 3300; ++k) printf "Triangle 1 2 3\r\n" }' >many/head.rwx
  (cd many && "$capture" --out "$work/out-many" "${quick[@]}" 2>"$work/err-many.txt") || fail "many: exit $?"
  [ "$(cat err-many.txt)" = "tmt-capture: head.rwx holds more than the head can: 1 vertices and 100 faces past the first 3000 and 3200 left out" ] ||
    fail "many: $(cat err-many.txt)"
}

case "$case_name" in
  links) links ;;
  SIGINT) signal_during_video INT 130 ;;
  SIGTERM) signal_during_video TERM 143 ;;
  SIGHUP) signal_during_video HUP 129 ;;
  killed-ffmpeg) killed_ffmpeg ;;
  full-disk) full_disk ;;
  full-stdout) full_stdout ;;
  models) models ;;
  *) fail "no such case" ;;
esac
echo "files: $case_name: ok"
