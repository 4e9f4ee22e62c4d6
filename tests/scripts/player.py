#!/usr/bin/env python3
"""tmt-preview as a user meets it: a window under Xvfb with a window manager
(openbox), keys typed with xdotool, the sound recorded from a PulseAudio null
sink. Usage: player.py <tmt-preview> <case>...

  keys  one run in the intro, a table of keys, each checked by what the user
        sees: the title, the window's size, the screenshot files (byte for
        byte those of tmt-capture at the same retraces), the exit code.
  seek  seeks as a user makes them: --start 5, a pause, then , Left and
        Right, PageUp and PageDown, Home; each screenshot byte for byte
        tmt-capture's frame of its retrace, the title giving the time and the
        part. Then with sound: ten seeks in a row while paused, and the tune
        after the resume is the capture's, on the right note, with no drift.
  run   a whole run with sound: a 3 s pause in the head scene lengthens the run
        by 3 s and the tune goes on at the sample where it stopped; mute and
        volume changes are ramped, never cut; the closing screen stays after
        the last retrace, shows the closing text, and a key ends it with 0. A
        second run beside it starts muted at volume 50 in a window of its own
        size and is ended at the closing screen by a click.
  display  the on-screen display, in X screenshots of the window: it shows on
        a pause, a seek, a volume change and a screenshot and goes away by
        itself (the pause mark stays while paused); a screenshot taken while
        it shows is tmt-capture's frame; a click on the progress bar at three
        quarters lands three quarters into the run; a held Right seeks several
        times and stops when let go.
  closing  the closing screen as a part of the run: a pause holds there, .
        steps, , and Left seek back, End comes back to it, Enter ends it.
  speed  --speed 2 and --speed 0.5 with --exit-at-end side by side, with
        sound: half and twice the run, the tune at the capture's pitch, a
        screenshot at each speed tmt-capture's frame.
  loop  --loop starts the intro again 5 s into the closing screen.
"""
import array
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

from harness import Xvfb, check, finish, launch, wait_exit

BINARY = os.path.abspath(sys.argv[1])
BUILD = os.environ.get("TMT_BUILD_DIR", "")
CAPTURE = os.path.join(BUILD, "tools", "capture", "tmt-capture")
CLOSING_FIRST = "this entire preview was made by ORB of THE MOLDY TOASTS\n"
TIME_OF_DAY = "20:00:00"
RATE = 48000
FADE = 240  # 5 ms


class Desktop(Xvfb):
    """A private X server with a window manager: fullscreen and focus need one."""

    def __enter__(self):
        super().__enter__()
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):  # the window manager is up once it owns the screen
            if subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                              text=True).stdout.count("window id") > 0:
                break
            time.sleep(0.05)
        return self

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True).stdout.strip()

    def find_window(self, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.x("xdotool", "search", "--name", "^tmt-preview")
            if found:
                return found.split()[0]
            time.sleep(0.05)
        return None

    def title(self, window):
        return self.x("xdotool", "getwindowname", window)

    def size(self, window):
        out = self.x("xdotool", "getwindowgeometry", window)
        for line in out.splitlines():
            if "Geometry:" in line:
                w, h = line.split()[-1].split("x")
                return int(w), int(h)
        return None

    def key(self, window, *keys):
        self.x("xdotool", "windowactivate", "--sync", window)
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def click(self, window):
        self.x("xdotool", "mousemove", "--window", window, "100", "100", "click", "1")

    def __exit__(self, *exc):
        self.wm.terminate()
        self.wm.wait()
        super().__exit__(*exc)


class SoundServer:
    """A private PulseAudio with a float null sink, whose monitor gives back exactly the samples played."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="tmt-pulse-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir, PULSE_RUNTIME_PATH=self.dir + "/pulse")
        subprocess.run(["pulseaudio", "-D", "-n", "--exit-idle-time=-1", "--log-target=stderr",
                        "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=rec rate=48000 format=float32le channels=1"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        return self

    def record(self, path):
        return subprocess.Popen(["parec", "--device=rec.monitor", "--format=float32le", "--channels=1",
                                 "--rate=48000", "--latency-msec=10"], env=self.env, stdout=open(path, "wb"))

    def __exit__(self, *exc):
        subprocess.run(["pulseaudio", "--kill"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def start(env, cwd, *args):
    return launch(BINARY, ["--time-of-day", TIME_OF_DAY, *args], env, cwd)


def capture(work, *args):
    out = os.path.join(work, "capture-" + "-".join(a.replace(":", "_") for a in args))
    subprocess.run([CAPTURE, "--out", out, "--quiet", "--time-of-day", TIME_OF_DAY, *args], check=True)
    return out


def paused(title, rest="", part="intro"):
    """The title while paused: the time of the retrace shown and the part of the run, then rest."""
    return re.fullmatch(r"tmt-preview - paused - \d+\.\d\d s, " + part + re.escape(rest), title) is not None


def screenshots(work):
    return sorted(f for f in os.listdir(work) if f.startswith("tmt-preview-") and f.endswith(".png"))


def screenshot(d, w, work, taken, timeout):
    """Types s in window w; the file it writes in work (a new one, or one written again) within
    timeout s, added to taken, or None."""
    def written():
        return {f: os.stat(os.path.join(work, f)).st_mtime_ns for f in screenshots(work)}

    before = written()
    d.key(w, "s")
    for _ in range(int(timeout / 0.05)):
        new = [f for f, t in written().items() if before.get(f) != t]
        if new:
            taken.append(new[0])
            return new[0]
        time.sleep(0.05)
    return None


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def case_keys(work):
    with Desktop() as d:
        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--exit-at-end")
        w = d.find_window()
        if not check(w is not None, "keys: the window appears"):
            proc.kill()
            return
        time.sleep(1.5)
        taken = []

        def shot():
            return screenshot(d, w, work, taken, 2.0)

        def retrace(name):
            return int(name[len("tmt-preview-"):-4]) if name else -1

        def soon(seen):
            """What the window shows settles within 2 s (a loaded machine, a window manager)."""
            for _ in range(40):
                if seen():
                    return True
                time.sleep(0.05)
            return False

        # key | what the user sees afterwards (shot() types s itself)
        table = [
            ("space", lambda: soon(lambda: paused(d.title(w))), "Space pauses: the title says so, with the time and the part"),
            (None, lambda: shot() is not None, "s writes the screen shown"),
            ("period", lambda: retrace(shot()) == retrace(taken[0]) + 1, ". steps one retrace"),
            ("period", lambda: retrace(shot()) == retrace(taken[0]) + 2, ". steps one more"),
            (None, lambda: time.sleep(1.0) or retrace(shot()) == retrace(taken[0]) + 2, "paused, nothing moves"),
            ("m", lambda: soon(lambda: paused(d.title(w), " - muted")), "m mutes"),
            ("m", lambda: soon(lambda: paused(d.title(w))), "m unmutes"),
            ("9", lambda: soon(lambda: paused(d.title(w), " - volume 90%")), "9 turns the volume down"),
            ("0", lambda: soon(lambda: paused(d.title(w))), "0 turns it up"),
            ("f", lambda: soon(lambda: d.size(w) == (1280, 1024)), "f goes fullscreen"),
            ("F11", lambda: soon(lambda: d.size(w) == (960, 720)), "F11 comes back"),
            ("alt+Return", lambda: soon(lambda: d.size(w) == (1280, 1024)), "Alt+Enter goes fullscreen"),
            ("alt+Return", lambda: soon(lambda: d.size(w) == (960, 720)), "Alt+Enter comes back"),
            ("space", lambda: soon(lambda: d.title(w) == "tmt-preview"), "Space resumes"),
            (None, lambda: time.sleep(0.5) or retrace(shot()) > retrace(taken[0]) + 30, "playing, the retraces move"),
        ]
        for key, seen, what in table:
            if key:
                d.key(w, key)
                time.sleep(0.3)
            check(seen(), f"keys: {what} ({key or 'no key'})")
        sent = time.monotonic()
        d.key(w, "q")
        code, out, err = wait_exit(proc, 5)
        check(code == 0 and time.monotonic() - sent < 1.0, f"keys: q quits at once with 0 (got {code})")
        check(err.count("tmt-preview: wrote ") == len(taken), "keys: one line per screenshot")

        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--exit-at-end", "--fullscreen")
        # The window manager takes its time to make it fullscreen, a sanitizer build its time to
        # start; the window is looked up again each time, in case the first one found was replaced.
        size = None
        end = time.monotonic() + 15
        while time.monotonic() < end:
            w = d.find_window(timeout=1.0)
            size = d.size(w) if w else None
            if size == (1280, 1024):
                break
            time.sleep(0.1)
        check(size == (1280, 1024), f"keys: --fullscreen starts fullscreen ({size})")
        d.key(w, "Escape")
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            # Seen once under ThreadSanitizer: a key sent while the window manager was still
            # moving the focus to the new fullscreen window never reached it.
            print("note keys: Esc sent again: the first one did not arrive", flush=True)
            d.key(w, "Escape")
        code, out, err = wait_exit(proc, 5)
        check(code == 0 and out == "", f"keys: Esc quits with 0 and no closing text (got {code})")

    # In the intro nothing but the retrace paces the demo: the same retrace is the same picture.
    first, last = min(map(retrace, taken)), max(map(retrace, taken))
    frames = capture(work, "--frames", f"{first}:{last}")
    for name in taken:
        theirs = os.path.join(frames, "frame-%05d.png" % retrace(name))
        check(same_file(os.path.join(work, name), theirs), f"keys: {name} is byte for byte tmt-capture's frame")


# --- the sound, as recorded from the null sink --------------------------------

def load_floats(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 4 * 4])
    return samples


def load_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[36:40] == b"data", "a canonical 44-byte WAV header"
    return data[44:]


def as_pcm16(samples, scale=1.0):
    """What tmt-capture's WAV holds for these samples: float32 products, rounded half to even."""
    scaled = array.array("f", (max(-1.0, min(1.0, v * scale)) * 32767.0 for v in samples))
    return array.array("h", (round(v) for v in scaled)).tobytes()


def find_all(wav, needle):
    """Sample positions at which the PCM bytes hold needle."""
    found, at = [], wav.find(needle)
    while at >= 0:
        if at % 2 == 0:
            found.append(at // 2)
        at = wav.find(needle, at + 1)
    return found


def zero_runs(samples, start, shortest):
    """(first, end) of each run of exact zeros of at least shortest samples from start on."""
    runs, i, n = [], start, len(samples)
    while i < n:
        if samples[i] != 0.0:
            i += 1
            continue
        j = i
        while j < n and samples[j] == 0.0:
            j += 1
        if j - i >= shortest:
            runs.append((i, j))
        i = j
    return runs


def first_sound(samples):
    return next((i for i, v in enumerate(samples) if v != 0.0), None)


def sounding(rec, at, n, step):
    """The nearest window of n samples from at (its start, stepping by step, at most 2 s away)
    in which the tune sounds, so that it matches one place of the WAV and not every rest."""
    for k in range(0, 2 * RATE, abs(step)):
        first = at + (k if step > 0 else -k)
        if first >= 0 and max((abs(v) for v in rec[first:first + n]), default=0.0) > 0.01:
            return first
    return None


def offsets(rec, wav, first, n):
    """The offsets from rec to the WAV at which rec[first:first + n] is found."""
    return [at - first for at in find_all(wav, as_pcm16(rec[first:first + n]))]


def continues(rec, wav, before_end, after_start, gap, near=None, slack=2, n=4800):
    """Whether the stream recorded before before_end goes on at after_start as in the WAV, gap
    samples of the stream later (within slack samples). The tune repeats itself exactly, bars and
    whole passages, so a stretch of it matches many places: the one meant is the one within
    RATE // 20 of near, the offset (rec to WAV) known from earlier in the recording; repeats lie
    further apart. With near, the stretches compared may lie up to 3/4 s from the silence: in the
    live run the odd note ends a few samples apart from the capture's, and a stretch holding it
    matches only a repeat. Without near, any place of the tune that goes on so will do.
    Returns the offsets before and after, or None."""
    steps = range(0, RATE, RATE // 4) if near is not None else (0,)
    for k in steps:
        a = sounding(rec, before_end - n - k, n, -480)
        b = sounding(rec, after_start + k, n, 480)
        if a is None or b is None:
            return None
        for da in sorted(offsets(rec, wav, a, n), key=lambda o: 0 if near is None else abs(o - near)):
            if near is not None and abs(da - near) > RATE // 20:
                break
            for db in offsets(rec, wav, b, n):
                # after_start is at before_end + gap in the WAV
                if abs((after_start + db) - (before_end + da + gap)) <= slack:
                    return da, db
    return None


def follow(rec, wav, first, end, offset, n=4800):
    """The offset (rec to WAV) at end, followed from offset at first through the recording a
    quarter of a second at a time, each step the place nearest the last: a moment of silence the
    sound server inserts moves it by less than RATE // 20, a repeat of the tune lies further."""
    for at in range(first, end - n, RATE // 4):
        if max(abs(v) for v in rec[at:at + n]) < 0.01:
            continue
        found = [o for o in offsets(rec, wav, at, n) if abs(o - offset) <= RATE // 20]
        if found:
            offset = min(found, key=lambda o: abs(o - offset))
    return offset


def placed(rec, wav, first, n, near):
    """The offset (rec to WAV) at which rec[first:first + n] is the tune exactly, the one within
    RATE // 20 of near, or None and why: too quiet to place, or not the tune as captured there (a
    moment of silence the sound server inserted, or a gain other than the full one)."""
    if first < 0 or max((abs(v) for v in rec[first:first + n]), default=0.0) < 0.01:
        return None, "the tune is too quiet beside it to place it"
    found = [o for o in offsets(rec, wav, first, n) if abs(o - near) <= RATE // 20]
    if not found:
        return None, "the 100 ms beside it is not the tune as captured"
    return min(found, key=lambda o: abs(o - near)), ""


def rests(wav, first, end):
    """The tune itself is silent over [first, end) (WAV positions)."""
    return first >= 0 and all(v == 0 for v in struct.unpack("<%dh" % (end - first), wav[2 * first:2 * end]))


def ramp_error(rec, wav, first, end, offset, rising):
    """How far the gain seen over [first, end) strays from a straight ramp across it, and at how
    many samples it could be seen (where the tune is loud enough)."""
    worst, seen = 0.0, 0
    for i in range(first, end):
        v = struct.unpack("<h", wav[2 * (i + offset):2 * (i + offset) + 2])[0] / 32767.0
        if abs(v) < 0.02:
            continue
        k = (i - first + 1) / FADE if rising else (end - i) / FADE
        worst = max(worst, abs(rec[i] / v - k))
        seen += 1
    return worst, seen


def check_sound(rec, wav, label, held_s):
    """The pause, the mute and the volume change of the run, in the recording."""
    music = first_sound(rec)
    if not check(music is not None, f"{label}: the tune is recorded"):
        return
    runs = zero_runs(rec, music, RATE // 2)
    pause = [r for r in runs if r[1] - r[0] > 2.5 * RATE]
    if not check(len(pause) == 1, f"{label}: one silence of the pause's length ({[(b - a) / RATE for a, b in runs]})"):
        return
    z0, z1 = pause[0]
    # Held at stream sample S: the recording holds S - 1, a 5 ms fade of S.. (its
    # continuation), silence, a 5 ms fade of S.. again, then S + 240 on.
    check(abs((z1 - z0 + FADE) / RATE - held_s) < 0.1, f"{label}: the silence lasts the pause ({(z1 - z0) / RATE:.3f} s)")
    found = continues(rec, wav, z0 - FADE, z1 + FADE, FADE)
    check(found is not None, f"{label}: after the pause the tune goes on at the sample where it stopped")
    # Where the recording is in the WAV after the pause: the WAV from the tune's first sample
    # on, then held for the silence. Any place found later must be near it: the tune repeats.
    held_at = follow(rec, wav, music, z0 - FADE, first_sound(array.array("h", wav)) - music)
    resumed = held_at + z0 - z1 - FADE

    mutes = [r for r in runs if r[0] > z1 and 0.6 * RATE < r[1] - r[0] < 1.4 * RATE]
    if not check(len(mutes) >= 1, f"{label}: a silence of the mute's length"):
        return
    m0, m1 = mutes[0]
    resumed = follow(rec, wav, z1 + FADE, m0 - FADE, resumed)
    # The stream ran on through the mute: what comes after it is where the tune had got to by then
    # (within 50 ms: a loaded machine may make the sound server insert a moment of silence).
    found = continues(rec, wav, m0 - FADE, m1 + FADE, (m1 + FADE) - (m0 - FADE), resumed, slack=RATE // 20)
    if not check(found is not None, f"{label}: muted, the tune runs on unheard"):
        return
    ramp_sides(rec, wav, label, m0, m1, *found)
    check_volume(rec, wav, label, m1)


def ramp_sides(rec, wav, label, m0, m1, before, after):
    """The mute's fade out ends at m0, the unmute's fade in starts at m1. Each is measured against
    the WAV at the offset of the 100 ms of full level right beside it, so that no moment of
    silence the server inserted lies between the two. A side is not checkable where that
    stretch is not the tune (such a moment of silence), where the tune itself rests at the
    fade (the silence then starts or ends with the rest, not the fade), or where the tune is
    too quiet across the fade to see a gain; it is reported, not counted wrong."""
    n = RATE // 10
    sides = []
    for name, ramp, beside, near, rising in (("down", (m0 - FADE + 1, m0), m0 - FADE - n, before, False),
                                             ("up", (m1, m1 + FADE - 1), m1 + FADE, after, True)):
        offset, why = placed(rec, wav, beside, n, near)
        if offset is None:
            sides.append((name, None, why))
        elif (rests(wav, m0 + offset, m0 + offset + 8) if not rising else rests(wav, m1 + offset - 8, m1 + offset)):
            sides.append((name, None, "the tune rests there"))
        else:
            error, seen = ramp_error(rec, wav, *ramp, offset, rising=rising)
            sides.append((name, error, f"gain error {error:.3f} at {seen} samples") if seen >= 20
                         else (name, None, f"the tune is quiet there ({seen} samples)"))
    what = "; ".join(f"{name}: {why}" for name, _, why in sides) + f"; the silence at {m0} to {m1}"
    measured = [error for _, error, _ in sides if error is not None]
    if measured:
        check(all(error < 0.05 for error in measured), f"{label}: mute and unmute ramp over 5 ms ({what})")
    else:
        print(f"note: {label}: mute and unmute ramps not checkable in this recording ({what})", flush=True)
    return sides


def check_volume(rec, wav, label, m1):
    # Five presses of 9 from 100: volume 50, a quarter of the level, a second after the unmute.
    quiet = sounding(rec, m1 + int(1.6 * RATE), RATE // 5, 480)
    snippet = rec[quiet:quiet + RATE // 5] if quiet is not None else [1.0]
    exact = quiet is not None and bool(find_all(wav, as_pcm16(snippet, 4.0)))
    check(exact and max(abs(v) for v in snippet) < 0.11, f"{label}: volume 50 plays the tune at a quarter of its level")


def timeline_end(frames):
    with open(os.path.join(frames, "timeline.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    end = next(r for r in rows if r[4] == "end")
    return float(end[1]), int(end[0]), int(rows[-1][0])


def stat(err, prefix, pattern):
    import re
    for line in err.splitlines():
        if line.startswith(prefix):
            m = re.search(pattern, line)
            if m:
                return float(m.group(1))
    return None


def case_run(work):
    frames = capture(work, "--wav")
    wav = load_wav(os.path.join(frames, "audio.wav"))
    end_s, first_end, last = timeline_end(frames)
    one, two = os.path.join(work, "one"), os.path.join(work, "two")
    os.makedirs(one)
    os.makedirs(two)
    with Desktop() as d, SoundServer() as sound:
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=rec2", "rate=48000",
                        "format=float32le", "channels=1"], env=sound.env, capture_output=True, check=True)
        recorders = [sound.record(os.path.join(work, "one.raw")),
                     subprocess.Popen(["parec", "--device=rec2.monitor", "--format=float32le", "--channels=1",
                                       "--rate=48000"], env=sound.env, stdout=open(os.path.join(work, "two.raw"), "wb"))]
        env = dict(d.env, XDG_RUNTIME_DIR=sound.dir, PULSE_RUNTIME_PATH=sound.env["PULSE_RUNTIME_PATH"],
                   SDL_AUDIODRIVER="pulseaudio", TMT_STATS="1")
        t0 = time.monotonic()
        p1 = start(dict(env, PULSE_SINK="rec"), one)
        w1 = d.find_window()
        t1 = time.monotonic()
        p2 = start(dict(env, PULSE_SINK="rec2"), two, "--mute", "--volume", "50", "--window-size", "640x480")
        w2 = None
        for _ in range(200):
            w2 = next((w for w in d.x("xdotool", "search", "--name", "^tmt-preview").split() if w != w1), None)
            if w2:
                break
            time.sleep(0.05)
        if not check(w1 is not None and w2 is not None, "run: both windows appear"):
            for p in (p1, p2):
                p.kill()
            return
        check(d.size(w2) == (640, 480), f"run: --window-size 640x480 ({d.size(w2)})")

        def at(seconds):
            time.sleep(max(0.0, t1 + seconds - time.monotonic()))

        at(18.0)  # the head scene, with its music
        a0 = time.monotonic()
        d.key(w1, "space")
        a1 = time.monotonic()
        at(21.0)
        b0 = time.monotonic()
        d.key(w1, "space")
        b1 = time.monotonic()
        # The hold began and ended somewhere within each key's sending, at a retrace.
        shortest, longest = b0 - a1 - 0.015, b1 - a0 + 0.015
        held = (shortest + longest) / 2
        at(23.5)
        d.key(w1, "m")
        d.key(w2, "m")  # the second run unmutes, at volume 50
        at(24.5)
        d.key(w1, "m")
        at(25.5)
        d.key(w1, "9", "9", "9", "9", "9")
        at(27.0)
        d.key(w1, "0", "0", "0", "0", "0")

        closing, sent = None, time.monotonic()
        while time.monotonic() < t1 + end_s + held + 10:
            if d.title(w1) == "tmt-preview - the end, Enter or q to close":
                closing = time.monotonic()
                break
            time.sleep(0.02)
        if check(closing is not None, "run: the closing screen comes after the last retrace"):
            time.sleep(1.0)
            check(p1.poll() is None, "run: the closing screen stays")
            d.x("import", "-window", w1, os.path.join(work, "closing.png"))
            d.key(w1, "s")
            time.sleep(0.5)
            sent = time.monotonic()
            d.key(w1, "Return")
        code, out, err = wait_exit(p1, 5)
        check(code == 0 and time.monotonic() - sent < 1.0, f"run: a key at the closing screen ends it with 0 (got {code})")
        check(out.startswith(CLOSING_FIRST) and out.count("\n") == 10, "run: the closing text on standard output")
        run_held = stat(err, "tmt-preview: held", r"([0-9.]+) s in all")
        demo_s = stat(err, "tmt-preview: closing text from retrace", r", ([0-9.]+) s into the run")
        check(run_held is not None and shortest <= run_held <= longest,
              f"run: held {run_held} s, the keys {shortest:.3f} to {longest:.3f} s apart")
        held = run_held or held
        if closing is not None:
            # The run starts after the launch (t0), and about when the window is
            # found (t1): a poll or two after it appears, by when the run may
            # have begun.
            at_least, at_most = closing - t1 - end_s, closing - t0 - end_s
            check(at_most > held - 0.05 and at_least < held + 0.25,
                  f"run: the pause of {held:.3f} s lengthens the run by {at_least:.3f} to {at_most:.3f} s")
        check(demo_s is not None and abs(demo_s - end_s) < 0.2,
              f"run: the demo's own time to the closing text {demo_s} s, {end_s} s on the virtual host")

        # The second run: ended at its closing screen by a click.
        while time.monotonic() < t1 + end_s + 10 and d.title(w2) != "tmt-preview - the end, Enter or q to close":
            time.sleep(0.05)
        d.click(w2)
        code, out, err = wait_exit(p2, 5)
        check(code == 0 and out.startswith(CLOSING_FIRST), f"run: a click at the closing screen ends it with 0 (got {code})")
        time.sleep(0.2)
        for r in recorders:
            r.terminate()
            r.wait()

    # What the window showed at the end: the closing text at the top, light on black, a 4:3 picture.
    shot = subprocess.run(["convert", os.path.join(work, "closing.png"), "-colorspace", "gray", "-threshold", "50%",
                           "-trim", "-format", "%w %h %X %Y", "info:"], capture_output=True, text=True).stdout
    w, h, x, y = (int(v) for v in shot.replace("+", "").split()) if shot else (0, 0, 0, 0)
    check(y < 20 and h < 360 and w > 700, f"run: the closing text fills the window's top lines ({shot})")
    files = screenshots(one)
    if check(len(files) == 1, f"run: s at the closing screen writes one file ({files})"):
        n = int(files[0][len("tmt-preview-"):-4])
        # The same picture in the capture's closing frames: the same phase of the blinking cursor.
        k = last - (last - n) % (2 * 16)
        frame = capture(work, "--frames", f"{k}:{k}")
        check(k >= first_end and same_file(os.path.join(one, files[0]), os.path.join(frame, "frame-%05d.png" % k)),
              f"run: {files[0]} is tmt-capture's closing frame {k}, byte for byte")

    check_sound(load_floats(os.path.join(work, "one.raw")), wav, "run: sound", held)
    quarter = load_floats(os.path.join(work, "two.raw"))
    unmuted = first_sound(quarter)
    ok = unmuted is not None and unmuted > 10 * RATE
    if ok:
        at = sounding(quarter, unmuted + RATE, RATE // 5, 480)
        snippet = quarter[at:at + RATE // 5] if at is not None else [1.0]
        ok = at is not None and bool(find_all(wav, as_pcm16(snippet, 4.0))) and max(abs(v) for v in snippet) < 0.11
    check(ok, "run: --mute --volume 50 is silent until m, then plays at a quarter of the level")


# --- seeking --------------------------------------------------------------------

PERIOD = Fraction(1796, 125875)  # one retrace, in seconds


def nearest_retrace_after(n, seconds):
    """The retrace nearest to `seconds` after retrace n, as the player's 5 s steps land."""
    return max(0, math.floor((n * PERIOD + seconds) / PERIOD + Fraction(1, 2)))


def case_seek(work):
    frames = capture(work, "--frames", "1:4300", "--wav")
    wav = load_wav(os.path.join(frames, "audio.wav"))
    head, lines, textmode = 901, 1869, 2377
    taken = []
    with Desktop() as d:
        # In the intro only the retraces pace the demo, so a screenshot taken while playing is exact too.
        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--start", "5")
        w = d.find_window()
        if not check(w is not None, "seek: the window appears"):
            proc.kill()
            return

        def wait_title(pattern, timeout=30.0):
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                title = d.title(w)
                if re.fullmatch(pattern, title):
                    return title
                time.sleep(0.02)
            return d.title(w)

        title = wait_title(r"tmt-preview - 4\.99 s, intro")
        check(title == "tmt-preview - 4.99 s, intro", f"seek: --start 5 lands on retrace 350, 4.99 s in ({title})")
        check(re.fullmatch(r"tmt-preview", wait_title(r"tmt-preview", 10.0)) is not None,
              "seek: the title drops the time 2 s after the seek")

        def shot():
            """The retrace of the screenshot s writes, or None."""
            name = screenshot(d, w, work, taken, 10.0)
            return int(name[len("tmt-preview-"):-4]) if name else None

        def seek(key, part):
            """Types key while paused; the title once the seek has landed."""
            old = d.title(w)
            d.key(w, key)
            end = time.monotonic() + 30
            while time.monotonic() < end:
                title = d.title(w)
                if title != old and paused(title, part=part):
                    return title
                time.sleep(0.02)
            return d.title(w)

        d.key(w, "space")
        check(paused(wait_title(r"tmt-preview - paused - .*")), "seek: Space pauses")
        a = shot()
        check(a is not None and 350 < a < 700, f"seek: s right after --start and a pause writes retrace {a}")
        if a is None:
            proc.kill()
            return
        # key | the part the title names | the retrace the screenshot must be
        table = [
            ("comma", "intro", a - 1, ", goes back one retrace"),
            ("Right", "(intro|head)", nearest_retrace_after(a - 1, 5), "Right goes 5 s on"),
            ("Left", "intro", a - 1, "Left comes back"),
            ("Next", "head", head, "PageDown goes to the head scene's start"),
            ("Next", "lines", lines, "PageDown goes to the line casting's start"),
            ("Next", "textmode", textmode, "PageDown goes to the text mode's start"),
            ("Prior", "lines", lines, "PageUp goes back to the line casting's start"),
            ("Home", "intro", 1, "Home goes back to the first retrace"),
            ("Next", "head", head, "PageDown goes to the head scene's start"),
        ]
        for key, part, want, what in table:
            title = seek(key, part)
            got = shot()
            check(got == want and paused(title, part=part), f"seek: {what}, paused ({key}: retrace {got}, {title})")
        for _ in range(4):
            d.key(w, "Next")
            time.sleep(0.2)
        check(wait_title("tmt-preview - paused - the end, Enter or q to close")
              == "tmt-preview - paused - the end, Enter or q to close",
              "seek: PageDown past the announcement lands on the closing screen, still paused")
        d.key(w, "Home")
        title = wait_title(r"tmt-preview - paused - 0\.01 s, intro")
        check(title == "tmt-preview - paused - 0.01 s, intro",
              f"seek: Home leaves the closing screen for the start ({title})")
        d.key(w, "q")
        code, out, err = wait_exit(proc, 5)
        check(code == 0, f"seek: q quits with 0 (got {code})")
        check(out.startswith(CLOSING_FIRST) and out.count(CLOSING_FIRST) == 1 and out.count("\n") == 10,
              "seek: the closing text goes to standard output once, though the run reached the end by a seek")
    for name in taken:
        n = int(name[len("tmt-preview-"):-4])
        theirs = os.path.join(frames, "frame-%05d.png" % n)
        check(same_file(os.path.join(work, name), theirs), f"seek: {name} is byte for byte tmt-capture's frame")

    # Ten seeks in a row while paused, then the tune plays on from the last.
    with Desktop() as d, SoundServer() as sound:
        recorder = sound.record(os.path.join(work, "seeks.raw"))
        env = dict(d.env, XDG_RUNTIME_DIR=sound.dir, PULSE_RUNTIME_PATH=sound.env["PULSE_RUNTIME_PATH"],
                   SDL_AUDIODRIVER="pulseaudio", PULSE_SINK="rec")
        proc = start(env, work, "--start", "r2000", "--exit-at-end")
        w = d.find_window()
        if not check(w is not None, "seek: the window with sound appears"):
            proc.kill()
            recorder.terminate()
            return
        time.sleep(1.0)
        d.key(w, "space")
        landed = paused(wait_title(r"tmt-preview - paused - .*"), part="lines")
        # From the line casting: 5 s on and back, the parts' starts, the start, the head scene, 5 s into it.
        for key, part in [("Right", "(lines|textmode)"), ("Left", "lines"), ("Next", "textmode"), ("Prior", "lines"),
                          ("Right", "(lines|textmode)"), ("Right", "textmode"), ("Left", "(lines|textmode)"),
                          ("Home", "intro"), ("Next", "head"), ("Right", "head")]:
            landed = landed and paused(seek(key, part), part=part)
        title = d.title(w)
        check(landed and paused(title, part="head") and "17.85 s" in title,
              f"seek: ten seeks in a row while paused land where they say ({title})")
        d.key(w, "space")
        resumed = time.monotonic()
        time.sleep(8.0)
        d.key(w, "q")
        wait_exit(proc, 10)
        recorder.terminate()
        recorder.wait()
        ended = time.monotonic()
    rec = load_floats(os.path.join(work, "seeks.raw"))
    found = []
    for after in (1.0, 7.0):
        # A stretch of the recording this long after the resume, found in the capture's sound.
        at = len(rec) - int((ended - resumed - after) * RATE)
        places = find_all(wav, as_pcm16(rec[at:at + RATE // 10])) if at > 0 else []
        found.append((at, places))
    # The same offset into the capture's sound at both (within 50 ms: a loaded machine may make the
    # sound server insert a moment of silence; a clock off by even 1% would be 60 ms out).
    pairs = [(a - found[0][0], b - found[1][0]) for a in found[0][1] for b in found[1][1]
             if abs((a - found[0][0]) - (b - found[1][0])) < RATE // 20]
    check(bool(pairs), "seek: after them the tune is the capture's, 1 s and 7 s on at the same offset, no drift "
                       f"({pairs[0] if pairs else 'none of ' + str(len(found[0][1])) + ' and ' + str(len(found[1][1]))})")
    if pairs:
        # Retrace 1251 is 17.85 s into the run: 1 s on, the tune the capture has there.
        heard = (found[0][0] + pairs[0][0]) / RATE
        check(18.3 < heard < 19.5, f"seek: on the right note: 1 s after the resume the capture's {heard:.2f} s")


# --- the on-screen display, the closing screen, speed and loop ---------------

# The default window on the 1280x1024 screen, and where the display draws in it.
WINDOW_W, WINDOW_H = 960, 720
BAR_ROW = 703  # the middle of the progress bar's track
TRACK, PLAYED, MARK, KNOB, TEXT = (0x50, 0x50, 0x50), (0xD0, 0xD0, 0xD0), (0xFF, 0xFF, 0x55), (0xFF,) * 3, (0xE0,) * 3


def window_pixels(d, w, work, name):
    """The window's picture as an X screenshot: (width, height, rgb bytes)."""
    path = os.path.join(work, name + ".png")
    d.x("import", "-window", w, path)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    return WINDOW_W, len(raw) // (3 * WINDOW_W), raw


def pixel(shot, x, y):
    w, _, raw = shot
    i = 3 * (y * w + x)
    return tuple(raw[i:i + 3])


def bar_shown(shot):
    """The bar's track, played or not, with its marks and knob, across the whole width."""
    row = [pixel(shot, x, BAR_ROW) for x in range(WINDOW_W)]
    return all(p in (TRACK, PLAYED, MARK, KNOB) for p in row) and row.count(TRACK) + row.count(PLAYED) > WINDOW_W // 2


def text_dots(shot, x0, y0, x1, y1):
    return sum(pixel(shot, x, y) == TEXT for y in range(y0, y1) for x in range(x0, x1))


def message_dots(shot):
    return text_dots(shot, 14, 14, 400, 50)


def pause_dots(shot):
    return text_dots(shot, 910, 14, 946, 50)


def wait_for(seen, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if seen():
            return True
        time.sleep(0.05)
    return seen()


def title_seconds(title):
    m = re.search(r" (\d+\.\d\d) s, ", title)
    return float(m.group(1)) if m else None


def case_display(work):
    taken = []
    with Desktop() as d:
        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--start", "head")
        w = d.find_window()
        if not check(w is not None, "display: the window appears"):
            proc.kill()
            return
        time.sleep(2.5)  # the seek's display has gone
        plain = window_pixels(d, w, work, "plain")
        check(not bar_shown(plain) and message_dots(plain) == 0 and pause_dots(plain) == 0,
              "display: nothing over the picture while it plays untouched")

        d.key(w, "space")
        check(wait_for(lambda: paused(d.title(w), part="head")), "display: Space pauses")
        shown = window_pixels(d, w, work, "paused")
        check(bar_shown(shown) and pause_dots(shown) > 50, "display: a pause shows the progress bar and a pause mark")
        time.sleep(2.3)
        later = window_pixels(d, w, work, "paused-later")
        check(not bar_shown(later) and pause_dots(later) > 50,
              "display: 2 s later the bar has gone by itself, the pause mark stays")

        d.key(w, "Right")
        check(wait_for(lambda: bar_shown(window_pixels(d, w, work, "seek"))), "display: a seek shows the bar")
        time.sleep(2.3)
        check(not bar_shown(window_pixels(d, w, work, "seek-later")), "display: and it goes away by itself")

        d.key(w, "9")
        check(wait_for(lambda: message_dots(window_pixels(d, w, work, "volume")) > 50),
              "display: a volume change shows the new value")
        time.sleep(2.3)
        check(message_dots(window_pixels(d, w, work, "volume-later")) == 0, "display: and it goes away by itself")

        name = screenshot(d, w, work, taken, 5.0)
        check(name is not None and wait_for(lambda: message_dots(window_pixels(d, w, work, "wrote")) > 50),
              f"display: s shows the file written ({name})")
        time.sleep(2.3)
        check(message_dots(window_pixels(d, w, work, "wrote-later")) == 0, "display: and it goes away by itself")

        # A click on the bar at three quarters of its width: the mouse's move shows it first.
        d.x("xdotool", "mousemove", "--window", w, "400", "400")
        time.sleep(0.2)
        d.x("xdotool", "mousemove", "--window", w, str(WINDOW_W * 3 // 4), str(BAR_ROW), "click", "1")
        want = round(0.75 * 4077)
        check(wait_for(lambda: d.title(w).startswith("tmt-preview - paused - 43.63 s, textmode")),
              f"display: a click on the bar at three quarters goes to retrace {want}, still paused ({d.title(w)})")
        d.x("xdotool", "mousemove", "--window", w, str(WINDOW_W * 3 // 4 + 20), str(BAR_ROW - 200))
        showing = bar_shown(window_pixels(d, w, work, "clicked"))
        name = screenshot(d, w, work, taken, 5.0)
        check(showing and name == "tmt-preview-%05d.png" % want,
              f"display: s while the bar shows writes retrace {want} ({name})")

        # A held Right: the X server repeats it; each repeat seeks once the last seek is shown.
        d.key(w, "Home")
        check(wait_for(lambda: d.title(w).startswith("tmt-preview - paused - 0.01 s, intro")), "display: Home")
        d.x("xdotool", "keydown", "Right")
        time.sleep(1.0)
        d.x("xdotool", "keyup", "Right")
        time.sleep(0.5)
        held = d.title(w)
        time.sleep(1.0)
        at = title_seconds(held)
        seeks = 100 if "the end" in held else round((at - 0.01) / 5) if at is not None else 0
        check(seeks >= 3 and d.title(w) == held,
              f"display: a held Right seeks several times ({seeks}: {held}) and stops when let go")
        d.key(w, "q")
        code, _, err = wait_exit(proc, 5)
        check(code == 0, f"display: q quits with 0 (got {code})")
        check(err.count("tmt-preview: wrote ") == len(taken), "display: the file written still goes to standard error")
    frames = capture(work, "--frames", "1:4286")
    for name in taken:
        theirs = os.path.join(frames, "frame-%05d.png" % int(name[len("tmt-preview-"):-4]))
        check(same_file(os.path.join(work, name), theirs), f"display: {name} is byte for byte tmt-capture's frame")


def case_closing(work):
    with Desktop() as d:
        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--start", "announce")
        w = d.find_window()
        if not check(w is not None, "closing: the window appears"):
            proc.kill()
            return
        end_title = "tmt-preview - the end, Enter or q to close"
        held_title = "tmt-preview - paused - the end, Enter or q to close"
        d.key(w, "End")
        check(wait_for(lambda: d.title(w) == end_title, 10), f"closing: End goes to the closing screen ({d.title(w)})")
        table = [
            ("space", held_title, "Space pauses there"),
            ("period", held_title, ". steps on it, still paused"),
            ("comma", "tmt-preview - paused - 58.16 s, announce", ", goes back to the last retrace before it"),
            ("End", held_title, "End comes back, still paused"),
            ("Left", "tmt-preview - paused - 53.18 s, announce", "Left goes 5 s back from its start"),
            ("End", held_title, "End again"),
            ("space", end_title, "Space resumes on it"),
        ]
        for key, title, what in table:
            d.key(w, key)
            ok = wait_for(lambda: d.title(w) == title, 10)
            time.sleep(0.3)
            check(ok and proc.poll() is None and d.title(w) == title, f"closing: {what} ({key}: {d.title(w)})")
        time.sleep(1.0)
        check(proc.poll() is None, "closing: it stays")
        d.key(w, "Return")
        code, out, _ = wait_exit(proc, 5)
        check(code == 0 and out.count(CLOSING_FIRST) == 1, f"closing: Enter ends it with 0, the text printed once ({code})")


def half_periods(samples, longest=400):
    """The tune's pitches: how much time its half periods of each length (in samples, between
    sign changes) take, and the time they take in all. The tone's lengths come from the timer's
    divisor; played faster or slower, the notes change places, not lengths."""
    lengths, last, prev = {}, None, samples[0] >= 0
    for i in range(1, len(samples)):
        cur = samples[i] >= 0
        if cur != prev:
            if last is not None and i - last < longest:
                lengths[i - last] = lengths.get(i - last, 0) + i - last
            last = i
        prev = cur
    return lengths, sum(lengths.values())


def same_pitches(a, b):
    """How much of their time two tunes spend on the same half periods, 0..1."""
    (la, ta), (lb, tb) = a, b
    return sum(min(la.get(k, 0) / ta, lb.get(k, 0) / tb) for k in set(la) | set(lb)) if ta and tb else 0.0


def case_speed(work):
    frames = capture(work, "--frames", "1:900", "--wav")
    with open(os.path.join(frames, "audio.wav"), "rb") as f:
        pcm = array.array("h")
        pcm.frombytes(f.read()[44:])
    wav_tune = half_periods([v / 32767.0 for v in pcm])
    run_s = timeline_end(frames)[0]  # the demo to its closing screen
    speeds = ["2", "0.5"]
    with Desktop() as d, SoundServer() as sound:
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=rec2", "rate=48000",
                        "format=float32le", "channels=1"], env=sound.env, capture_output=True, check=True)
        raws = [os.path.join(work, "fast.raw"), os.path.join(work, "slow.raw")]
        recorders = [sound.record(raws[0]),
                     subprocess.Popen(["parec", "--device=rec2.monitor", "--format=float32le", "--channels=1",
                                       "--rate=48000"], env=sound.env, stdout=open(raws[1], "wb"))]
        env = dict(d.env, XDG_RUNTIME_DIR=sound.dir, PULSE_RUNTIME_PATH=sound.env["PULSE_RUNTIME_PATH"],
                   SDL_AUDIODRIVER="pulseaudio")
        dirs = [os.path.join(work, "fast"), os.path.join(work, "slow")]
        for x in dirs:
            os.makedirs(x)
        started = []
        procs = []
        for sp, sink, where in zip(speeds, ["rec", "rec2"], dirs):
            started.append(time.monotonic())
            procs.append(start(dict(env, PULSE_SINK=sink), where, "--speed", sp, "--exit-at-end"))
        windows = []
        for _ in range(200):
            windows = d.x("xdotool", "search", "--name", "^tmt-preview").split()
            if len(windows) == 2:
                break
            time.sleep(0.05)
        if not check(len(windows) == 2, "speed: both windows appear"):
            for p in procs:
                p.kill()
            return
        # In the intro only the retraces pace the demo: a screenshot while playing is exact at any speed.
        time.sleep(3.0)
        for w in windows:
            d.key(w, "s")
        ended = [None, None]
        deadline = time.monotonic() + 2 * run_s * 1.1 + 10
        while time.monotonic() < deadline and None in ended:
            for i, p in enumerate(procs):
                if ended[i] is None and p.poll() is not None:
                    ended[i] = time.monotonic()
            time.sleep(0.02)
        time.sleep(0.3)
        for r in recorders:
            r.terminate()
            r.wait()
    for i, sp in enumerate(speeds):
        code, _, err = wait_exit(procs[i], 5)
        factor = float(sp)
        lasted = (ended[i] - started[i]) if ended[i] else None
        want = run_s / factor
        check(lasted is not None and abs(lasted - want) <= 0.02 * want,
              f"speed {sp}: --exit-at-end lasts {lasted and round(lasted, 2)} s, the run's {run_s:.2f} s / {sp} ({code})")
        rec = load_floats(raws[i])
        tune = half_periods(rec)
        # The same tune an octave up shares about a fifth of its time with the capture's.
        same = same_pitches(tune, wav_tune)
        check(same > 0.7, f"speed {sp}: the tune at the capture's pitch ({same:.2f} of its time on the same tones)")
        check(abs(tune[1] * factor / wav_tune[1] - 1) < 0.1,
              f"speed {sp}: its notes {1 / factor:g} times as long ({tune[1] / 48000:.2f} s of tone against "
              f"{wav_tune[1] / 48000:.2f})")
        shots = screenshots(dirs[i])
        if check(len(shots) == 1, f"speed {sp}: s writes one file ({shots})"):
            n = int(shots[0][len("tmt-preview-"):-4])
            check(n < 900 and same_file(os.path.join(dirs[i], shots[0]), os.path.join(frames, "frame-%05d.png" % n)),
                  f"speed {sp}: {shots[0]} is byte for byte tmt-capture's frame")


def case_loop(work):
    taken = []
    with Desktop() as d:
        proc = start(dict(d.env, SDL_AUDIODRIVER="dummy"), work, "--loop", "--start", "end")
        w = d.find_window()
        if not check(w is not None, "loop: the window appears"):
            proc.kill()
            return
        check(wait_for(lambda: d.title(w) == "tmt-preview - the end, Enter or q to close", 10),
              "loop: --start end is the closing screen")
        t = time.monotonic()
        check(wait_for(lambda: re.fullmatch(r"tmt-preview - 0\.\d\d s, intro", d.title(w)) is not None, 10),
              f"loop: the intro starts again ({d.title(w)})")
        again = time.monotonic() - t
        check(4.0 < again < 7.0, f"loop: 5 s into the closing screen ({again:.2f} s)")
        time.sleep(1.0)
        name = screenshot(d, w, work, taken, 5.0)
        n = int(name[len("tmt-preview-"):-4]) if name else -1
        check(0 < n < 901, f"loop: the run is in the intro again ({name})")
        d.key(w, "q")
        code, out, _ = wait_exit(proc, 5)
        check(code == 0 and out.count(CLOSING_FIRST) == 1, f"loop: q ends it with 0 ({code})")
    if taken:
        frames = capture(work, "--frames", "1:900")
        check(same_file(os.path.join(work, taken[0]), os.path.join(frames, "frame-%05d.png" % n)),
              f"loop: {taken[0]} is byte for byte tmt-capture's frame")


def main():
    cases = sys.argv[2:]
    work = tempfile.mkdtemp(prefix="tmt-player-")
    try:
        for c in cases:
            if c == "keys":
                case_keys(work)
            elif c == "run":
                case_run(work)
            elif c == "seek":
                case_seek(work)
            elif c == "display":
                case_display(work)
            elif c == "closing":
                case_closing(work)
            elif c == "speed":
                case_speed(work)
            elif c == "loop":
                case_loop(work)
            else:
                raise SystemExit(f"unknown case {c}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
