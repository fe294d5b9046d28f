#!/usr/bin/env python3
"""Runs number_map_bench once and prints the NumberMap table of docs/performance.md.

    python3 bench/number_map_table.py build/bench/number_map_bench [repetitions]

Every benchmark runs `repetitions` times (default 9), all of them interleaved at random
in one run of the binary; the table gives each one's median in ns per key, then every
target of the NumberMap work as a ratio of medians from that same run. Walk ratios are
taken net of the getter calls a NumberMap walk makes beyond its peer's one call per key,
each counted at the call floor measured in the run.
"""
import json
import os
import platform
import subprocess
import sys


def run(binary, repetitions):
    out = subprocess.run(
        [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json", "--benchmark_min_time=0.3"],
        check=True, capture_output=True, text=True).stdout
    report = json.loads(out)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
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
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/number_map_bench"
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    context, m = run(binary, repetitions)
    ns = lambda name: m[name][0]
    floor = ns("floor/Key getter/NumberMap")

    print(f"Machine: {machine_line(context)}.")
    print(f"Run: `python3 bench/number_map_table.py {binary} {repetitions}` "
          f"(commit {os.popen('git rev-parse --short HEAD 2>/dev/null').read().strip() or '?'}); "
          f"call floor {floor:.2f} ns.\n")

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
    main()
