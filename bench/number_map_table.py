#!/usr/bin/env python3
"""Runs number_map_bench once and prints the NumberMap table of docs/performance.md:
NumberMap against JudyL / Judy1, CRoaring and std::map over 1,000,000 keys (insert,
lookups in ascending and random order, walk; words and bits), ns per key, the bytes of
each tree, then every target of the NumberMap work as a ratio of medians from that run.

    python3 bench/number_map_table.py [--repetitions 9] [--cores 0,1] [BINARY]

Every benchmark runs --repetitions times (default 9), all of them interleaved at random in
one run of the binary (build/bench/number_map_bench unless named), pinned to two CPUs; the
table gives each one's median. Walk ratios are taken net of the getter calls a NumberMap
walk makes beyond its peer's one call per key, each counted at the call floor measured in
the run. While it runs (about four minutes), the benchmark's own rows stream to standard
error as each benchmark finishes, with a line every 10 s between them; the table goes to
standard output.
"""
import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the modules beside it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_info import ROOT, commit, pick_cores, pin, progress  # noqa: E402


def run(binary, repetitions, cores=()):
    """One run of binary; returns its JSON context and {benchmark: (ns per key, bytes)}.
    The JSON goes to a file; the console output, which streams, to standard error."""
    with tempfile.NamedTemporaryFile("r", suffix=".json") as report_file:
        subprocess.run(
            [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
             f"--benchmark_out={report_file.name}", "--benchmark_out_format=json", "--benchmark_min_time=0.3"],
            check=True, stdout=sys.stderr, preexec_fn=pin(cores))
        report = json.load(report_file)
    medians = {}
    for b in report["benchmarks"]:
        # The medians; with one repetition the library makes no aggregates, so the runs.
        if b.get("aggregate_name") == "median" or (repetitions == 1 and b.get("run_type") == "iteration"):
            medians[b["run_name"]] = (1e9 / b["items_per_second"], b.get("bytes"))
    return report["context"], medians


def machine_line(context):
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB" for c in context.get("caches", [])
                       if c["type"] != "Instruction")
    return (f"{model or platform.processor()}, {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz "
            f"({caches}); {platform.system()} {platform.release()}; load average "
            f"{' '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at {context.get('date')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "bench", "number_map_bench"),
                        help="the benchmark to run (default build/bench/number_map_bench)")
    parser.add_argument("legacy_repetitions", nargs="?", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--repetitions", type=int, default=9, help="repetitions of every benchmark (default 9)")
    parser.add_argument("--cores", default="0,1",
                        help="CPUs to pin the run to, or 'none'; where one of them does not exist the first two "
                             "available are taken (default 0,1)")
    args = parser.parse_args()
    repetitions = args.legacy_repetitions or args.repetitions
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no {args.binary}: build first (cmake -S . -B build && cmake --build build -j8)")
    cores = pick_cores(args.cores)
    progress(f"running {args.binary}, every benchmark {repetitions} times, pinned to CPUs "
             f"{','.join(map(str, cores)) or 'none'}: about four minutes")
    context, m = run(args.binary, repetitions, cores)
    ns = lambda name: m[name][0]
    floor = ns("floor/Key getter/NumberMap")

    print(f"Machine: {machine_line(context)}.")
    command = " ".join(["python3 bench/number_map_table.py"] + sys.argv[1:])
    print(f"Run: `{command}` (commit {commit()}), {repetitions} repetitions, pinned to CPUs "
          f"{','.join(map(str, cores)) or 'none'}; call floor {floor:.2f} ns.\n")

    rows = [("words", shape, op) for shape in ("sequential", "clustered", "random") for op in ("insert", "lookup", "walk")]
    rows.insert(rows.index(("words", "random", "walk")) + 1, ("words", "random", "lookupRandom"))
    rows += [("bits", shape, op) for shape in ("sequential", "clustered") for op in ("insert", "walk")]
    operations = {"insert": "insert", "lookup": "lookups in ascending order", "lookupRandom": "lookups in random order",
                  "walk": "walk"}
    print("| keys | operation | NumberMap | JudyL / Judy1 | CRoaring | std::map | NumberMap bytes | Judy bytes |")
    print("|---|---|--:|--:|--:|--:|--:|--:|")
    for kind, shape, op in rows:
        base = f"{kind}/{shape}/{op}/"
        judy = base + ("JudyL" if kind == "words" else "Judy1")
        cell = lambda name: f"{ns(name):.1f}" if name in m else ""
        size = lambda name: f"{m[name][1]:,.0f}" if name in m and m[name][1] else ""
        print(f"| {kind}, {shape} | {operations[op]} | {cell(base + 'NumberMap')} | {cell(judy)} | "
              f"{cell(base + 'CRoaring')} | {cell(base + 'std::map')} | {size(base + 'NumberMap')} | {size(judy)} |")

    # Each target: what it compares, the ratio (larger is better for NumberMap), the bound.
    def nm(kind, shape, op, extra_calls=0):
        return ns(f"{kind}/{shape}/{op}/NumberMap") - extra_calls * floor

    targets = []
    for shape, bound in (("sequential", 2), ("clustered", 2), ("random", 1)):
        targets.append((f"words {shape} insert: JudyL / NumberMap", ns(f"words/{shape}/insert/JudyL") / nm("words", shape, "insert"), bound))
    for shape in ("sequential", "clustered", "random"):
        targets.append((f"words {shape} ascending lookups: JudyL / NumberMap", ns(f"words/{shape}/lookup/JudyL") / nm("words", shape, "lookup"), 1))
    for shape, bound in (("sequential", 2), ("clustered", 2), ("random", 0.5)):
        targets.append((f"words {shape} walk: JudyL / (NumberMap - 2 floors)", ns(f"words/{shape}/walk/JudyL") / nm("words", shape, "walk", 2), bound))
    for shape in ("sequential", "clustered"):
        targets.append((f"bits {shape} insert: Judy1 / NumberMap", ns(f"bits/{shape}/insert/Judy1") / nm("bits", shape, "insert"), 2))
        targets.append((f"bits {shape} insert: CRoaring / NumberMap", ns(f"bits/{shape}/insert/CRoaring") / nm("bits", shape, "insert"),
                        2 if shape == "clustered" else 1))
    for shape in ("sequential", "clustered"):
        for peer in ("Judy1", "CRoaring"):
            targets.append((f"bits {shape} walk: {peer} / (NumberMap - 1 floor)", ns(f"bits/{shape}/walk/{peer}") / nm("bits", shape, "walk", 1), 1))
    targets.append(("words random lookups in random order: std::map / NumberMap",
                    ns("words/random/lookupRandom/std::map") / nm("words", "random", "lookupRandom"), 3.5))

    print("\n| target | ratio | needed | met |")
    print("|---|--:|--:|---|")
    for name, ratio, bound in targets:
        verdict = "yes" if ratio >= bound else f"no: {100 * (bound - ratio) / bound:.0f}% short"
        print(f"| {name} | {ratio:.2f} | {bound:g} | {verdict} |")


if __name__ == "__main__":
    sys.exit(main())
