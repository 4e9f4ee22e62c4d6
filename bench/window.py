#!/usr/bin/env python3
"""The window's cost against the floor, as bench/run prints it.

Runs tmt-floor (bench/floor.cpp: the same window, retrace waits and sound
buffer, drawing nothing) and tmt-preview side by side, at the same time, for
the demo's length: once with SDL's dummy sound driver and once with PulseAudio
playing into a null sink, a server of its own started here. Run it under an X
server (bench/run starts Xvfb). Each figure is the process's user+sys CPU over
its wall time, from the kernel's accounting of the whole process (wait4), with
its context switches; a voluntary switch is a wake-up.

Usage: bench/window.py BUILD_DIR [REPEATS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


listeners = {}  # run dir: the monitor's listener


def pulse_server():
    """A PulseAudio server as a user's session has one, with a null sink; its environment."""
    run_dir = tempfile.mkdtemp(prefix="tmt-bench-pulse-")
    os.chmod(run_dir, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=run_dir, HOME=run_dir, PULSE_RUNTIME_PATH=run_dir + "/pulse")
    subprocess.run(["pulseaudio", "-D", "-n", "--exit-idle-time=-1", "--load=module-native-protocol-unix",
                    "--load=module-null-sink sink_name=rec rate=48000"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    for _ in range(100):
        if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    # A null sink nobody asks for a latency renders two seconds ahead at a
    # time, and a stream that connects waits out the rest of them: up to 2 s
    # with no sound and no ticks, which no sound card does. A listener on its
    # monitor asking for a sound card's latency keeps its blocks short; the
    # window's own stream asks for less, and so still sets the sink's pace.
    listener = subprocess.Popen(["parec", "--device=rec.monitor", "--raw", "--latency-msec=10"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    os.read(listener.stdout.fileno(), 1)  # the sink's first block is over
    drain = threading.Thread(target=lambda: shutil.copyfileobj(listener.stdout, open(os.devnull, "wb")))
    drain.start()
    listeners[run_dir] = (listener, drain)
    return run_dir, env


def stop_pulse(run_dir, env):
    subprocess.run(["pulseaudio", "--kill"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listener, drain = listeners.pop(run_dir)
    listener.kill()
    listener.wait()
    drain.join()
    shutil.rmtree(run_dir, ignore_errors=True)


def side_by_side(commands, env):
    """Starts the commands together; per command: wall s, cpu s, voluntary and involuntary switches, stderr, exit."""
    started = {}
    for i, cmd in enumerate(commands):
        err = tempfile.TemporaryFile(mode="w+")
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=err)
        started[proc.pid] = (i, proc, time.monotonic(), err)
    results = [None] * len(commands)
    while any(r is None for r in results):
        pid, status, usage = os.wait4(-1, 0)
        if pid not in started:
            continue
        i, proc, start, err = started[pid]
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        err.seek(0)
        results[i] = (wall, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw, usage.ru_nivcsw, err.read(),
                      proc.returncode)
    return results


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    build = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    floor = [os.path.join(build, "bench", "tmt-floor")]
    preview = [os.path.join(build, "tmt-preview"), "--window-size", "1280x960", "--exit-at-end",
               "--time-of-day", "20:00:00"]
    base = dict(os.environ, TMT_STATS="1")
    rows = []
    for driver in ("dummy", "pulseaudio"):
        runs = []
        for _ in range(repeats):
            if driver == "pulseaudio":
                run_dir, env = pulse_server()
                env = dict(base, **{k: env[k] for k in ("XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH")})
            else:
                run_dir, env = None, dict(base)
            env["SDL_AUDIODRIVER"] = driver
            try:
                runs.append(side_by_side([floor, preview], env))
            finally:
                if run_dir:
                    stop_pulse(run_dir, env)
        rows.append((driver, runs))

    print(f"{'window, whole run (Xvfb)':<34} {'wall':>7} {'CPU':>7} {'vs floor':>9} {'switches':>9} "
          f"{'wake-ups/s':>10}")
    for driver, runs in rows:
        for name, k in (("tmt-floor", 0), ("tmt-preview", 1)):
            share = median([r[k][1] / r[k][0] for r in runs])
            ratio = median([(r[k][1] / r[k][0]) / (r[0][1] / r[0][0]) for r in runs])
            last = runs[-1][k]
            switches = last[2] + last[3]
            label = f"{name}, {driver}"
            failed = "" if last[5] == 0 else f"  (exit {last[5]})"
            print(f"{label:<34} {last[0]:>6.1f}s {share * 100:>6.2f}% {ratio:>8.2f}x {switches:>9} "
                  f"{last[2] / last[0]:>10.0f}{failed}")
        stats = runs[-1][1][4].strip()
        if stats:
            print("  tmt-preview, " + driver + ": " + stats.replace("\n", "\n  "))
    if repeats > 1:
        print(f"(CPU and ratio: the median of {repeats} side-by-side runs; the rest: the last run)")


if __name__ == "__main__":
    main()
