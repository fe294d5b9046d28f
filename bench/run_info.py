"""What every bench script says about the run it made: the commit it measured, the machine it
ran on, and the CPUs it was pinned to. The scripts print these beside their tables, so a
table pasted into docs/performance.md names its build and machine, and the growth plots
carry their commit.

A shared machine drifts, so the scripts compare peers within one run; these lines let a
reader judge how much to trust the figures (the load average above all).
"""
import os
import platform
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def commit(root=ROOT):
    """The short hash of the checked-out commit, with "+changes" when tracked files other than
    the documentation differ from it (a figure measured on uncommitted code should not pass
    for the commit's; an edit of docs/ changes nothing measured)."""
    try:
        rev = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], check=True,
                             capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "?"
    dirty = subprocess.run(["git", "-C", root, "diff", "--quiet", "HEAD", "--", ".", ":!docs"],
                           capture_output=True).returncode != 0
    return rev + ("+changes" if dirty else "")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            return next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        return platform.processor() or "unknown CPU"


def machine_line():
    """One line: processor, CPU count, kernel, load average and time of the run."""
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"{cpu_model()}, {os.cpu_count()} CPUs; {platform.system()} {platform.release()}; "
            f"load average {load} at {time.strftime('%Y-%m-%dT%H:%M:%S%z')}")


def pick_cores(wanted):
    """The CPUs to pin to: `wanted` ("0,1", "none") where every one of them is available
    to this process, otherwise the first two it may run on, so a command written for one
    machine still pins to two cores on another. Returns a sorted list, empty for none."""
    if wanted == "none":
        return []
    allowed = sorted(os.sched_getaffinity(0))
    try:
        cores = sorted({int(c) for c in wanted.split(",") if c.strip()})
    except ValueError:
        raise SystemExit(f"--cores: expected CPU numbers like 0,1 or 'none', got {wanted!r}")
    if cores and all(c in allowed for c in cores):
        return cores
    return allowed[:2]


def pin(cores):
    """A preexec_fn for subprocess that pins the child to cores (nothing for none)."""
    if not cores:
        return None
    return lambda: os.sched_setaffinity(0, cores)


def progress(message):
    """A progress line on standard error, flushed at once, so a long run is never silent and
    its table on standard output stays clean for pasting."""
    print(message, file=sys.stderr, flush=True)
