#!/usr/bin/python3
"""Runs the NumberMap and object-store benchmarks at 10^3 to 10^7 keys and draws how the
cost per key grows, one SVG per workload family, into docs/ (the plots of "How the cost
grows" in docs/performance.md).

    python3 bench/growth_plots.py [--bench build/bench] [--out build/growth] [--docs docs]
                                  [--sizes 1000,10000,...] [--plot-only | --keep] [--cores 0,1]

It first brings the two benchmarks of build/ up to date (cmake --build), so one command
redraws the plots from the current tree; every plot's title carries the commit measured
("+changes" when the tree differs from it), as does its footer with the machine.

Each size is one run of number_map_bench and one of object_stores_bench (`--keys N`), every
benchmark of the run repeated (5 times; 3 at 10^7 and above) with all repetitions of all
peers interleaved at random, so that the drift of a shared machine hits every peer alike;
a point is the median of its repetitions. The runs' JSON stays in --out: --plot-only draws
again from it without running anything, --keep runs only what it lacks. A run that fails
(a peer that does not fit the 32-bit address space, say) is reported and its points are
left out; the others are drawn. Progress goes to standard error, a line every 10 s while
a run lasts.

Each panel marks where the plugin's own tree (NumberMap's RAMUsed() after the insert, an
object store's heap per pair after its fill, times the keys) outgrows each data cache
level, whose sizes come from /sys/devices/system/cpu.

Needs matplotlib (Debian's python3-matplotlib: `bash tools/setup.sh plots`).
"""
import argparse
import json
import os
import platform
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the modules beside it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_info import ROOT, commit, pick_cores, pin, progress  # noqa: E402

matplotlib = plt = None  # loaded by load_matplotlib(), once the command line is read


def load_matplotlib():
    """Imports matplotlib before anything is run (so a missing one is said at once, not after
    an hour's sweep); --help needs none."""
    global matplotlib, plt
    try:
        import matplotlib
    except ImportError:
        # Debian's matplotlib is in the system Python; a python3 earlier on PATH may lack it.
        if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        sys.exit("growth_plots.py needs matplotlib: bash tools/setup.sh plots")
    matplotlib.use("agg")
    import matplotlib.pyplot
    import matplotlib.ticker
    plt = matplotlib.pyplot

SIZES = [10**3, 10**4, 10**5, 10**6, 10**7]
LARGE = 10**7          # from here on fewer repetitions
REPETITIONS, LARGE_REPETITIONS = 5, 3
STORE_ROWS = "/(Store|Lookup|Dispose|Walk)/"  # not Small (100,000 one-pair containers) nor the call rows
# Below 10^5 pairs an object store's store and dispose rows spend far longer settling the heap
# between iterations (malloc_trim, untimed) than in what they time: a shorter minimum time
# keeps the sweep short and still gives every repetition hundreds of iterations.
STORE_SHORT_BELOW, STORE_SHORT_TIME = 10**5, "0.1"
STORE_CLASSES = ["ObjectMap", "SparseArray", "ObjectNumbers", "SetOfObjects"]
# From here on each object store runs in a process of its own: 10^7 host objects of the
# substitute host take about 1.5 GB, and ObjectMap's keys and values together fill most of
# the 4 GB a 32-bit process has.
STORE_ALONE = 10**7

# ---- running -----------------------------------------------------------------------------


def run_one(binary, keys, repetitions, out, extra, cores):
    """Runs binary at keys into out (JSON); returns None, or the tail of what a failed run said.
    The JSON is written beside out and takes its name only once the run has succeeded, so an
    interrupted sweep leaves no partial file for --keep or --plot-only to take as whole.
    While it runs, a line on standard error every 10 s says so (one run at 10^7 takes minutes)."""
    partial = out + ".part"
    command = [binary, f"--keys={keys}", f"--benchmark_repetitions={repetitions}",
               "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
               f"--benchmark_out={partial}", "--benchmark_out_format=json"] + extra
    label = f"{os.path.basename(binary)} --keys={keys}" + (f" {extra[0]}" if extra and "filter=^" in extra[0] else "")
    started = time.time()
    finished = threading.Event()

    def heartbeat():
        while not finished.wait(10):
            progress(f"  {label}: running, {time.time() - started:.0f} s")
    threading.Thread(target=heartbeat, daemon=True).start()
    try:
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              preexec_fn=pin(cores))
    except OSError as e:
        progress(f"  {binary}: {e}")
        return str(e)
    finally:
        finished.set()
    took = time.time() - started
    progress(f"  {label}: {took:.0f} s" + ("" if done.returncode == 0 else f", failed ({done.returncode})"))
    if done.returncode == 0:
        os.replace(partial, out)
        return None
    if os.path.exists(partial):
        os.remove(partial)
    return (done.stderr.strip().splitlines() or ["exit code %d" % done.returncode])[-1]


def run_all(bench, out, sizes, keep, cores):
    os.makedirs(out, exist_ok=True)
    failures = {}
    started = time.time()
    measured = commit()  # the tree as the sweep starts: what its binaries were built from
    for keys in sizes:
        repetitions = LARGE_REPETITIONS if keys >= LARGE else REPETITIONS
        runs = [("number_map_bench", "", ["--benchmark_min_time=0.3"])]
        short = [f"--benchmark_min_time={STORE_SHORT_TIME}"] if keys < STORE_SHORT_BELOW else []
        if keys >= STORE_ALONE:
            runs += [("object_stores_bench", f"-{c}", [f"--benchmark_filter=^{c}{STORE_ROWS}"]) for c in STORE_CLASSES]
        else:
            runs += [("object_stores_bench", "", [f"--benchmark_filter={STORE_ROWS}"] + short)]
        for name, part, extra in runs:
            if keep and os.path.exists(os.path.join(out, f"{name}-{keys}{part}.json")):
                progress(f"  {name} --keys={keys}{part}: kept from an earlier run")
                continue
            failed = run_one(os.path.join(bench, name), keys, repetitions,
                             os.path.join(out, f"{name}-{keys}{part}.json"), extra, cores)
            if failed:
                failures[f"{name} --keys={keys} {' '.join(extra)}"] = failed
    meta = {"sizes": sizes, "failures": failures, "seconds": round(time.time() - started),
            "commit": measured}
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    progress(f"all runs: {meta['seconds']} s")
    return meta


# ---- reading -----------------------------------------------------------------------------


def load(out, meta):
    """{size: {benchmark: (ns per key, bytes or heap per pair)}}, the first run's context and
    the one-minute load average at the start of each run."""
    points, context, loads = {}, None, []
    for keys in meta["sizes"]:
        rows = {}
        files = [f"number_map_bench-{keys}.json", f"object_stores_bench-{keys}.json"]
        files += [f"object_stores_bench-{keys}-{c}.json" for c in STORE_CLASSES]
        for file in files:
            path = os.path.join(out, file)
            if not os.path.exists(path):
                continue
            with open(path) as f:
                report = json.load(f)
            context = context or report["context"]
            loads += report["context"].get("load_avg", [])[:1]
            for b in report["benchmarks"]:
                if b.get("aggregate_name") != "median":
                    continue
                if "items_per_second" in b:
                    rows[b["run_name"]] = (1e9 / b["items_per_second"], b.get("bytes"))
                elif "per_op" in b:
                    heap = b.get("heap_per_pair")
                    rows[b["run_name"]] = (b["per_op"] * 1e9, heap * keys if heap is not None else None)
        points[keys] = rows
    return points, context or {}, loads


def cache_sizes():
    """{level: bytes} of the data or unified caches of CPU 0."""
    sizes = {}
    root = "/sys/devices/system/cpu/cpu0/cache"
    try:
        for index in sorted(os.listdir(root)):
            if not index.startswith("index"):
                continue
            read = lambda what: open(os.path.join(root, index, what)).read().strip()
            level, kind, size = int(read("level")), read("type"), read("size")
            if kind in ("Data", "Unified"):
                scale = {"K": 1024, "M": 1024**2}.get(size[-1], 1)
                sizes[level] = int(size.rstrip("KM")) * scale
    except OSError:
        pass
    return sizes


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            return next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        return platform.processor()


def crossing(sizes_bytes, limit):
    """The key count at which the tree's bytes reach limit, interpolated in log-log between
    the measured sizes; None if it never does within them or already did at the first."""
    import math
    for (n0, b0), (n1, b1) in zip(sizes_bytes, sizes_bytes[1:]):
        if b0 < limit <= b1:
            t = (math.log(limit) - math.log(b0)) / (math.log(b1) - math.log(b0))
            return math.exp(math.log(n0) + t * (math.log(n1) - math.log(n0)))
    return None


# ---- the families --------------------------------------------------------------------------

# file, title, panels: (panel title, benchmark prefix, the tree's benchmark), peers: (label, suffix)
WORD_PEERS = [("NumberMap", "NumberMap"), ("JudyL", "JudyL"), ("std::map", "std::map")]
BIT_PEERS = [("NumberMap", "NumberMap"), ("Judy1", "Judy1"), ("CRoaring", "CRoaring")]
SHAPES = ["sequential", "clustered", "random"]


def word_family(op, title):
    return (f"growth-words-{op}", title,
            [(f"{s} keys", f"words/{s}/{op}/", f"words/{s}/insert/NumberMap") for s in SHAPES], WORD_PEERS)


def bit_family(op, title):
    return (f"growth-bits-{op}", title,
            [(f"{s} keys", f"bits/{s}/{op}/", f"bits/{s}/insert/NumberMap") for s in SHAPES[:2]], BIT_PEERS)


def store_family(op, title):
    return (f"growth-stores-{op.lower()}", title,
            [(c, f"{c}/{op}/", f"{c}/Store/lib") for c in STORE_CLASSES],
            [("the class", "lib"), ("std::map / std::set", "raw")])


FAMILIES = [
    word_family("insert", "NumberMap words: insert"),
    word_family("lookupRandom", "NumberMap words: lookups in random order (hits)"),
    word_family("lookup", "NumberMap words: lookups in ascending order"),
    word_family("walk", "NumberMap words: walk (MoveNext + Key + Value)"),
    bit_family("insert", "NumberMap bits: insert"),
    bit_family("walk", "NumberMap bits: walk (MoveNext + Key)"),
    store_family("Store", "Object stores: store (ascending keys)"),
    store_family("Lookup", "Object stores: lookups in random order"),
    store_family("Dispose", "Object stores: Dispose()"),
    store_family("Walk", "Object stores: walk (MoveNext + getters)"),
]
STYLE = {"NumberMap": ("C0", "o", 2.2), "the class": ("C0", "o", 2.2), "JudyL": ("C1", "s", 1.4),
         "Judy1": ("C1", "s", 1.4), "CRoaring": ("C2", "^", 1.4), "std::map": ("C3", "v", 1.4),
         "std::map / std::set": ("C3", "v", 1.4)}


def human(n):
    return f"{n / 2**20:.0f} MiB" if n >= 2**20 else f"{n / 2**10:.0f} KiB"


def plot(family, points, caches, footer, docs, form, stamp):
    name, title, panels, peers = family
    sizes = sorted(points)
    fig, axes = plt.subplots(1, len(panels), figsize=(3.6 * len(panels) + 0.6, 3.9), sharey=True, squeeze=False)
    drawn = False
    for ax, (panel, prefix, tree) in zip(axes[0], panels):
        for label, suffix in peers:
            xs = [n for n in sizes if prefix + suffix in points[n]]
            if not xs:
                continue
            color, marker, width = STYLE[label]
            label = panel if label == "the class" else label
            ax.plot(xs, [points[n][prefix + suffix][0] for n in xs], color=color, marker=marker,
                    linewidth=width, markersize=4, label=label)
            drawn = True
        tree_bytes = [(n, points[n][tree][1]) for n in sizes if tree in points[n] and points[n][tree][1]]
        for level, limit in sorted(caches.items()):
            at = crossing(tree_bytes, limit)
            if at is not None:
                ax.axvline(at, color="0.45", linestyle=":", linewidth=1)
                ax.annotate(f"tree > L{level} ({human(limit)})", (at, 0.97), xycoords=("data", "axes fraction"),
                            rotation=90, ha="right", va="top", fontsize=7, color="0.35")
        if tree_bytes:
            n, b = tree_bytes[-1]
            ax.text(0.02, 0.02, f"tree {b / n:.1f} B/key at {n:.0e}".replace("e+0", "e"), transform=ax.transAxes,
                    fontsize=7, color="0.35")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks(SIZES)
        ax.set_xlim(SIZES[0] / 1.6, SIZES[-1] * 1.6)
        ax.set_title(panel, fontsize=10)
        ax.set_xlabel("keys")
        ax.grid(True, which="major", linewidth=0.4, color="0.85")
        ax.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda y, _: f"{y:g}"))
        ax.yaxis.set_minor_formatter(matplotlib.ticker.FuncFormatter(
            lambda y, _: f"{y:g}" if f"{y:g}"[0] in "25" else ""))
        ax.tick_params(axis="y", which="minor", labelsize=7)
        if ax.get_lines():
            ax.legend(fontsize=7, loc="best")
    if not drawn:
        plt.close(fig)
        return None
    axes[0][0].set_ylabel("ns per key (median)")
    fig.suptitle(f"{title} (commit {stamp})", fontsize=11)
    fig.text(0.5, 0.005, footer, ha="center", va="bottom", fontsize=6.5, color="0.4")
    fig.tight_layout(rect=(0, 0.04, 1, 1))
    path = os.path.join(docs, f"{name}.{form}")
    fig.savefig(path, metadata={"Date": None, "Title": f"{title}, commit {stamp}"} if form == "svg" else None, dpi=110)
    plt.close(fig)
    return path


def print_table(points):
    """Every median, ns per key, a row per benchmark and a column per size."""
    sizes = sorted(points)
    names = sorted({b for n in sizes for b in points[n]})
    print("| benchmark | " + " | ".join(f"{n:.0e}".replace("e+0", "e") for n in sizes) + " |")
    print("|---|" + "--:|" * len(sizes))
    for b in names:
        print(f"| {b} | " + " | ".join(f"{points[n][b][0]:.1f}" if b in points[n] else "" for n in sizes) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "bench"),
                        help="where number_map_bench and object_stores_bench are (default build/bench, which is "
                             "brought up to date first: see --no-build)")
    parser.add_argument("--no-build", action="store_true", help="measure the binaries as they are, without building them")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "growth"), help="where the runs' JSON goes (default build/growth)")
    parser.add_argument("--docs", default=os.path.join(ROOT, "docs"), help="where the SVG files go (default docs)")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)), help="key counts, comma-separated")
    parser.add_argument("--plot-only", action="store_true", help="draw from the JSON of an earlier run")
    parser.add_argument("--keep", action="store_true",
                        help="run only what --out has no JSON for (to finish an interrupted sweep)")
    parser.add_argument("--format", default="svg", choices=("svg", "png"), help="png: to look at them quickly")
    parser.add_argument("--cores", default="0,1",
                        help="CPUs to pin each benchmark run to, or 'none'; where one of them does not exist the "
                             "first two available are taken (default 0,1)")
    args = parser.parse_args()
    load_matplotlib()

    plt.rcParams.update({"svg.hashsalt": "growth", "svg.fonttype": "none", "font.size": 8})
    if args.plot_only:
        if not os.path.exists(os.path.join(args.out, "meta.json")):
            sys.exit(f"no finished sweep in {args.out}: run without --plot-only first")
        with open(os.path.join(args.out, "meta.json")) as f:
            meta = json.load(f)
    else:
        if not args.no_build:
            build = os.path.dirname(os.path.abspath(args.bench))
            progress(f"building number_map_bench and object_stores_bench in {build}")
            if subprocess.call(["cmake", "--build", build, "-j8", "--target", "number_map_bench", "object_stores_bench"],
                               stdout=sys.stderr) != 0:
                return 1
        meta = run_all(args.bench, args.out, [int(s) for s in args.sizes.split(",")], args.keep,
                       pick_cores(args.cores))
    points, context, loads = load(args.out, meta)
    caches = cache_sizes() or {c["level"]: c["size"] for c in context.get("caches", [])
                               if c["type"] != "Instruction"}
    spread = f"{min(loads):.0f} to {max(loads):.0f}" if loads else "?"
    footer = (f"{cpu_model()}, " + ", ".join(f"L{l} {human(s)}" for l, s in sorted(caches.items()))
              + f"; commit {meta['commit']}, {context.get('date', '')[:10]}, load average {spread} at the runs' starts; "
              f"medians of {REPETITIONS} interleaved repetitions ({LARGE_REPETITIONS} at 1e7)")
    for family in FAMILIES:
        path = plot(family, points, caches, footer, args.docs, args.format, meta["commit"])
        progress(f"wrote {path}" if path else f"no points for {family[0]}")
    print_table(points)
    for run, said in meta["failures"].items():
        print(f"failed: {run}: {said}")
    return 1 if meta["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
