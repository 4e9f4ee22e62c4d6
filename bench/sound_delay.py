#!/usr/bin/env python3
"""How long after the picture the window's sound is heard, measured.

A PulseAudio server of its own with a null sink (bench/window.py's);
tmt-preview plays the whole demo into it while parec records the sink's
monitor, each piece stamped on CLOCK_MONOTONIC as it arrives. The lower
envelope of arrival time less the samples so far (pieces only ever come
later, never earlier) gives each recorded sample the moment the sink took it,
and the sink's own latency, read during the run, the moment it plays it.
tmt-capture's sound of the same run is lined up with the recording by
cross-correlation, one window a second over the whole tune, which finds each
tick of the tune in the recording.

TMT_STATS=1 gives tmt-preview's side on the same clock: a straight line
through the times its sound buffers were rendered (a tick happens, for the
demo, when its buffer is rendered), how early a buffer came at most, the
stream's first loud sample (the same note as the capture's first), the
retrace clock's origin and how long after its retrace a picture was shown.
A tick's delay runs from the first picture shown after it was rendered to its
sound being heard: how the estimate TMT_STATS prints reckons it.

The recorder asks for 10 ms, more than the window's stream asks of the sink,
so the stream sets the sink's pace as it would a sound card's.
Run it under an X server (bench/run starts Xvfb).
Usage: bench/sound_delay.py BUILD_DIR [RUNS] [--latency-msec N] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

try:
    import numpy as np
except ImportError:
    # Debian's numpy belongs to Debian's interpreter, which a PATH may hide.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window import pulse_server, stop_pulse  # noqa: E402

RATE = 48000
# The machine's clocks, as src/host/clocks.h has them.
UNITS_PER_S = 5965909 * 125875
TICK_UNITS = 327680 * 125875
RETRACE_UNITS = 1796 * 5965909
LOUD = 0.01  # StreamTiming::LoudLevel: the level both sides call the sound's start
WINDOW_S = 1.0  # each window lined up on its own
SEARCH_MS = 30  # around the whole run's alignment, for each window
GOOD_PEAK = 0.95  # the same samples give 1.0; a window with a gap in it, less


def read_wav(path):
    with wave.open(path) as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (RATE, 1, 2):
            raise SystemExit(f"{path}: not 48 kHz 16-bit mono")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32767.0


def capture(build, out):
    """The demo's sound up to its last note's decay: the window leaves at the closing text."""
    subprocess.run([os.path.join(build, "tools", "capture", "tmt-capture"), "--quiet", "--out", out, "--wav",
                    "--time-of-day", "20:00:00"], check=True, stdout=subprocess.DEVNULL)
    sound = read_wav(os.path.join(out, "audio.wav"))
    last = len(sound) - int(np.argmax(np.abs(sound[::-1]) >= LOUD))
    return sound[:last + RATE // 10]


def sink_latency(env):
    """The null sink's latency now (ms): how far ahead of its play position it renders."""
    out = subprocess.run(["pactl", "list", "sinks"], env=env, capture_output=True, text=True).stdout
    return [int(m) / 1e3 for m in re.findall(r"Latency: (\d+) usec", out)][:1]


class Recorder:
    """parec on the null sink's monitor; each piece's arrival on CLOCK_MONOTONIC."""

    def __init__(self, env, latency_ms):
        self.proc = subprocess.Popen(["parec", "--device=rec.monitor", "--format=s16le", f"--rate={RATE}",
                                      "--channels=1", "--raw", f"--latency-msec={latency_ms}"],
                                     env=env, stdout=subprocess.PIPE)
        self.pieces, self.arrivals = [], []  # arrivals: (samples so far, ns)
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        fd, total = self.proc.stdout.fileno(), 0
        while True:
            piece = os.read(fd, 1 << 16)
            now = time.monotonic_ns()
            if not piece:
                return
            self.pieces.append(piece)
            total += len(piece)
            self.arrivals.append((total // 2, now))

    def stop(self):
        self.proc.terminate()
        self.thread.join()
        self.proc.wait()
        data = b"".join(self.pieces)
        return np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.float64) / 32767.0, self.arrivals


def play_clock(arrivals):
    """The line giving recorded sample j's moment on CLOCK_MONOTONIC, (ns at j = 0, ns a sample): through
    each second's earliest piece, pieces only ever coming later; and how far the pieces came after it
    (median and 99th percentile, ms)."""
    n = np.array([a[0] for a in arrivals], dtype=np.float64)
    t = np.array([a[1] for a in arrivals], dtype=np.float64)
    t0 = t[0]
    second = ((t - t0) // 1e9).astype(np.int64)
    picks = [np.flatnonzero(second == s) for s in np.unique(second)]
    picks = [p[np.argmin(t[p] - n[p] * 1e9 / RATE)] for p in picks if len(p)]
    slope, zero = np.polyfit(n[picks], t[picks] - t0, 1)
    late = (t - t0 - (zero + slope * n)) / 1e6
    return t0 + zero, slope, np.median(late), np.percentile(late, 99)


def envelope(x, block=48):
    m = len(x) // block
    return np.abs(x[:m * block]).reshape(m, block).mean(axis=1)


def xcorr(a, b):
    """Cross-correlation of b against a at every lag >= 0 where a fits in b (b[lag:lag+len(a)] . a)."""
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    return c[:len(b) - len(a) + 1]


def normalised(a, b):
    """Normalised cross-correlation (-1..1) of a against every same-length stretch of b."""
    a = a - a.mean()
    c = xcorr(a, b)
    sums = np.concatenate(([0.0], np.cumsum(b)))
    squares = np.concatenate(([0.0], np.cumsum(b * b)))
    n = len(a)
    seg_sum = sums[n:] - sums[:-n]
    seg_var = squares[n:] - squares[:-n] - seg_sum ** 2 / n
    return c / np.sqrt(np.maximum(seg_var, 1e-12) * (a @ a))


def second_peak(c, peak, exclude):
    """The highest value of c farther than exclude from peak."""
    mask = np.ones(len(c), dtype=bool)
    mask[max(0, peak - exclude):peak + exclude + 1] = False
    return c[mask].max() if mask.any() else float("nan")


def align(cap, rec):
    """The recording's index of each capture window: (capture start, lag in samples, peak, second peak)
    per window with sound, the whole run's lag and its peak quality."""
    # The whole run first, on 1 ms envelopes: which second of the recording is which.
    ce, re_ = envelope(cap), envelope(rec)
    if len(re_) < len(ce):
        raise SystemExit("the recording is shorter than the demo's sound")
    whole = normalised(ce, re_)
    coarse = int(np.argmax(whole))
    whole_q = (whole[coarse], second_peak(whole, coarse, 60))  # beyond a tick
    windows = []
    w = int(WINDOW_S * RATE)
    search = SEARCH_MS * RATE // 1000
    for start in range(0, len(cap) - w, w):
        piece = cap[start:start + w]
        if np.sqrt(np.mean(piece ** 2)) < 0.005:  # the intro and the end are silent
            continue
        lo = start + coarse * 48 - search
        if lo < 0 or lo + w + 2 * search > len(rec):
            continue
        c = normalised(piece, rec[lo:lo + w + 2 * search])
        k = int(np.argmax(c))
        windows.append((start, lo + k - start, c[k], second_peak(c, k, 24)))  # beyond half a millisecond
    return windows, coarse * 48, whole_q


def stats_figures(err):
    def grab(pattern):
        m = re.search(pattern, err)
        if not m:
            raise SystemExit("tmt-preview's TMT_STATS lack: " + pattern + "\n" + err)
        return m.groups()
    origin, shown_mean, shown_least = grab(r"retrace clock origin at (\d+) ns on CLOCK_MONOTONIC; pictures shown "
                                           r"([0-9.]+) ms after their retrace's time on average, ([0-9.]+) ms at least")
    rate, zero, early, loud = grab(r"sound stream rendered at ([0-9.]+) samples a second on CLOCK_MONOTONIC, "
                                   r"sample 0 at (\d+) ns by a straight line through its buffers' times, a buffer "
                                   r"([0-9.]+) ms early against its second at most; first sample at 1% of full "
                                   r"scale: (-?\d+)")
    estimate = grab(r"estimated from those sizes, not measured: sound ([0-9.]+) ms after the picture on average, "
                    r"([0-9.]+) ms at most")
    started = grab(r"the sound stream started ([0-9.]+) ms after the retrace clock")
    frames = grab(r"audio pulseaudio, 48000 Hz in (\d+)-frame buffers")
    return dict(origin=int(origin), shown_mean=float(shown_mean), shown_least=float(shown_least),
                render_rate=float(rate), render0=int(zero), early=float(early), loud=int(loud),
                estimate=tuple(map(float, estimate)), started=float(started[0]), frames=int(frames[0]))


def one_run(build, cap, latency_ms, keep):
    run_dir, env = pulse_server()
    try:
        env = dict(env, TMT_STATS="1", SDL_AUDIODRIVER="pulseaudio")
        recorder = Recorder(env, latency_ms)
        time.sleep(0.5)  # the recording under way
        err = tempfile.TemporaryFile(mode="w+")
        proc = subprocess.Popen([os.path.join(build, "tmt-preview"), "--window-size", "1280x960", "--exit-at-end",
                                 "--time-of-day", "20:00:00"], env=env, stdout=subprocess.DEVNULL, stderr=err)
        # The sink plays what it renders this much later; its monitor has it at once.
        sink_ms = []
        while proc.poll() is None:
            sink_ms += sink_latency(env)
            time.sleep(0.5)
        time.sleep(0.3)
        rec, arrivals = recorder.stop()
        err.seek(0)
        stats = err.read()
    finally:
        stop_pulse(run_dir, env)
    if proc.returncode != 0:
        raise SystemExit(f"tmt-preview exited {proc.returncode}:\n{stats}")
    if keep:
        os.makedirs(keep, exist_ok=True)
        k = sum(name.startswith("stats") for name in os.listdir(keep))
        np.save(os.path.join(keep, f"rec{k}.npy"), rec)
        np.save(os.path.join(keep, f"arrivals{k}.npy"), np.array(arrivals, dtype=np.int64))
        with open(os.path.join(keep, f"stats{k}.txt"), "w") as f:
            f.write(stats)
            f.write(f"sink latency {np.mean(sink_ms) if sink_ms else 0.0} ms\n")
    return analyse(cap, rec, arrivals, stats_figures(stats), float(np.mean(sink_ms)) if sink_ms else 0.0)


def sample_at(units):
    return (units * RATE + UNITS_PER_S - 1) // UNITS_PER_S


def analyse(cap, rec, arrivals, s, sink_ms):
    rec0, rec_slope, late_median, late_p99 = play_clock(arrivals)
    rec0 += sink_ms * 1e6  # from the monitor's moment to the sink's play position
    windows, _, whole_q = align(cap, rec)
    if not windows:
        raise SystemExit("no window of the tune found in the recording")
    cap_loud = int(np.argmax(np.abs(cap) >= LOUD))
    rec_loud = int(np.argmax(np.abs(rec) >= LOUD))
    centres = np.array([w[0] for w in windows], dtype=np.float64) + WINDOW_S * RATE / 2
    lags = np.array([w[1] for w in windows], dtype=np.float64)
    peaks = np.array([w[2] for w in windows])
    seconds = np.array([w[3] for w in windows])
    # Played-stream sample p is capture sample p - shift (the same first note on both sides), which is
    # recorded sample p - shift + lag.
    shift = s["loud"] - cap_loud
    # Each tick of the tune: rendered with its buffer, shown at the next retrace, heard where it was recorded.
    first, last = windows[0][0], windows[-1][0] + WINDOW_S * RATE
    ticks = [sample_at(k * TICK_UNITS) for k in range(1, int(len(cap) / RATE * 19) + 40)]
    p = np.array([t for t in ticks if first <= t - shift < last], dtype=np.float64)
    n = p - shift
    # A window whose sound does not line up whole holds a gap (the stream ran dry, the server played
    # silence): each tick takes the lag of the nearest window that lines up.
    good = peaks >= GOOD_PEAK
    nearest = np.abs(n[:, None] - centres[good][None, :]).argmin(axis=1)
    heard = rec0 + (n + lags[good][nearest]) * rec_slope
    buffer_start = np.floor(p / s["frames"]) * s["frames"]
    rendered = s["render0"] + buffer_start * 1e9 / s["render_rate"]
    period_ns = RETRACE_UNITS * 1e9 / UNITS_PER_S

    def shown(at, lag_ms):
        return s["origin"] + np.ceil((at - s["origin"]) / period_ns) * period_ns + lag_ms * 1e6

    delay = (heard - shown(rendered, s["shown_mean"])) / 1e6
    early = s["early"] * 1e6
    worst = (heard - shown(rendered - early, s["shown_least"])) / 1e6
    to_ear = (heard - rendered) / 1e6
    # Against the capture's timeline: the tick's sound against its instant on the retrace clock.
    against = (heard - s["origin"] - n * 1e9 / RATE) / 1e6
    return dict(
        windows=len(windows), first_s=first / RATE, last_s=last / RATE, ticks=len(p),
        peak_min=peaks.min(), second_max=seconds.max(), whole_q=whole_q,
        onset_check=(rec_loud - cap_loud) - np.median(lags), broken=int((~good).sum()),
        gaps=[(centres[good][i + 1] / RATE, (lags[good][i + 1] - lags[good][i]) * 1e3 / RATE)
              for i in range(int(good.sum()) - 1) if abs(lags[good][i + 1] - lags[good][i]) > 2],
        average=delay.mean(), worst=worst.max(), spread=np.percentile(delay, 95) - np.percentile(delay, 5),
        to_ear=(to_ear.mean(), to_ear.max() + s["early"]), early=s["early"],
        rates=(1e9 / rec_slope, s["render_rate"]),
        against=(against[0], against[-1]),
        late_median=late_median, late_p99=late_p99,
        estimate=s["estimate"], started=s["started"], shown_mean=s["shown_mean"], sink_ms=sink_ms)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("runs", nargs="?", type=int, default=1)
    parser.add_argument("--latency-msec", type=int, default=10, help="the recorder's latency")
    parser.add_argument("--keep", help="a folder for each run's recording and figures")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tmt-sound-delay-")
    try:
        cap = capture(args.build, os.path.join(work, "capture"))
        runs = [one_run(args.build, cap, args.latency_msec, args.keep) for _ in range(max(1, args.runs))]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'sound after picture (PulseAudio, null sink)':<44} {'average':>8} {'worst':>8} {'spread':>7}")
    for i, r in enumerate(runs, 1):
        print(f"{'measured, run ' + str(i):<44} {r['average']:>6.1f}ms {r['worst']:>6.1f}ms {r['spread']:>5.1f}ms")
    est = runs[-1]["estimate"]
    print(f"{'estimated by tmt-preview from buffer sizes':<44} {est[0]:>6.1f}ms {est[1]:>6.1f}ms")
    for i, r in enumerate(runs, 1):
        print(f"  run {i}: {r['ticks']} ticks of the tune in {r['windows']} windows of {WINDOW_S:.0f} s "
              f"({r['first_s']:.1f}-{r['last_s']:.1f} s) lined up with the capture: correlation peak "
              f"{r['peak_min']:.3f} at least, next best {r['second_max']:.3f} at most; whole run "
              f"{r['whole_q'][0]:.3f} against {r['whole_q'][1]:.3f}; first notes agree to "
              f"{r['onset_check']:+.0f} samples")
        gaps = ", ".join(f"{ms:+.1f} ms at {at:.0f} s" for at, ms in r["gaps"]) or "none"
        print(f"  run {i}: gaps in the sound (the delay stepping on): {gaps}"
              + (f"; {r['broken']} window(s) not lined up whole" if r["broken"] else ""))
        print(f"  run {i}: a tick rendered to heard {r['to_ear'][0]:.1f} ms on average, {r['to_ear'][1]:.1f} ms at "
              f"most (a buffer up to {r['early']:.1f} ms early); pictures {r['shown_mean']:.2f} ms after their "
              f"retrace; sink {r['rates'][0]:.1f} samples a second, buffers at {r['rates'][1]:.1f}, latency "
              f"{r['sink_ms']:.1f} ms; recorded pieces {r['late_median']:.1f} ms after the play clock (median), {r['late_p99']:.1f} ms (99%)")
        print(f"  run {i}: against the capture's timeline: {r['against'][0]:.1f} ms at the first tick, "
              f"{r['against'][1]:.1f} ms at the last; sound stream started {r['started']:.1f} ms after the retrace "
              f"clock")


if __name__ == "__main__":
    main()
