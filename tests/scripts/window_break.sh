#!/usr/bin/env bash
# Ending the window early: SIGINT, SIGTERM, Esc and the window's close button
# end the run promptly with 130, 143, 0 and 0, print no closing text and
# leave no error; without a sound device the demo runs on, silent, with the
# timer ticks at their rate; without a display the program says so in one
# line and exits with 1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/window_setup.sh" window_break.sh "${1:-}"

# Asks an X window to close, as a window manager's close button does.
cat >close_window.py <<'EOF'
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
display = x.XOpenDisplay(None)
event = ClientMessage(type=33, window=int(sys.argv[1]), format=32)  # 33: ClientMessage
event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, event.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
print(time.time_ns())  # when the request left, for timing the exit
EOF

# Each case: a name, the sound driver, and how the run is ended 3 s in. Writes
# "<name> <exit code> <ms from the request to the exit>" to results.txt.
cat >inside.sh <<'EOF'
preview=$1
run() {
  local name=$1 audio=$2 how=$3
  LD_PRELOAD="$TMT_PRELOAD" SDL_AUDIODRIVER=$audio TMT_STATS=1 "$preview" >"$name.out" 2>"$name.err" &
  local pid=$!
  sleep 3
  local window
  window=$(xdotool search --name '^tmt-preview$' 2>/dev/null | head -1 || true)
  local start
  start=$(date +%s%N)
  case $how in
    INT | TERM) kill -"$how" "$pid" ;;
    escape) xdotool key --window "$window" Escape ;;
    close) start=$(python3 close_window.py "$window") ;;
  esac
  local code=0
  wait "$pid" || code=$?
  echo "$name $code $(( ($(date +%s%N) - start) / 1000000 ))" >>results.txt
}
run sigint dummy INT
run sigterm dummy TERM
if command -v xdotool >/dev/null; then
  run escape dummy escape
  command -v python3 >/dev/null && run close dummy close
fi
run silent no-such-driver INT
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" bash inside.sh "$preview" || fail "xvfb-run failed"
cat results.txt

# The program must end within 100 ms of the request; the limit leaves room
# for a busy machine, and sanitizer builds set their own.
limit_ms=${TMT_BREAK_LIMIT_MS:-150}
while read -r name code ms; do
  case $name in
    sigint | silent) want=130 ;;
    sigterm) want=143 ;;
    *) want=0 ;;
  esac
  [ "$code" -eq "$want" ] || fail "$name: exit code $code, want $want"
  [ ! -s "$name.out" ] || fail "$name: printed the closing text after a break"
  [ "$ms" -le "$limit_ms" ] || fail "$name: took $ms ms to end, more than $limit_ms"
  [ "$name" = silent ] || [ "$(grep -vc '^tmt-preview: ' "$name.err")" -eq 0 ] ||
    fail "$name: unexpected standard error: $(cat "$name.err")"
done <results.txt
[ "$(wc -l <results.txt)" -ge 3 ] || fail "cases missing from results"

# No sound device: one line saying why, then ticks from a timer, on time.
[ "$(grep -c '^no audio device: ' silent.err)" -eq 1 ] || fail "no sound device: $(cat silent.err)"
ticks=$(sed -n 's/^tmt-preview: \([0-9]*\) timer ticks.*/\1/p' silent.err)
run=$(sed -n 's/.*, run \([0-9.]*\) s$/\1/p' silent.err)
awk -v t="$ticks" -v r="$run" 'BEGIN { d = t - r * 18.2065; exit !(t != "" && d > -1.5 && d < 1) }' ||
  fail "silent run: '$ticks' ticks in '$run' s, not 18.2065 a second"

# No display at all.
start=$(date +%s%N)
code=0
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$preview" >none.out 2>none.err || code=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$code" -eq 1 ] || fail "without a display: exit code $code, want 1"
[ "$(wc -l <none.err)" -eq 1 ] && grep -q '^cannot open a window: .' none.err || fail "without a display: $(cat none.err)"
[ ! -s none.out ] || fail "without a display: printed $(cat none.out)"
[ "$ms" -lt 3000 ] || fail "without a display: took $ms ms"
echo "window_break: ok"
