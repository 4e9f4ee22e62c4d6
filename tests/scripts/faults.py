#!/usr/bin/env python3
"""Runs the real tmt-preview as a user would, each case in an X server of its own: a whole
run with a look at the window; each way of ending it early; stalls; hostile models; no display.
Usage: faults.py <tmt-preview> <case>... (the cases are listed in CASES at the end)."""
import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from harness import Xvfb, check, finish, launch, sanitized, wait_exit

BINARY = os.path.abspath(sys.argv[1])
SOURCE = os.environ.get("TMT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TMT_BUILD_DIR", "")
CLOSING_TEXT = """this entire preview was made by ORB of THE MOLDY TOASTS

as you may now have heard, I am the only member left in TMT - the other
two coders have quit, because their stuff simply didn't have the sheer
power of what you just witnessed.

note: I hope the other groups who planned on entering the vorl'96 demo
compo won't give up after seeing this - I know it's hard to compete
when you already know you're going to be beaten, but remember that it's
only after years of practice that one can achieve this level of perfection.
"""
CLOSING_FIRST = CLOSING_TEXT.splitlines(True)[0]
DEMO_SECONDS = 58.3
INTRO_SECONDS = 12.841  # 900 retraces
TICK_HZ = 18.2065
RETRACE_HZ = 70.086
# A sanitizer build cannot keep up with every retrace: its late ones set run time back as stalls do.
SANITIZED = any(lib in subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout
                for lib in ("libtsan", "libasan"))


def start(env_extra, cwd):
    # These runs end with the demo: the closing screen would wait for a key.
    return launch(BINARY, ["--exit-at-end"], dict(os.environ, **env_extra), cwd)


def find_window(display):
    found = subprocess.run(["xdotool", "search", "--name", "^tmt-preview$"], capture_output=True, text=True,
                           env=dict(os.environ, DISPLAY=display))
    return int(found.stdout.split()[0])


def close_window(display, window):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x.XOpenDisplay(display.encode())
    event = ClientMessage(type=33, window=window, format=32)  # 33: ClientMessage
    event.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
    x.XFlush(d)
    x.XCloseDisplay(d)


def disk_audio_tail_silent(path):
    """The last 10 ms the device was given (float samples, 48 kHz mono) are silence."""
    with open(path, "rb") as f:
        data = f.read()
    tail = data[-4 * 480:]
    samples = struct.unpack("<%df" % (len(tail) // 4), tail)
    return max((abs(s) for s in samples), default=0.0) < 0.003


def stats(err):
    """The figures TMT_STATS=1 prints: run seconds, late presents, unshown retraces, timer ticks, and the
    intro's last retrace and when it was shown."""
    found = {}
    for key, pattern in (("run", r", run ([0-9.]+) s$"), ("late", r" ([0-9]+) late presents"),
                         ("unshown", r" ([0-9]+) passed unshown"), ("ticks", r"^tmt-preview: ([0-9]+) timer ticks"),
                         ("intro_retraces", r" intro ([0-9]+) retraces in"),
                         ("intro_s", r" intro [0-9]+ retraces in ([0-9.]+) s")):
        m = re.search(pattern, err, re.MULTILINE)
        found[key] = None if not m else float(m.group(1)) if "." in m.group(1) else int(m.group(1))
    return found


def unexpected_stderr(err, allowed=("tmt-preview: ",)):
    return [l for l in err.splitlines() if not l.startswith(allowed)]


def virtual_demo_seconds(work):
    """Where the virtual host's run reaches the closing text, or None without tmt-capture."""
    capture = os.path.join(BUILD, "tools", "capture", "tmt-capture")
    if not os.path.exists(capture):
        print("note: no tmt-capture to compare with; using the demo's nominal length", flush=True)
        return None
    out = os.path.join(work, "virtual")
    subprocess.run([capture, "--out", out, "--quiet", "--time-of-day", "12:00:00"], check=True)
    with open(os.path.join(out, "timeline.tsv")) as f:
        for row in f:
            fields = row.rstrip("\n").split("\t")
            if fields[-1] == "end":
                return float(fields[1])
    raise SystemExit("tmt-capture's timeline has no end")


def case_smoke(work, x):
    """A whole run with SDL's dummy sound device: exit code 0, the closing text exactly, the intro 900
    retraces long, the run as long as the demo on the virtual host, and a look at the window 6 s in,
    during the third caption's fade-in: the caption centred in a 4:3 picture."""
    expected = virtual_demo_seconds(work)
    t0 = time.monotonic()
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "dummy", "TMT_STATS": "1"}, work)
    shot = os.path.join(work, "shot.png")
    tools = shutil.which("xdotool") and shutil.which("import")
    if tools:
        time.sleep(6)
        subprocess.run(["import", "-window", str(find_window(x.display)), shot],
                       env=dict(os.environ, DISPLAY=x.display), check=False)
    code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
    wall = time.monotonic() - t0
    sys.stderr.write(err)
    s = stats(err)
    check(code == 0, f"smoke: exit code 0 (got {code})")
    check(out == CLOSING_TEXT, "smoke: the closing text, exactly")
    check(not unexpected_stderr(err), f"smoke: nothing unexpected on standard error {unexpected_stderr(err)}")
    check(s["intro_retraces"] == 900, f"smoke: the intro took 900 retraces (got {s['intro_retraces']})")
    check(s["intro_s"] is not None and 12.79 < s["intro_s"] < 12.95, f"smoke: the intro took 12.84 s (got {s['intro_s']})")
    # SDL's dummy sound device keeps no time (its thread sleeps in whole milliseconds, 1.7% slow), so
    # the window takes its ticks from the timer thread, and the run is as long as on the virtual host.
    run = s["run"] or 0.0
    if expected is not None:
        check(abs(run - expected) < 0.3, f"smoke: the run took {run} s; on the virtual host {expected} s")
    else:
        check(run > INTRO_SECONDS + 13.8, f"smoke: the run took only {run} s")
    # Start-up and shutdown outside the demo's own time stay short.
    check(wall - run < 5, f"smoke: the process lived {wall:.1f} s for a {run} s run")
    if not tools:
        print("note: no xdotool or ImageMagick; no screenshot taken", flush=True)
        return
    check(os.path.exists(shot), "smoke: a screenshot of the window")
    if not os.path.exists(shot):
        return
    keep = os.path.join(BUILD or work, "smoke_window")
    os.makedirs(keep, exist_ok=True)
    shutil.copy(shot, os.path.join(keep, "window-intro.png"))
    # The caption's bright pixels: centred across the window, and on rows 144..155 of 200 stretched
    # to the window's 720 lines (3.6 each).
    w, h, left, top = map(int, subprocess.run(
        ["convert", shot, "-colorspace", "gray", "-threshold", "20%", "-trim", "-format", "%w %h %X %Y", "info:"],
        capture_output=True, text=True, check=True).stdout.replace("+", "").split())
    ww, wh = map(int, subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True,
                                     check=True).stdout.split())
    check((ww, wh) == (960, 720), f"smoke: the window is 960x720 on a 1280x1024 desktop (got {ww}x{wh})")
    centre = left + w // 2
    check(abs(centre - ww // 2) <= 6, f"smoke: the caption centred (at x {centre} of {ww})")
    check(top >= 514 and top + h <= 566, f"smoke: the caption on window rows 518..562 (got {top}..{top + h})")


# Each way of ending the run early, once: the scene, the moment (seconds after start) and the sound
# device. Breaks during the tune use SDL's disk device, so that what the device was given last can be
# checked for silence; SIGINT runs on the timer thread that stands in for a missing device.
BREAKS = {
    "SIGINT": ("intro", 3.0, "none", 130),
    "Esc": ("intro", 3.0, "dummy", 0),
    "SIGTERM": ("head", 15.0, "disk", 143),
    "close": ("head", 15.0, "disk", 0),
}


def case_break(work, x, how):
    scene, moment, device, want = BREAKS[how]
    audio = os.path.join(work, f"break-{how}.raw")
    env = {"DISPLAY": x.display, "TMT_STATS": "1",
           "SDL_AUDIODRIVER": {"none": "nonexistent", "dummy": "dummy", "disk": "disk"}[device]}
    if device == "disk":
        env["SDL_DISKAUDIOFILE"] = audio
    proc = start(env, work)
    time.sleep(moment)
    window = find_window(x.display) if how in ("close", "Esc") else None
    sent = time.monotonic()
    if how == "SIGINT":
        proc.send_signal(signal.SIGINT)
    elif how == "SIGTERM":
        proc.send_signal(signal.SIGTERM)
    elif how == "Esc":
        subprocess.run(["xdotool", "key", "--window", str(window), "Escape"], env=dict(os.environ, DISPLAY=x.display))
    else:
        close_window(x.display, window)
    code, out, err = wait_exit(proc, 10)
    dt = time.monotonic() - sent
    sys.stderr.write(err)
    s = stats(err)
    name = f"break {how} in the {scene}"
    check(code == want, f"{name}: exit code {want} (got {code})")
    limit_ms = float(os.environ.get("TMT_BREAK_LIMIT_MS", "150"))  # sanitizer builds shut down slower
    check(dt * 1000 <= limit_ms, f"{name}: ended in {dt * 1000:.0f} ms (limit {limit_ms:.0f})")
    check(out == "", f"{name}: no closing text")
    # SDL's disk device announces itself; nothing else may appear.
    allowed = ("tmt-preview: ", {"none": "no audio device: ", "dummy": "tmt-preview: ", "disk": "CRITICAL: "}[device])
    check(not unexpected_stderr(err, allowed), f"{name}: nothing unexpected on standard error")
    # Which scene it was: the intro's statistics name its last retrace shown.
    intro = s["intro_retraces"]
    # 900 retraces when no present was late; a busy sanitizer build can skip a few at the end.
    check(intro is not None and (100 < intro < 900 if scene == "intro" else 900 <= intro < 1000),
          f"{name}: the request came in the {scene} (the intro's last retrace shown: {intro})")
    if device == "disk":
        check(os.path.exists(audio) and disk_audio_tail_silent(audio), f"{name}: the sound ends in silence")
    if device == "none":
        check(err.count("no audio device: ") == 1, f"{name}: one line saying there is no sound device")
        ticks, run = s["ticks"], s["run"]
        check(ticks is not None and run is not None and -1.5 < ticks - run * TICK_HZ < 1,
              f"{name}: the timer thread's ticks at 18.2065 a second ({ticks} in {run} s)")


def case_stall(work, x):
    """No sound device, so the ticks come from the timer thread; the process is stopped for 2 s in the
    intro (paced by retraces) and again in the head scene (paced by the tune's ticks). The demo must
    carry on from where it was, picture and tune together, run time set back by each stall: the run
    is the demo's length plus the stalls.
    Skipping what the stall missed (the stall dropped) or catching it up (a burst) makes it shorter."""
    expected = virtual_demo_seconds(work)
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "nonexistent", "TMT_STATS": "1"}, work)
    t0 = time.monotonic()
    stalls = []
    for at in (5.0, 20.0):  # 20 s is 18 s into the demo: the head scene, with the tune playing
        time.sleep(max(0.0, t0 + at - time.monotonic()))
        stopped = time.monotonic()
        proc.send_signal(signal.SIGSTOP)
        time.sleep(2.0)
        proc.send_signal(signal.SIGCONT)
        stalls.append(time.monotonic() - stopped)
    code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
    sys.stderr.write(err)
    s = stats(err)
    stalled = sum(stalls)
    check(code == 0, f"stall: exit code 0 (got {code})")
    check(out == CLOSING_TEXT, "stall: the closing text, exactly")
    check(err.count("no audio device: ") == 1, "stall: one line saying there is no sound device")
    intro_s, run, ticks = s["intro_s"] or 0.0, s["run"] or 0.0, s["ticks"] or 0.0
    # The intro counts its retraces: kept, it is 900 of them, shown at the demo's own time (the
    # stall set run time back, so the retraces keep their numbers).
    check(s["intro_retraces"] == 900 and INTRO_SECONDS - 0.05 < intro_s < INTRO_SECONDS + 0.1,
          f"stall: the intro took {s['intro_retraces']} retraces, {intro_s} s of run time, with a {stalls[0]:.2f} s "
          f"stall; not 900 in {INTRO_SECONDS}")
    set_back = re.search(r"stalled ([0-9.]+) s in all", err)
    check(set_back is not None and abs(float(set_back.group(1)) - stalled) < 0.2,
          f"stall: run time set back by the stalls ({set_back and set_back.group(1)} s for {stalled:.2f} s)")
    demo = expected if expected is not None else DEMO_SECONDS
    check(demo + stalled - 0.3 < run < demo + stalled + 0.6,
          f"stall: the run took {run} s with {stalled:.2f} s of stalls; the demo takes {demo} s")
    # The ticks that fell in the stalls are not delivered afterwards.
    check(-2 < ticks - (run - stalled) * TICK_HZ < 1.5,
          f"stall: {ticks:.0f} ticks in {run} s of which {stalled:.2f} s stopped, not {(run - stalled) * TICK_HZ:.0f}")
    print(f"note: {s['late']} late presents, {s['unshown']} retraces passed unshown, "
          f"the intro's last at retrace {s['intro_retraces']}", flush=True)


def case_no_display(work):
    """No window, no run: with no display (none set, or a dead server) and no video driver forced,
    one line saying so and exit code 1, promptly, where SDL alone would fall back on its offscreen
    driver and play unseen. The offscreen driver asked for on purpose does run. The command line
    comes first: a bad option is 2 and --help 0, display or not."""
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    base["SDL_AUDIODRIVER"] = "dummy"
    dead = next(f":{n}" for n in range(917, 999) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    cases = [  # name, environment, arguments, exit code, the one line on standard error (a prefix)
        ("unset", {}, [], 1, "cannot open a window: "),
        ("dead server", {"DISPLAY": dead}, [], 1, "cannot open a window: "),
        ("bad option", {}, ["--volume", "200"], 2, "tmt-preview: --volume: "),
        ("help", {}, ["--help"], 0, None),
    ]
    for name, extra, args, want, line in cases:
        t0 = time.monotonic()
        proc = subprocess.Popen([BINARY, *args], cwd=work, env=dict(base, **extra), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        code, out, err = wait_exit(proc, 10)
        dt = time.monotonic() - t0
        check(code == want and dt < 3.0, f"no display, {name}: exit code {want} within 3 s (got {code} in {dt:.1f} s)")
        if line is None:
            check("Keys:" in out and err == "", f"no display, {name}: the help with its keys")
            continue
        lines = err.splitlines()
        check(len(lines) == 1 and lines[0].startswith(line) and out == "",
              f"no display, {name}: one line saying why (got {err!r})")
    proc = start(dict(base, SDL_VIDEODRIVER="offscreen"), work)
    time.sleep(2.0)
    running = proc.poll() is None
    proc.send_signal(signal.SIGINT)
    code, out, err = wait_exit(proc, 10)
    check(running and code == 130, f"no display, offscreen asked for: it runs, unseen, until SIGINT (got {code})")


def case_hostile_models(work):
    models = []
    corpus = os.path.join(SOURCE, "fuzz", "corpus")
    if os.path.isdir(corpus):
        models += [os.path.join(corpus, f) for f in sorted(os.listdir(corpus)) if f.startswith("hostile")]
    big = os.path.join(work, "random.rwx")
    with open(big, "wb") as f:
        f.write(os.urandom(50 * 1024 * 1024))
    many = os.path.join(work, "vertices.rwx")
    with open(many, "w") as f:
        f.write("Vertex 0.1 0.2 0.3\r\n" * 1_000_000)
    models += [big, many]

    # The real binary, every model at once, each in its own X server.
    runs = []
    for model in models:
        d = tempfile.mkdtemp(dir=work)
        shutil.copy(model, os.path.join(d, "head.rwx"))
        x = Xvfb().__enter__()
        proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "dummy"}, d)
        runs.append((model, x, proc, time.monotonic()))
    for model, x, proc, t0 in runs:
        code, out, err = wait_exit(proc, DEMO_SECONDS + 60)
        dt = time.monotonic() - t0
        x.__exit__(None, None, None)
        name = os.path.basename(model)
        check(code == 0 and out.startswith(CLOSING_FIRST), f"model {name}: exit code 0 and the closing text (got {code})")
        check(abs(dt - DEMO_SECONDS) < 3.0, f"model {name}: full length ({dt:.1f} s)")


# --- faults of the machine around the window: the sound server, the display, the pipes ---------

def sound_env(sound, x, **extra):
    env = dict(x.env, XDG_RUNTIME_DIR=sound.dir, PULSE_RUNTIME_PATH=sound.env["PULSE_RUNTIME_PATH"],
               SDL_AUDIODRIVER="pulseaudio", PULSE_SINK="rec", TMT_STATS="1")
    env.update(extra)
    return env


def pulse_pid(sound):
    with open(os.path.join(sound.env["PULSE_RUNTIME_PATH"], "pid")) as f:
        return int(f.read().split()[0])


def capture_frames(work, first, last, time_of_day):
    out = os.path.join(work, f"frames-{first}-{last}-{time_of_day.replace(':', '')}")
    if not os.path.isdir(out):
        subprocess.run([os.path.join(BUILD, "tools", "capture", "tmt-capture"), "--out", out, "--quiet",
                        "--time-of-day", time_of_day, "--frames", f"{first}:{last}"], check=True)
    return out


def shots_match(work, names, time_of_day, label):
    """Each screenshot byte for byte the capture's frame of the retrace it is named by; the pixel
    differences printed when not."""
    from player import same_file
    retraces = [int(n[len("tmt-preview-"):-4]) for n in names]
    if not retraces:
        return
    frames = capture_frames(work, min(retraces), max(retraces), time_of_day)
    for name, k in zip(names, retraces):
        theirs = os.path.join(frames, "frame-%05d.png" % k)
        same = same_file(os.path.join(work, name), theirs)
        diff = "0"
        if not same:
            diff = subprocess.run(["compare", "-metric", "AE", os.path.join(work, name), theirs, "null:"],
                                  capture_output=True, text=True).stderr.strip()
        check(same, f"{label}: {name} is the capture's frame {k} byte for byte ({diff} pixels differ)")


def stat_line(err, pattern):
    m = re.search(pattern, err, re.MULTILINE)
    return float(m.group(1)) if m else None


def case_late_sound(work, runs=3):
    """A sink that has been idle (nobody on its monitor) holds a new stream back for a second or two:
    the demo's clock must not wait for it. Three runs from the head scene, screenshots at three
    moments of each, every one the capture's frame of its retrace."""
    from player import Desktop, SoundServer, screenshot
    for run in range(runs):
        d_work = os.path.join(work, f"late-{run}")
        os.makedirs(d_work)
        with Desktop() as d, SoundServer() as sound:
            time.sleep(1.0)  # the sink idles
            proc = launch(BINARY, ["--start", "head", "--time-of-day", "20:00:00"], sound_env(sound, d), d_work)
            w = d.find_window()
            taken = []
            t0 = time.monotonic()
            for at in (2.5, 4.5, 7.0):
                time.sleep(max(0.0, t0 + at - time.monotonic()))
                screenshot(d, w, d_work, taken, 2.0)
            proc.send_signal(signal.SIGTERM)
            code, out, err = wait_exit(proc, 10)
        late = stat_line(err, r"the sound stream started ([0-9.]+) ms after the retrace clock")
        print(f"note: run {run}: the sound stream started {late} ms after the retrace clock", flush=True)
        check(code == 143 and len(taken) == 3, f"late sound, run {run}: three screenshots, SIGTERM 143 (got {code})")
        shots_match(d_work, taken, "20:00:00", f"late sound, run {run}")


def case_sigstop(work):
    """Stopped 3 s in the head scene: the next screenshot is named by the demo's own retrace (the
    stall set the run clock back) and is the capture's frame of it."""
    from player import Desktop, SoundServer, screenshot
    with Desktop() as d, SoundServer() as sound:
        proc = launch(BINARY, ["--start", "head", "--time-of-day", "20:00:00"], sound_env(sound, d), work)
        w = d.find_window()
        time.sleep(2.0)
        t0 = time.monotonic()
        proc.send_signal(signal.SIGSTOP)
        time.sleep(3.0)
        proc.send_signal(signal.SIGCONT)
        stalled = time.monotonic() - t0
        time.sleep(1.0)
        taken = []
        name = screenshot(d, w, work, taken, 2.0)
        proc.send_signal(signal.SIGTERM)
        code, out, err = wait_exit(proc, 10)
    set_back = stat_line(err, r"stalled ([0-9.]+) s in all")
    check(set_back is not None and stalled - 0.2 < set_back < stalled + (2.0 if SANITIZED else 0.2),
          f"sigstop: run time set back by the stall ({set_back} s for {stalled:.2f} s)")
    check(name is not None, "sigstop: a screenshot after the stall")
    shots_match(work, taken, "20:00:00", "sigstop")


def case_server_lost(work):
    """The sound server killed 20 s in: one line, the ticks go on from the steady clock (the run as
    long as the virtual one, within 0.5%); started again at 25 s: one line, and its sink plays the
    tune again on the tick it has reached (the recording found in the capture's WAV where the run
    clock says it was)."""
    from player import Desktop, SoundServer, load_floats, load_wav, offsets
    expected = virtual_demo_seconds(work)
    rec_path = os.path.join(work, "after.raw")
    with Desktop() as d, SoundServer() as sound:
        proc = launch(BINARY, ["--exit-at-end", "--time-of-day", "12:00:00"], sound_env(sound, d), work)
        t0 = time.monotonic()
        time.sleep(20.0)
        os.kill(pulse_pid(sound), signal.SIGKILL)
        time.sleep(5.0)
        subprocess.run(["pulseaudio", "-D", "-n", "--exit-idle-time=-1", "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=rec rate=48000 format=float32le channels=1"],
                       env=sound.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        recorder = sound.record(rec_path)
        # The recording's first sample, from how much it holds a while on: the monitor gives
        # the samples as they are played.
        time.sleep(3.0)
        rec_started = time.monotonic_ns() - os.path.getsize(rec_path) // 4 * 1_000_000_000 // 48000
        code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
        recorder.terminate()
        recorder.wait()
    sys.stderr.write(err)
    s = stats(err)
    lost = [l for l in err.splitlines() if l.startswith("sound device lost: ")]
    back = [l for l in err.splitlines() if l.startswith("sound device back")]
    check(code == 0 and out == CLOSING_TEXT, f"server lost: exit 0 and the closing text (got {code})")
    check(len(lost) == 1 and "playing on silently" in lost[0], f"server lost: one line saying so ({lost})")
    # The demo's own length: the run less what starved retraces set run time back by (none on a
    # healthy machine; a sanitizer build is slow).
    run = (s["run"] or 0.0) - (stat_line(err, r"stalled ([0-9.]+) s in all") or 0.0)
    if expected is not None:
        check(abs(run - expected) <= expected * 0.005,
              f"server lost: the run took {run:.3f} s of run time, the virtual one {expected} s "
              f"({(run / expected - 1) * 100:+.2f}%)")
    check(len(back) == 1, f"server lost: one line when the sound comes back ({back})")
    origin = stat_line(err, r"retrace clock origin at ([0-9]+) ns")
    frames = os.path.join(work, "capture-wav")
    subprocess.run([os.path.join(BUILD, "tools", "capture", "tmt-capture"), "--out", frames, "--quiet",
                    "--time-of-day", "12:00:00", "--wav"], check=True)
    wav = load_wav(next(os.path.join(frames, f) for f in os.listdir(frames) if f.endswith(".wav")))
    rec = load_floats(rec_path)
    # Where the run clock puts the recording's first sample, in the capture's WAV; the sound
    # server's own latency and the recorder's start lie within 0.15 s of it.
    want = int((rec_started - origin) / 1e9 * 48000) if origin else 0
    found = None
    for at in range(48000, len(rec) - 4800, 12000):
        if max(abs(v) for v in rec[at:at + 4800]) < 0.01:
            continue
        near = [o for o in offsets(rec, wav, at, 4800) if abs(o - want) < 48000]
        if near:
            found = min(near, key=lambda o: abs(o - want))
            break
    placed = f"{None if found is None else (found - want) / 48:.0f} ms from where the run clock puts it"
    stalled = stat_line(err, r"stalled ([0-9.]+) s in all") or 0.0
    if stalled > 0.5 and sanitized(BINARY):
        # A sanitizer's build starved for seconds: its run time was set back by
        # late retraces, not by a stop the stream measured, so the tune's place
        # says nothing of the window (the ci build holds it to 150 ms).
        print(f"note: server lost: starved {stalled:.1f} s under a sanitizer; the tune back {placed}")
        return
    check(found is not None and abs(found - want) < 7200, f"server lost: the tune back on its tick ({placed})")


def frozen_server(work, when):
    """A sound server that stops answering: at start (a run without sound, one line, the picture at
    its exact length; SIGTERM at any moment ends it within 3 s), or in the run (SIGTERM then)."""
    from player import Desktop, SoundServer
    with Desktop() as d, SoundServer() as sound:
        pid = pulse_pid(sound)
        try:
            if when == "start-run":
                expected = virtual_demo_seconds(work)
                os.kill(pid, signal.SIGSTOP)
                proc = launch(BINARY, ["--exit-at-end", "--time-of-day", "12:00:00"], sound_env(sound, d), work)
                code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
                s = stats(err)
                lines = [l for l in err.splitlines() if not l.startswith("tmt-preview: ")]
                check(code == 0 and out == CLOSING_TEXT, f"frozen at start: a whole run, exit 0 (got {code})")
                check(len(lines) == 1 and "did not answer" in lines[0], f"frozen at start: one line ({lines})")
                if expected is not None:
                    check(abs((s["run"] or 0) - expected) < 0.3,
                          f"frozen at start: the run took {s['run']} s, the virtual one {expected} s")
                return
            if when == "start":
                os.kill(pid, signal.SIGSTOP)
            proc = launch(BINARY, ["--exit-at-end"], sound_env(sound, d), work)
            time.sleep(1.0 if when == "start" else 4.0)
            if when == "exit":
                os.kill(pid, signal.SIGSTOP)
                time.sleep(0.1)
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            code, out, err = wait_exit(proc, 10)
            dt = time.monotonic() - sent
        finally:
            os.kill(pid, signal.SIGCONT)
    lines = [l for l in err.splitlines() if not l.startswith("tmt-preview: ")]
    check(code == 143 and dt < 3.0, f"frozen {when}: SIGTERM ends it in {dt:.2f} s (limit 3), 143 (got {code})")
    check(len(lines) <= 1, f"frozen {when}: at most one line ({lines})")


def silent_display(work, how):
    """A socket at the display's path that accepts and never replies, or closes at once."""
    import socket as sk
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    server = sk.socket(sk.AF_UNIX, sk.SOCK_STREAM)
    for n in range(59, 999):  # the first free display; a case beside this one may take one too
        path = f"/tmp/.X11-unix/X{n}"
        if os.path.exists(path):
            continue
        try:
            server.bind(path)
            break
        except OSError:
            continue
    server.listen(8)
    import threading
    held = []

    def serve():
        while True:
            try:
                c, _ = server.accept()
            except OSError:
                return
            if how == "closes":
                c.close()
            else:
                held.append(c)

    threading.Thread(target=serve, daemon=True).start()
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(DISPLAY=f":{n}", SDL_AUDIODRIVER="dummy")
        for signalled in ((False, True) if how == "silent" else (False,)):
            t0 = time.monotonic()
            proc = subprocess.Popen([BINARY], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
            if signalled:
                time.sleep(0.5)
                proc.send_signal(signal.SIGTERM)
            code, out, err = wait_exit(proc, 10)
            dt = time.monotonic() - t0
            lines = err.splitlines()
            if signalled:
                check(code == 143 and dt < 3.0, f"display {how}, SIGTERM: ends in {dt:.2f} s, 143 (got {code})")
                continue
            want = "did not answer" if how == "silent" else "closed the connection"
            check(code == 1 and dt < 3.0 and len(lines) == 1 and want in lines[0] and "set DISPLAY" not in lines[0],
                  f"display {how}: exit 1 within 3 s ({dt:.2f} s), one line saying so ({lines})")
    finally:
        server.close()
        os.unlink(path)


def dead_pipe(work, which):
    """Standard output (or both) to a reader that has gone: the run goes on to its end, the
    screenshot is written, exit 0."""
    from player import Desktop, screenshot
    with Desktop() as d:
        read_end, write_end = os.pipe()
        os.close(read_end)
        err_to = write_end if which == "both" else subprocess.PIPE
        proc = subprocess.Popen([BINARY, "--exit-at-end", "--start", "34"], cwd=work,
                                env=dict(d.env, SDL_AUDIODRIVER="dummy"), stdout=write_end, stderr=err_to)
        os.close(write_end)
        w = d.find_window()
        taken = []
        time.sleep(1.0)
        screenshot(d, w, work, taken, 2.0)
        try:
            proc.wait(timeout=DEMO_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
        check(proc.returncode == 0 and len(taken) == 1,
              f"dead pipe ({which}): the run to its end, exit 0, the screenshot written (got {proc.returncode})")


def case_sighup(work, x):
    """SIGHUP (the terminal closed) ends the run as SIGTERM does: exit 129, the sound silenced."""
    audio = os.path.join(work, "hup.raw")
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio, "TMT_STATS": "1"},
                 work)
    time.sleep(15.0)
    sent = time.monotonic()
    proc.send_signal(signal.SIGHUP)
    code, out, err = wait_exit(proc, 10)
    dt = time.monotonic() - sent
    check(code == 129 and dt < 1.0, f"sighup: exit 129 in {dt:.2f} s (got {code})")
    check("closed" in err and os.path.exists(audio) and disk_audio_tail_silent(audio),
          "sighup: the closing steps done, the sound ends in silence")



def case_window_too_large(work, x):
    """A window asked for larger than the screen: one note, and the window fitted at 4:3."""
    proc = launch(BINARY, ["--window-size", "2000x1500"], dict(os.environ, DISPLAY=x.display, SDL_AUDIODRIVER="dummy"),
                  work)
    time.sleep(2.0)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", str(find_window(x.display))], capture_output=True,
                              text=True, env=dict(os.environ, DISPLAY=x.display)).stdout
    proc.send_signal(signal.SIGINT)
    code, out, err = wait_exit(proc, 10)
    notes = [l for l in err.splitlines() if "larger than the screen" in l]
    check(len(notes) == 1 and "1280x960" in notes[0], f"window too large: one note ({notes})")
    check("1280x960" in geometry and code == 130, f"window too large: fitted at 4:3 ({geometry.split()[-1:]})")



def case_seatless_compositor(work):
    """A Wayland compositor without an input seat (weston's headless backend), on which SDL's Wayland
    driver crashes: alone, one line and exit 1; with an X display beside it, the window on X11."""
    if not shutil.which("weston"):
        print("note: no weston; the seatless compositor is not tried", flush=True)
        return
    runtime = tempfile.mkdtemp(prefix="tmt-wl-", dir=work)
    os.chmod(runtime, 0o700)
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=tmt-wl", "--idle-time=0"],
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(os.path.join(runtime, "tmt-wl")):
                break
            time.sleep(0.05)
        time.sleep(0.3)
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        base.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="tmt-wl", SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen([BINARY], cwd=work, env=base, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        code, out, err = wait_exit(proc, 10)
        lines = err.splitlines()
        check(code == 1 and len(lines) == 1 and "no input seat" in lines[0],
              f"seatless compositor alone: one line, exit 1, no crash (got {code}, {lines})")
        with Xvfb() as x:
            proc = launch(BINARY, [], dict(base, DISPLAY=x.display, SDL_VIDEODRIVER="wayland,x11"), work)
            time.sleep(2.0)
            running = proc.poll() is None
            proc.send_signal(signal.SIGINT)
            code, out, err = wait_exit(proc, 10)
        check(running and code == 130 and "on X11" in err,
              f"seatless compositor with an X display: the window on X11 (got {code}, {err.splitlines()[:1]})")
    finally:
        weston.terminate()
        weston.wait()


CASES = {
    "smoke": lambda work: with_x(case_smoke, work),
    "break-SIGINT": lambda work: with_x(case_break, work, "SIGINT"),
    "break-SIGTERM": lambda work: with_x(case_break, work, "SIGTERM"),
    "break-Esc": lambda work: with_x(case_break, work, "Esc"),
    "break-close": lambda work: with_x(case_break, work, "close"),
    "stall": lambda work: with_x(case_stall, work),
    "models": case_hostile_models,
    "no-display": case_no_display,
    # The machine around the window at fault: each row one fault.
    "late-sound": case_late_sound,
    "sigstop": case_sigstop,
    "server-lost": case_server_lost,
    "frozen-start": lambda work: frozen_server(work, "start"),
    "frozen-start-run": lambda work: frozen_server(work, "start-run"),
    "frozen-exit": lambda work: frozen_server(work, "exit"),
    "display-silent": lambda work: silent_display(work, "silent"),
    "display-closes": lambda work: silent_display(work, "closes"),
    "pipe-out": lambda work: dead_pipe(work, "out"),
    "pipe-both": lambda work: dead_pipe(work, "both"),
    "sighup": lambda work: with_x(case_sighup, work),
    "window-too-large": lambda work: with_x(case_window_too_large, work),
    "seatless-compositor": case_seatless_compositor,
}


def with_x(case, work, *args):
    with Xvfb() as x:
        case(work, x, *args)


def main():
    work = tempfile.mkdtemp(prefix="tmt-faults-")
    try:
        for c in sys.argv[2:]:
            if c not in CASES:
                raise SystemExit(f"unknown case {c}; the cases: {' '.join(CASES)}")
            CASES[c](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
