#!/usr/bin/env python3
"""plugin-host against python3 and Lua 5.4: the table "plugin-host against python3 and Lua"
of docs/performance.md.

Each program in bench/plugin_host/ exists three times, NAME.rbs run by `plugin-host run`,
NAME.py run by python3 and NAME.lua run by Lua 5.4, each doing the same work with its own
language's objects (python's dict and set, Lua's tables where the .rbs uses the plugin's
containers). All three print a checksum line, which must be the same: a row whose outputs
differ, or whose program fails, is an error (exit status 1).

For each row the peers run --runs times, taking turns (which goes first rotates every
run), each pinned to the same two CPUs; the row gives the median wall time of each, the
ratios of plugin-host's median to each peer's, the largest peak resident memory of each
(/usr/bin/time's maximum RSS) and the row's target. Each process's start-up is inside its
time. The table streams to standard output a row at a time, in the layout of the doc;
progress goes to standard error as each program finishes.

The python3 peer is the distribution's own optimised build (/usr/bin/python3), not a
python3 that happens to be first on the PATH; the Lua peer is left out (its columns "-")
where lua5.4 is not installed (both come with `bash tools/setup.sh`).

Not a test: the machine may be shared, so only ratios within one run mean anything.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the modules beside it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_info import ROOT, commit, machine_line, pick_cores, pin, progress  # noqa: E402

PROGRAMS = os.path.join(ROOT, "bench", "plugin_host")
TIME = "/usr/bin/time"  # from the Debian package time (tools/setup.sh)

# Targets: every row at most as slow as python3; the CPU-bound rows within 2.0x of Lua;
# churn's peak memory at most 40 MB.
PYTHON_TARGET, LUA_TARGET, CHURN_MB = 1.0, 2.0, 40.0

# name, what the row does, whether it is CPU-bound (held against Lua too)
ROWS = [
    ("string_appends", "one string of 200,000 appends, `s = s + x`", False),
    ("string_numbers", "1,000 x 1,000 `s = s + Str(i) + \",\"`", False),
    ("fib", "fib(32), recursive Function", True),
    ("method_calls", "12,000,000 method calls, half overridden", True),
    ("quicksort", "hand-written quicksort of 500,000 Integers", True),
    ("double_loop", "Double loop, 10,000,000 passes", True),
    ("sparse_array_store", "1,000,000 `m.Value(i) = New Object` into a SparseArray", False),
    ("object_map_store", "1,000,000 `m.Value(New Object) = New Object` into an ObjectMap", False),
    ("number_map_words", "NumberMap of UInt32 words: 1,000,000 stores, 1,000,000 reads", False),
    ("set_intersection", "two SetOfObjects of 200,000 (100,000 shared), KeysAnd 20 times", False),
    ("churn", "1,000,000 objects churned through one SparseArray entry", False),
    ("graph_search", "20 breadth-first searches, SetOfObjects adjacency stepped by `Key(i)`", False),
    ("word_count", "word count of 5,000 lines built from 250,000 words, NumberMap counts", False),
    ("integer_loop", "plain integer loop, 30,000,000 passes of `s = s + i`", False),
]


def run_once(command, cores):
    """Runs command pinned to cores; returns (seconds, peak RSS in MB, stdout, stderr, status)."""
    # Peak memory comes from /usr/bin/time: a child forked from this interpreter starts
    # with its resident set, so its own getrusage would never read below python's size.
    # The outputs go to files, not pipes, so a child that writes much never blocks.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as figures:
        start = time.perf_counter()
        status = subprocess.call([TIME, "-f", "%M", "-o", figures.name] + command,
                                 stdout=out, stderr=err, preexec_fn=pin(cores))
        seconds = time.perf_counter() - start
        text = figures.read().split()
        peak_kb = int(text[-1]) if text and text[-1].isdigit() else 0
        out.seek(0)
        err.seek(0)
        return seconds, peak_kb / 1024.0, out.read().decode(), err.read().decode(), status


def version_of(command):
    """The first line a peer prints of its version ("Python 3.11.2", "Lua 5.4.4")."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    text = (done.stdout or done.stderr).strip().splitlines()
    return text[0].split("  ")[0] if text else "?"


def ratio_text(r):
    return f"{r:.2f}x" if r < 100 else f"{r:.0f}x"


def verdict(name, cpu_bound, to_python, to_lua, host_mb):
    """The target column and whether the row meets it, naming what falls short."""
    goal = [f"<= {PYTHON_TARGET:.1f}x python3"]
    short = []
    if to_python > PYTHON_TARGET:
        short.append(f"{ratio_text(to_python)} python3")
    if cpu_bound:
        goal.append(f"<= {LUA_TARGET:.1f}x Lua")
        if to_lua is not None and to_lua > LUA_TARGET:
            short.append(f"{ratio_text(to_lua)} Lua")
    if name == "churn":
        goal.append(f"<= {CHURN_MB:.0f} MB")
        if host_mb > CHURN_MB:
            short.append(f"{host_mb:.1f} MB")
    return ", ".join(goal), ("no: " + ", ".join(short)) if short else "yes"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="runs of each program per row, the median is taken (default 5)")
    parser.add_argument("--plugin-host", default=os.path.join(ROOT, "build", "tools", "plugin-host"),
                        help="the plugin-host to measure (default build/tools/plugin-host)")
    parser.add_argument("--python", default="/usr/bin/python3",
                        help="the python3 peer (default /usr/bin/python3, the distribution's optimised build)")
    parser.add_argument("--lua", default="lua5.4", help="the Lua 5.4 peer, left out if not found (default lua5.4)")
    parser.add_argument("--cores", default="0,1",
                        help="CPUs to pin every program to, or 'none'; where one of them does not exist "
                             "the first two available are taken (default 0,1)")
    parser.add_argument("--only", default="", help="comma-separated row names (see --list)")
    parser.add_argument("--list", action="store_true", help="list the rows and exit")
    parser.add_argument("--check", action="store_true", help="run plugin-host with --check (slower: not the figures of the doc)")
    args = parser.parse_args()

    if args.list:
        for name, what, _ in ROWS:
            print(f"{name:20} {what}")
        return 0
    wanted = [n for n in args.only.split(",") if n]
    unknown = [n for n in wanted if n not in {r[0] for r in ROWS}]
    if unknown:
        parser.error(f"unknown row {', '.join(unknown)} (see --list)")
    rows = [r for r in ROWS if not wanted or r[0] in wanted]
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not os.access(args.plugin_host, os.X_OK):
        sys.exit(f"no plugin-host at {args.plugin_host}: build first (bash tools/build.sh)")
    if not os.access(args.python, os.X_OK) and not shutil.which(args.python):
        sys.exit(f"no python3 at {args.python}: bash tools/setup.sh installs Debian's python3")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"no {TIME}: bash tools/setup.sh installs it (Debian's time)")
    lua = shutil.which(args.lua)
    if not lua:
        progress(f"{args.lua} not found: the Lua columns stay empty (bash tools/setup.sh installs lua5.4)")
    cores = pick_cores(args.cores)

    peers = [("plugin-host", lambda name: [args.plugin_host, "run"] + (["--check"] if args.check else [])
              + [os.path.join(PROGRAMS, name + ".rbs")]),
             ("python3", lambda name: [args.python, os.path.join(PROGRAMS, name + ".py")])]
    if lua:
        peers.append(("Lua", lambda name: [lua, os.path.join(PROGRAMS, name + ".lua")]))

    command = " ".join(["python3", "bench/plugin_host_vs_python.py"] + sys.argv[1:])
    print(f"Machine: {machine_line()}.")
    print(f"Run: `{command}` (commit {commit()}), every program pinned to CPUs "
          f"{','.join(map(str, cores)) or 'none (not pinned)'}; {version_of([args.plugin_host, '--version'])}, "
          f"{version_of([args.python, '--version'])} ({args.python}), "
          f"{version_of([lua, '-v']) + ' (' + lua + ')' if lua else 'no Lua'}; "
          + (f"medians of {args.runs} runs, the peers taking turns; peak MB is the largest of the runs.\n"
             if args.runs > 1 else "one run of each.\n"))
    print("| row | plugin-host s | python3 s | Lua s | / python3 | / Lua | plugin-host MB | python3 MB | Lua MB | target | met |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|---|---|", flush=True)

    failed = 0
    for number, (name, what, cpu_bound) in enumerate(rows, 1):
        times = {who: [] for who, _ in peers}
        peaks = {who: 0.0 for who, _ in peers}
        errors = []
        for run in range(args.runs):
            # Rotate who goes first, so no peer always meets a warm or a cold machine.
            order = peers[run % len(peers):] + peers[:run % len(peers)]
            outputs = {}
            for who, make in order:
                cmd = make(name)
                seconds, mb, out, err, status = run_once(cmd, cores)
                if status != 0:
                    errors.append(f"{who} exited {status}")
                    progress(f"{name}: {' '.join(cmd)} exited {status}\n{err.strip()}")
                outputs[who] = out
                times[who].append(seconds)
                peaks[who] = max(peaks[who], mb)
            if len(set(outputs.values())) > 1:
                errors.append("outputs differ")
                progress(f"{name}: outputs differ: " + ", ".join(f"{w} {o!r}" for w, o in outputs.items()))
            progress(f"[{number}/{len(rows)} {name}, run {run + 1}/{args.runs}] "
                     + ", ".join(f"{who} {times[who][-1]:.3f} s" for who, _ in peers))

        median = {who: statistics.median(t) for who, t in times.items()}
        host = median["plugin-host"]
        to_python = host / median["python3"] if median["python3"] > 0 else float("inf")
        to_lua = host / median["Lua"] if "Lua" in median and median["Lua"] > 0 else None
        goal, met = verdict(name, cpu_bound, to_python, to_lua, peaks["plugin-host"])
        if errors:
            failed += 1
            met = "error: " + "; ".join(sorted(set(errors)))
        cell = lambda who, f: f(who) if who in median else "-"  # noqa: E731
        print(f"| {what} | {host:.3f} | {median['python3']:.3f} | {cell('Lua', lambda w: f'{median[w]:.3f}')} "
              f"| {ratio_text(to_python)} | {ratio_text(to_lua) if to_lua is not None else '-'} "
              f"| {peaks['plugin-host']:.1f} | {peaks['python3']:.1f} | {cell('Lua', lambda w: f'{peaks[w]:.1f}')} "
              f"| {goal} | {met} |", flush=True)
    if failed:
        progress(f"{failed} row(s) failed: see the messages above")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
