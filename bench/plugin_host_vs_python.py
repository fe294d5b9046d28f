#!/usr/bin/env python3
"""plugin-host against python3: each program in bench/plugin_host/ exists twice, NAME.rbs
run by `plugin-host run` and NAME.py run by python3, doing the same work (python with its
own objects, dict and set). Both must print the same line. Each pair runs alternately,
--runs times, in this one process; the table gives the median wall time of each, their
ratio, the peak resident memory of each (from /usr/bin/time) and the row's target.

    python3 bench/plugin_host_vs_python.py [--runs 5] [--plugin-host build/tools/plugin-host]
                                           [--only NAME,...] [--check]

Not a test: the machine is shared, so only the ratio within one run means anything.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAMS = os.path.join(HERE, "plugin_host")
TIME = "/usr/bin/time"  # from the Debian package time (tools/setup.sh)

# name, what the row does, target kind, target value
ROWS = [
    ("integer_loop", "plain integer loop, 30,000,000 passes of `s = s + i`", "ratio", 1.0),
    ("sparse_array_store", "1,000,000 `m.Value(i) = New Object` into a SparseArray", "ratio", 1.5),
    ("object_map_store", "1,000,000 `m.Value(New Object) = New Object` into an ObjectMap", "ratio", 1.5),
    ("number_map_words", "NumberMap of UInt32 words: 1,000,000 stores, 1,000,000 reads", "ratio", 1.5),
    ("set_intersection", "two SetOfObjects of 200,000 (100,000 shared), KeysAnd 20 times", "ratio", 1.5),
    ("churn", "1,000,000 objects churned through one SparseArray entry", "memory", 40.0),
]


def run_once(command):
    """Runs command; returns (seconds, peak RSS in MB, stdout, stderr, status)."""
    # Peak memory comes from /usr/bin/time: a child forked from this interpreter starts
    # with its resident set, so its own getrusage would never read below python's size.
    # The outputs go to files, not pipes, so a child that writes much never blocks.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as figures:
        start = time.perf_counter()
        status = subprocess.call([TIME, "-f", "%M", "-o", figures.name] + command,
                                 stdout=out, stderr=err)
        seconds = time.perf_counter() - start
        peak_kb = int(figures.read().split()[-1])
        out.seek(0)
        err.seek(0)
        return seconds, peak_kb / 1024.0, out.read().decode(), err.read().decode(), status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--plugin-host", default=os.path.join(ROOT, "build", "tools", "plugin-host"))
    parser.add_argument("--python", default=sys.executable or "python3")
    parser.add_argument("--only", default="", help="comma-separated row names")
    parser.add_argument("--check", action="store_true", help="run plugin-host with --check")
    args = parser.parse_args()

    rows = [r for r in ROWS if not args.only or r[0] in args.only.split(",")]
    if not os.access(args.plugin_host, os.X_OK):
        sys.exit(f"no plugin-host at {args.plugin_host}: build first (bash tools/build.sh)")

    results = {}
    failed = set()  # rows whose run failed or whose two outputs differ
    for name, _, _, _ in rows:
        rbs = os.path.join(PROGRAMS, name + ".rbs")
        py = os.path.join(PROGRAMS, name + ".py")
        host_cmd = [args.plugin_host, "run"] + (["--check"] if args.check else []) + [rbs]
        py_cmd = [args.python, py]
        host_times, host_mem, py_times, py_mem = [], [], [], []
        for run in range(args.runs):
            # Alternate which goes first, so neither always meets a warm or a cold machine.
            order = [("host", host_cmd), ("py", py_cmd)]
            if run % 2:
                order.reverse()
            outputs = {}
            for who, cmd in order:
                seconds, mb, out, err, status = run_once(cmd)
                if status != 0:
                    print(f"{name}: {' '.join(cmd)} exited {status}\n{err}", file=sys.stderr)
                    failed.add(name)
                outputs[who] = out
                (host_times if who == "host" else py_times).append(seconds)
                (host_mem if who == "host" else py_mem).append(mb)
            if outputs["host"] != outputs["py"]:
                print(f"{name}: outputs differ: plugin-host {outputs['host']!r}, "
                      f"python3 {outputs['py']!r}", file=sys.stderr)
                failed.add(name)
            print(f"  {name} run {run + 1}: plugin-host {host_times[-1]:.3f} s, "
                  f"python3 {py_times[-1]:.3f} s", file=sys.stderr)
        results[name] = (statistics.median(host_times), statistics.median(py_times),
                         max(host_mem), max(py_mem))

    print(f"Medians of {args.runs} alternating runs; peak RSS is the largest of the runs.\n")
    print("| Row | plugin-host s | python3 s | ratio | plugin-host peak MB | python3 peak MB | target | met |")
    print("|---|---:|---:|---:|---:|---:|---|---|")
    for name, what, kind, target in rows:
        host_s, py_s, host_mb, py_mb = results[name]
        ratio = host_s / py_s if py_s > 0 else float("inf")
        if kind == "ratio":
            goal = f"<= {target:.1f}x"
            met = ratio <= target
        else:
            goal = f"<= {target:.0f} MB"
            met = host_mb <= target
        verdict = "failed to run" if name in failed else ("met" if met else "missed")
        print(f"| {what} | {host_s:.3f} | {py_s:.3f} | {ratio:.2f}x | {host_mb:.1f} | {py_mb:.1f} "
              f"| {goal} | {verdict} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
