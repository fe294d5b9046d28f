#!/usr/bin/env python3
"""Where a plugin-host program's instructions go: reads callgrind output files and splits
each one's instructions (Ir, exclusive) between the interpreter, the substitute host, the
plugin, the failure-injecting allocator, the C library's memory and string routines, the
C++ runtime and the kernel's side, by the source file each instruction came from (inlined
code counts for the file it was written in), then lists the top functions.

    valgrind --tool=callgrind --callgrind-out-file=big.out build/tools/plugin-host run big.rbs
    valgrind --tool=callgrind --callgrind-out-file=small.out build/tools/plugin-host run small.rbs
    python3 bench/callgrind_shares.py big.out --minus small.out --per 50000

With --minus, the second profile (the same program with fewer passes) is taken away
function by function, so start-up, the check and the final Print drop out; --per N divides
what is left by the passes the two programs differ by, giving instructions per pass (per
statement of the loop, per call).
"""
import argparse
import collections
import re
import sys

# Source folders of this tree and what they belong to; anything else is named by its file.
PARTS = [
    ("tests/support/failing_malloc", "failing allocator"),
    ("interpreter/", "interpreter"),
    ("host/", "host"),
    ("tools/", "plugin-host tool"),
    ("bridge/", "plugin"), ("maps/", "plugin"), ("sets/", "plugin"), ("numbermap/", "plugin"),
    ("/include/c++/", "C++ library templates, inlined"),
]
NAME_RE = re.compile(r"^\((\d+)\)(?: (.*))?$")


def part_of(file, function, obj):
    if function.startswith("host::pluginAllocation"):
        return "failing allocator"  # the host's code-range test, asked only by that allocator
    for prefix, part in PARTS:
        if prefix in file:
            return part
    if "libcontainers" in obj or "substitute-host" in obj:
        return "plugin"
    if re.search(r"mem(cpy|move|set|cmp)|str(len|cmp|chr)|__memcpy|__memmove", function):
        return "libc memory/string routines"
    if re.search(r"malloc|free|realloc|calloc|_int_|tcache|arena|sbrk|mmap|munmap", function) or "malloc" in file:
        return "libc malloc"
    if "libstdc++" in obj or function.startswith(("operator new", "operator delete", "std::")):
        return "C++ runtime"
    if "libc" in obj or "ld-linux" in obj:
        return "libc other"
    return "other"


def read(path):
    """Exclusive Ir per (object, file, function) and the calls made to each function."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    cost = collections.Counter()
    calls = collections.Counter()
    ob = fl = fi = fn = target = target_ob = ""
    after_calls = False
    events = None

    def name(kind, text):
        m = NAME_RE.match(text)
        if m and m.group(2) is not None:
            # The host loads the plugin from a temporary copy whose name changes every run.
            names[kind][m.group(1)] = re.sub(r"substitute-host-\w+\.so", "substitute-host.so", m.group(2))
        return names[kind].get(m.group(1), text) if m else text

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                fields = line.split()
                if after_calls:
                    after_calls = False  # the inclusive cost of the call just named
                    continue
                if len(fields) > 1:
                    cost[(ob, fi or fl, fn)] += int(fields[1])
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = name("ob", value)
            elif key == "fl":
                fl = name("fl", value)
                fi = ""
            elif key in ("fi", "fe"):
                fi = name("fl", value)
            elif key == "fn":
                fn = name("fn", value)
                fi = ""
            elif key == "cob":
                target_ob = name("ob", value)
            elif key in ("cfi", "cfl"):
                name("fl", value)
            elif key == "cfn":
                target = name("fn", value)
            elif key == "calls":
                # A call names its callee's object only when it differs from the caller's.
                calls[(target_ob or ob, target)] += int(value.split()[0])
                target_ob = ""
                after_calls = True
            elif key == "events":
                events = value.split()
    if events and events[0] != "Ir":
        sys.exit(f"{path}: first event is {events[0]}, not Ir")
    return cost, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("profile", help="callgrind output file")
    parser.add_argument("--minus", help="a profile of the same program with fewer passes, taken away")
    parser.add_argument("--per", type=float, default=1.0, help="divide by this many passes (default 1)")
    parser.add_argument("--top", type=int, default=15, help="functions listed (default 15)")
    args = parser.parse_args()

    cost, calls = read(args.profile)
    if args.minus:
        less, less_calls = read(args.minus)
        cost.subtract(less)
        calls.subtract(less_calls)
    total = sum(cost.values())
    parts = collections.Counter()
    functions = collections.Counter()
    for (ob, fl, fn), ir in cost.items():
        parts[part_of(fl, fn, ob)] += ir
        functions[(fn, ob, part_of(fl, fn, ob))] += ir
    print(f"{total / args.per:,.0f} instructions per pass ({total:,} in all)")
    for part, ir in parts.most_common():
        if ir:
            print(f"  {100.0 * ir / total:5.1f} %  {ir / args.per:10,.1f}  {part}")
    print(f"top functions (exclusive), instructions per pass, calls per pass:")
    for (fn, ob, part), ir in functions.most_common(args.top):
        print(f"  {100.0 * ir / total:5.1f} %  {ir / args.per:10,.1f}  {calls[(ob, fn)] / args.per:8.2f}  {fn[:110]}  [{part}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
