"""What the script tests of the real tmt-preview share: the checks and their tally, a private X
server, starting the binary (with what a sanitizer build needs preloaded) and waiting for it."""
import functools
import os
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def finish():
    """Exits 1 if any check failed."""
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


@functools.lru_cache(maxsize=None)
def sanitizer_preload(binary):
    """Under AddressSanitizer, Mesa's software GL driver (and, for SDL's offscreen driver, Mesa's EGL)
    stays loaded to the end: each is unloaded when its display closes, which orphans its own
    allocations, and LeakSanitizer would report them as an unknown module's. Loaded from the start,
    they are named and the suppressions apply."""
    ldd = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    asan = [l.split()[2] for l in ldd.splitlines() if "libasan" in l and "=>" in l]
    libs = [os.path.join("/usr/lib", m) for m in os.listdir("/usr/lib") if m.endswith("-linux-gnu")]
    dri = [p for p in (os.path.join(d, "dri", "swrast_dri.so") for d in libs) if os.path.exists(p)]
    egl = [p for p in (os.path.join(d, "libEGL_mesa.so.0") for d in libs) if os.path.exists(p)]
    return " ".join(asan[:1] + dri[:1] + egl[:1]) if asan and dri else ""


@functools.lru_cache(maxsize=None)
def sanitized(binary):
    """Whether binary was built with AddressSanitizer or ThreadSanitizer, which slow it past real time."""
    ldd = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return "libasan" in ldd or "libtsan" in ldd


def launch(binary, args, env, cwd):
    """The binary with args in env (whole), its output captured as text."""
    preload = sanitizer_preload(binary)
    if preload and "LD_PRELOAD" not in env:
        env = dict(env, LD_PRELOAD=preload)
    return subprocess.Popen([binary, *args], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def wait_exit(proc, timeout):
    """(exit code or None if it had to be killed after timeout s, standard output, standard error)."""
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, out, err
    return proc.returncode, out, err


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
        self.env = dict(os.environ, DISPLAY=self.display)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
