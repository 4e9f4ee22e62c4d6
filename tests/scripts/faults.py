#!/usr/bin/env python3
"""Runs the real tmt-preview under faults: no audio device for a whole run, break
requests in every scene, stalls, hostile models. Usage: faults.py <tmt-preview> <case>..."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import ctypes

BINARY = os.path.abspath(sys.argv[1])
SOURCE = os.environ.get("TMT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CLOSING_FIRST = "this entire preview was made by ORB of THE MOLDY TOASTS\n"
# Seconds into the run at which each scene is well under way.
SCENE_MOMENTS = {"intro": 5.0, "head": 20.0, "lines": 30.5, "textmode": 42.0, "announce": 53.0}
DEMO_SECONDS = 58.3
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def sanitizer_preload():
    """Under AddressSanitizer, Mesa's software GL driver stays loaded to the end, so that
    LeakSanitizer can name the module its allocations come from and the suppressions apply."""
    ldd = subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout
    asan = [l.split()[2] for l in ldd.splitlines() if "libasan" in l and "=>" in l]
    dri = [os.path.join(d, "swrast_dri.so") for d in
           (os.path.join("/usr/lib", m, "dri") for m in os.listdir("/usr/lib") if m.endswith("-linux-gnu"))
           if os.path.exists(os.path.join(d, "swrast_dri.so"))]
    return " ".join(asan[:1] + dri[:1]) if asan and dri else ""


PRELOAD = sanitizer_preload()


def start(env_extra, cwd):
    env = dict(os.environ)
    if PRELOAD:
        env["LD_PRELOAD"] = PRELOAD
    env.update(env_extra)
    cmd = [BINARY]
    return subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class Xvfb:
    """A private X server; it picks a free display itself, so parallel tests never share one."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def wait_exit(proc, timeout):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, out, err
    return proc.returncode, out, err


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


def case_no_audio(work, x):
    t0 = time.monotonic()
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "nonexistent"}, work)
    code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
    dt = time.monotonic() - t0
    check(code == 0, f"no audio: exit code 0 (got {code})")
    check("no audio device: " in err, "no audio: the notice on stderr")
    check(out.startswith(CLOSING_FIRST), "no audio: closing text")
    check(abs(dt - DEMO_SECONDS) < 3.0, f"no audio: full length ({dt:.1f} s)")


def case_break(work, x, scene, how):
    audio = os.path.join(work, f"break-{scene}-{how}.raw")
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio}, work)
    time.sleep(SCENE_MOMENTS[scene] * 0.97)  # the disk driver runs a little fast
    window = find_window(x.display) if how == "close" else None
    sent = time.monotonic()
    if how == "SIGINT":
        proc.send_signal(signal.SIGINT)
        want = 130
    elif how == "SIGTERM":
        proc.send_signal(signal.SIGTERM)
        want = 143
    else:
        close_window(x.display, window)
        want = 0
    code, out, err = wait_exit(proc, 5)
    dt = time.monotonic() - sent
    check(code == want, f"break {how} in {scene}: exit code {want} (got {code})")
    limit_ms = float(os.environ.get("TMT_BREAK_LIMIT_MS", "100"))  # sanitizer builds shut down slower
    check(dt * 1000 < limit_ms, f"break {how} in {scene}: ended in {dt * 1000:.0f} ms (limit {limit_ms:.0f})")
    if os.path.exists(audio):
        check(disk_audio_tail_silent(audio), f"break {how} in {scene}: the sound ends in silence")


def case_stall(work, x, scene):
    proc = start({"DISPLAY": x.display, "SDL_AUDIODRIVER": "dummy", "TMT_STATS": "1"}, work)
    t0 = time.monotonic()
    time.sleep(SCENE_MOMENTS[scene])
    proc.send_signal(signal.SIGSTOP)
    time.sleep(2.0)
    proc.send_signal(signal.SIGCONT)
    code, out, err = wait_exit(proc, DEMO_SECONDS + 30)
    dt = time.monotonic() - t0
    check(code == 0, f"stall in {scene}: exit code 0 (got {code})")
    check(out.startswith(CLOSING_FIRST), f"stall in {scene}: closing text")
    # The demo carries on from where it was: the run is the demo's length plus the stall.
    check(abs(dt - (DEMO_SECONDS + 2.0)) < 3.0, f"stall in {scene}: length {dt:.1f} s")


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


def main():
    cases = sys.argv[2:]
    work = tempfile.mkdtemp(prefix="tmt-faults-")
    try:
        for c in cases:
            if c == "models":
                case_hostile_models(work)
                continue
            with Xvfb() as x:
                if c == "no-audio":
                    case_no_audio(work, x)
                elif c.startswith("break-"):
                    _, scene, how = c.split("-")
                    case_break(work, x, scene, how)
                elif c.startswith("stall-"):
                    case_stall(work, x, c.split("-")[1])
                else:
                    raise SystemExit(f"unknown case {c}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


if __name__ == "__main__":
    main()
