#!/usr/bin/env python3
"""What a program's declarations cost plugin-host: a chain of N classes, each inheriting the
last with one property, one method of its own and one override, checked and run (one
instance of the deepest class). Prints, for each N, the median wall time and peak resident
memory over --runs runs, and both per class: a flat column means linear cost.

    python3 bench/declaration_chain.py [--runs 3] [--plugin-host build/tools/plugin-host]

Rows stream to standard output as each N is done; standard error has a line per run.

Not a test: the machine is shared, so compare the rows of one run with each other.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME = "/usr/bin/time"  # from the Debian package time (tools/setup.sh)


def chain(n):
    lines = ["Class C0", "  Dim p0 As Integer = 7", "  Function F() As Integer", "    Return 0",
             "  End Function", "End Class"]
    for i in range(1, n):
        lines += [f"Class C{i} Inherits C{i - 1}", f"  Dim p{i} As Integer", f"  Sub M{i}()", "  End Sub",
                  "  Function F() As Integer", f"    Return {i}", "  End Function", "End Class"]
    lines += [f"Dim c As New C{n - 1}", "Dim b As C0 = c", "Print c.p0, b.F()"]
    return "\n".join(lines) + "\n"


def measure(tool, path):
    out = subprocess.run([TIME, "-f", "%e %M", tool, "run", path], capture_output=True, text=True, check=True)
    seconds, kilobytes = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kilobytes)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="runs of each chain, the median is taken (default 3)")
    parser.add_argument("--plugin-host", default=os.path.join(ROOT, "build", "tools", "plugin-host"),
                        help="the plugin-host to measure (default build/tools/plugin-host)")
    args = parser.parse_args()
    print(f"{'classes':>8} {'seconds':>8} {'peak MB':>8} {'us/class':>9} {'KB/class':>9}", flush=True)
    with tempfile.TemporaryDirectory() as scratch:
        for n in (1000, 2000, 4000, 8000, 16000):
            path = os.path.join(scratch, f"chain{n}.rbs")
            with open(path, "w") as f:
                f.write(chain(n))
            runs = []
            for run in range(args.runs):
                runs.append(measure(args.plugin_host, path))
                print(f"  {n} classes, run {run + 1}/{args.runs}: {runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
            seconds = statistics.median(r[0] for r in runs)
            kilobytes = statistics.median(r[1] for r in runs)
            print(f"{n:>8} {seconds:>8.2f} {kilobytes / 1024:>8.1f} {seconds * 1e6 / n:>9.1f} {kilobytes / n:>9.2f}",
                  flush=True)


if __name__ == "__main__":
    main()
