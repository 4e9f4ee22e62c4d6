#!/usr/bin/env bash
# The real tmt-preview in a real window under Xvfb, from start to end, with
# SDL's dummy sound device: exit code 0, the closing text on standard output
# exactly, the intro 900 retraces long, the whole run as long as the demo on
# the virtual host, and a screenshot of the intro with its caption centred in
# a 4:3 picture.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/window_setup.sh" smoke_window.sh "${1:-}"

# Inside the X server: the run, and a look at the window 6 s in, during the
# third caption's fade-in.
cat >inside.sh <<'EOF'
preview=$1
start=$(date +%s%N)
LD_PRELOAD="$TMT_PRELOAD" SDL_AUDIODRIVER=dummy TMT_STATS=1 "$preview" >out.txt 2>err.txt &
pid=$!
if command -v xdotool >/dev/null && command -v import >/dev/null; then
  sleep 6
  window=$(xdotool search --name '^tmt-preview$' | head -1)
  [ -n "$window" ] && import -window "$window" shot.png
fi
wait "$pid" && code=0 || code=$?
echo "$code $(( ($(date +%s%N) - start) / 1000000 ))" >result.txt
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" bash inside.sh "$preview" || fail "xvfb-run failed"
read -r code wall_ms <result.txt
cat err.txt >&2

[ "$code" -eq 0 ] || fail "exit code $code"

cat >expected.txt <<'EOF'
this entire preview was made by ORB of THE MOLDY TOASTS

as you may now have heard, I am the only member left in TMT - the other
two coders have quit, because their stuff simply didn't have the sheer
power of what you just witnessed.

note: I hope the other groups who planned on entering the vorl'96 demo
compo won't give up after seeing this - I know it's hard to compete
when you already know you're going to be beaten, but remember that it's
only after years of practice that one can achieve this level of perfection.
EOF
cmp -s expected.txt out.txt || { diff expected.txt out.txt >&2 || true; fail "closing text differs"; }

# "intro 900 retraces in 12.841 s" and "run 58.514 s" from the statistics.
intro=$(sed -n 's/.*intro \([0-9]*\) retraces in \([0-9.]*\) s.*/\1 \2/p' err.txt)
run=$(sed -n 's/.*, run \([0-9.]*\) s$/\1/p' err.txt)
[ -n "$intro" ] && [ -n "$run" ] || fail "no statistics on standard error"
read -r intro_retraces intro_s <<<"$intro"
[ "$intro_retraces" -eq 900 ] || fail "the intro took $intro_retraces retraces, not 900"
awk -v s="$intro_s" 'BEGIN { exit !(s > 12.79 && s < 12.95) }' || fail "the intro took $intro_s s, not 12.84"

# The demo's length: where the virtual host's run reaches the closing text.
# The window's ticks follow the sound device's clock; SDL's dummy device runs
# about 1.5% slow, which the music-paced scenes (about 21 s) inherit.
capture="${TMT_BUILD_DIR:-}/tools/capture/tmt-capture"
if [ -x "$capture" ]; then
  "$capture" --out virtual --quiet --time-of-day 12:00:00 || fail "tmt-capture failed"
  expected=$(awk -F'\t' '$5 == "end" { print $2; exit }' virtual/timeline.tsv)
  awk -v r="$run" -v e="$expected" 'BEGIN { exit !(r > e - 0.3 && r < e + 1.0) }' ||
    fail "the run took $run s; on the virtual host the demo takes $expected s"
else
  echo "note: no tmt-capture to compare with; checking only the shortest possible run" >&2
  awk -v r="$run" 'BEGIN { exit !(r > 12.84 + 13.8) }' || fail "the run took only $run s"
fi
# Start-up and shutdown outside the demo's own time stay short.
awk -v w="$wall_ms" -v r="$run" 'BEGIN { exit !(w / 1000 - r < 5) }' || fail "the process lived $wall_ms ms for a $run s run"

if [ -f shot.png ]; then
  keep="${TMT_BUILD_DIR:-$work}/smoke_window"
  mkdir -p "$keep" && cp shot.png "$keep/window-intro.png"
  # The caption's bright pixels: centred across the window, and on rows
  # 144..155 of 200 stretched to the window's 720 lines (3.6 each).
  read -r w h x y <<<"$(convert shot.png -colorspace gray -threshold 20% -trim -format '%w %h %X %Y' info: | tr -d '+')"
  read -r ww wh <<<"$(identify -format '%w %h' shot.png)"
  [ "$ww" -eq 960 ] && [ "$wh" -eq 720 ] || fail "window is ${ww}x${wh}, not 960x720 on a 1280x1024 desktop"
  centre=$((x + w / 2))
  [ $((centre - ww / 2)) -ge -6 ] && [ $((centre - ww / 2)) -le 6 ] || fail "caption centred at x $centre of $ww"
  [ "$y" -ge 514 ] && [ $((y + h)) -le 566 ] || fail "caption on window rows $y..$((y + h)), not 518..562"
else
  echo "note: no xdotool or ImageMagick; no screenshot taken" >&2
fi
echo "smoke_window: ok (intro $intro_s s, run $run s, process $wall_ms ms)"
