#!/usr/bin/env python3
"""Older builds of the plugin beside this one, in one run: the A/B table of docs/performance.md.

    python3 bench/number_map_ab.py [--repetitions N] [--filter REGEX] [--cores 0,1] [BUILD ...]

Each BUILD is a commit (its plugin is built once from `git archive` into build/ab/COMMIT/,
release flags as the plain build) or the path of a libcontainers.so; this tree's plain build
(build/libcontainers.so, built first) always comes last, labelled "this". All of them are
loaded into one run of build/bench/number_map_ab_bench, every workload runs on each build
and on its peer N times (default 7), all repetitions interleaved at random, so that the
builds take turns under the same drift of the shared machine; the table gives each
median in ns per key and its ratio to the peer: the peer's time over NumberMap's (net of
the getter calls at each build's own call floor for walks, as number_map_table.py does),
so above 1 NumberMap is faster.

Progress goes to standard error: a line per build it makes (a commit's first build takes a
minute or two), then the benchmark's own rows as each finishes, with a line every 10 s
between them; the table goes to standard output.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the modules beside it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from number_map_table import machine_line  # noqa: E402  (the machine line of the NumberMap table)
from run_info import commit, pick_cores, pin, progress  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_commit(commit):
    """The plugin of commit, built once under build/ab/."""
    rev = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", commit], check=True, capture_output=True,
                         text=True).stdout.strip()
    folder = os.path.join(ROOT, "build", "ab", rev)
    plugin = os.path.join(folder, "build", "libcontainers.so")
    if not os.path.exists(plugin):
        progress(f"building the plugin of {rev} in {folder}")
        os.makedirs(folder, exist_ok=True)
        archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", folder], input=archive, check=True)
        subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "build"), "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       check=True, stdout=sys.stderr)
        subprocess.run(["cmake", "--build", os.path.join(folder, "build"), "--target", "containers", "-j4"], check=True,
                       stdout=sys.stderr)
    return rev, plugin


def plugins_of(builds):
    found = []
    for build in builds:
        if build.endswith(".so"):
            found.append((os.path.splitext(os.path.basename(build))[0], os.path.abspath(build)))
        else:
            found.append(build_commit(build))
    progress("building this tree's plugin and number_map_ab_bench")
    subprocess.run(["cmake", "--build", os.path.join(ROOT, "build"), "--target", "containers", "number_map_ab_bench",
                    "-j4"], check=True, stdout=sys.stderr)
    found.append(("this", os.path.join(ROOT, "build", "libcontainers.so")))
    return found


def run(plugins, repetitions, pattern, cores):
    """One run of number_map_ab_bench with every build loaded; the JSON goes to a file, the
    console output, which streams, to standard error."""
    report_file = tempfile.NamedTemporaryFile("r", suffix=".json")
    command = [os.path.join(ROOT, "build", "bench", "number_map_ab_bench")]
    command += [f"--plugin={label}={path}" for label, path in plugins]
    command += [f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
                f"--benchmark_out={report_file.name}", "--benchmark_out_format=json", "--benchmark_min_time=0.2"]
    if pattern:
        command.append(f"--benchmark_filter={pattern}|^floor/")
    progress(f"running number_map_ab_bench over {len(plugins)} builds, {repetitions} repetitions each, pinned to CPUs "
             f"{','.join(map(str, cores)) or 'none'}")
    with report_file:
        subprocess.run(command, check=True, stdout=sys.stderr, preexec_fn=pin(cores))
        report = json.load(report_file)
    # The medians; with one repetition the library makes no aggregates, so the runs.
    medians = {b["run_name"]: 1e9 / b["items_per_second"] for b in report["benchmarks"]
               if b.get("aggregate_name") == "median" or (repetitions == 1 and b.get("run_type") == "iteration")}
    return report["context"], medians


# Rows: workload, keys, size, the peer the ratio is taken against, getter calls beyond the
# peer's one call per key (taken off at the call floor).
ROWS = ([(w, k, n, "JudyL", 0) for w in ("hits", "misses") for n in ("100000", "1000000")
         for k in ("random", "sequential", "clustered")]
        + [("insert", k, "1000000", "JudyL", 0) for k in ("sequential", "clustered")]
        + [("ascending", k, "1000000", "JudyL", 0) for k in ("sequential", "clustered", "random")]
        + [("walk", k, "1000000", "JudyL", 2) for k in ("sequential", "clustered")]
        + [("bitinsert", k, "1000000", p, 0) for k in ("sequential", "clustered") for p in ("Judy1", "CRoaring")]
        + [("bitwalk", k, "1000000", p, 1) for k in ("sequential", "clustered") for p in ("Judy1", "CRoaring")])

NAMES = {"hits": "hits, random order", "misses": "misses, random order", "insert": "insert",
         "ascending": "lookups in ascending order", "walk": "walk", "bitinsert": "bits: insert", "bitwalk": "bits: walk"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="*", help="commits or libcontainers.so paths to set beside this tree")
    parser.add_argument("--repetitions", type=int, default=7, help="repetitions of every benchmark on every build (default 7)")
    parser.add_argument("--filter", default="", help="only the benchmarks this regular expression matches")
    parser.add_argument("--cores", default="0,1",
                        help="CPUs to pin the run to, or 'none'; where one of them does not exist the first two "
                             "available are taken (default 0,1)")
    args = parser.parse_args()
    plugins = plugins_of(args.builds)
    context, m = run(plugins, args.repetitions, args.filter, pick_cores(args.cores))
    labels = [label for label, _ in plugins]
    floors = {label: m.get(f"floor/-/-/{label}", 0.0) for label in labels}

    print(f"Machine: {machine_line(context)}.")
    given = " ".join(["python3 bench/number_map_ab.py"] + sys.argv[1:])
    print(f"Run: `{given}` (this tree at commit {commit()}), "
          f"{args.repetitions} repetitions; call floors " + ", ".join(f"{l} {floors[l]:.2f} ns" for l in labels) + ".\n")
    head = "| operation | keys | peer | peer ns | " + " | ".join(f"{l} ns | {l} ratio" for l in labels)
    if len(labels) > 1:
        head += f" | this / {labels[0]} |"
    print(head)
    print("|---|---|---|--:|" + "--:|--:|" * len(labels) + ("--:|" if len(labels) > 1 else ""))
    for workload, keys, size, peer, calls in ROWS:
        base = f"{workload}/{keys}/{size}/"
        if base + peer not in m:
            continue
        peer_ns = m[base + peer]
        cells, ratios = [], []
        for label in labels:
            ns = m.get(base + label)
            if ns is None:
                cells.append(" | ")
                ratios.append(None)
                continue
            ratio = peer_ns / (ns - calls * floors[label])
            ratios.append(ratio)
            cells.append(f"{ns:.1f} | {ratio:.2f}")
        row = f"| {NAMES[workload]} | {keys}, {int(size):,} | {peer}{' net' if calls else ''} | {peer_ns:.1f} | " + \
              " | ".join(cells)
        if len(labels) > 1:
            row += f" | {ratios[-1] / ratios[0]:.2f}" if ratios[0] and ratios[-1] else " | "
            row += " |"
        print(row)


if __name__ == "__main__":
    sys.exit(main())
