#!/usr/bin/env python3
"""program_fuzzer: random host programs run by plugin-host, each compared with a model of
the documented rules.

What it generates (generator.py): programs with classes whose destructors re-enter every
container family (ObjectMap, SparseArray, ObjectNumbers, SetOfObjects, NumberMap of every
key kind, value kind and key shift): they store, remove, read, count, step readers, make
new objects, drop references and Dispose, within a budget; readers stepped while their
containers change and after Dispose; KeysAnd; arrays, ByRef, Subs holding values in
locals, Try/Catch; and ends that leak on purpose, raise an uncaught exception or stop at
a division by zero or a bad index. Beside them, routines of numbers and text
(numeric.py): Functions of integer and Boolean words (recursive too) next to ones with a
Double, a String, an object or an Optional parameter, For loops at the edges of their
variable's range (To, DownTo, Step, Exit and Continue), arithmetic of mixed types
assigned to a routine's variables, elements of local arrays in and out of range, casts
of what containers hand out, and one-character texts appended to afterwards.

What it checks (model.py): each program's exact standard output, standard error (`--check`
findings, the uncaught error) and exit status; and that plugin-host never ends by a
signal or hangs. Object keys order by address, so the model takes the order of the pool
from the program's own first walk; where the rules leave an order of releases open it
tries each order; where they leave the outcome open it sets the program aside
("unspecified", counted).

    python3 fuzz/programs/program_fuzzer.py                    200 seeds from 1, quiet on success
    python3 fuzz/programs/program_fuzzer.py --seeds 5000 --start 1000 --jobs 8
    python3 fuzz/programs/program_fuzzer.py --seed 42 --show   one seed: program, expected, actual
    python3 fuzz/programs/program_fuzzer.py --valgrind 20      the first 20 seeds under memcheck
    python3 fuzz/programs/program_fuzzer.py --host build-sanitize/tools/plugin-host
    python3 fuzz/programs/program_fuzzer.py --known-faults     also programs of faults known
                                                               and not yet mended (see below)

A program whose run differs from the model is shrunk (statements removed while it still
differs) and written to build/program-fuzz/seed-N.rbs with .expected and .actual beside it;
the seed is printed, and --seed N replays it. Exit status 1 on any difference.

--known-faults lets in the patterns of faults already known in the tool, kept out of the
default mix until they are mended: Me lent to a read in a destructor, and a long chain of
the program's own objects whose destructors hold the next in a local.
"""

import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import generator  # noqa: E402
import model  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILE = 'prog.rbs'


def run_host(host, text, valgrind, timeout):
    """Runs the program; returns (status, stdout, stderr, trouble) where trouble names a
    signal, a hang or a memcheck report."""
    folder = tempfile.mkdtemp(prefix='program-fuzz-')
    try:
        with open(os.path.join(folder, FILE), 'w') as f:
            f.write(text)
        command = [os.path.abspath(host), "run", "--check", FILE]
        log = os.path.join(folder, 'valgrind.log')
        if valgrind:
            command = ['valgrind', '-q', '--error-exitcode=99', '--log-file=' + log,
                       '--soname-synonyms=somalloc=nouserintercepts', '--leak-check=full',
                       '--errors-for-leak-kinds=definite,indirect', '--keep-debuginfo=yes',
                       '--suppressions=' + os.path.join(ROOT, 'tools', 'valgrind.supp')] + command
        try:
            p = subprocess.run(command, cwd=folder, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, '', '', 'no end within %d s' % timeout
        out = p.stdout.decode('utf-8', 'replace')
        err = p.stderr.decode('utf-8', 'replace')
        trouble = None
        if p.returncode == 99 and valgrind:
            with open(log) as f:
                trouble = 'memcheck:\n' + f.read()
        elif p.returncode not in (0, 1):
            trouble = 'exit status %d' % p.returncode
        elif 'runtime error' in err or 'AddressSanitizer' in err:
            trouble = 'sanitizer report'
        return p.returncode, out, err, trouble
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def judge(prog, host, valgrind=False, timeout=20):
    """('ok' | 'unspecified' | 'differs' | 'trouble', details)."""
    text, meta = generator.render(prog)
    meta['file'] = FILE
    status, out, err, trouble = run_host(host, text, valgrind, timeout)
    result = {'text': text, 'status': status, 'out': out, 'err': err, 'trouble': trouble}
    if trouble:
        return 'trouble', result
    verdict, detail = model.check(prog, meta, out, err, status)
    result['detail'] = detail
    return verdict, result


# ---- shrinking

def statement_lists(prog):
    """Every list of statements in the program, to remove from."""
    lists = [prog.body] + [prog.classes[c] for c in sorted(prog.classes)]
    stack = list(prog.body)
    for c in prog.classes.values():
        stack.extend(c)
    while stack:
        st = stack.pop()
        for field in ('body', 'after'):
            if field in st:
                lists.append(st[field])
                stack.extend(st[field])
    return lists


def shrink(prog, still_fails, budget=600):
    """Removes statements (halves, then single ones) and simplifies the program while it
    still fails; returns the smallest failing program found."""
    tries = [0]

    def attempt(candidate):
        tries[0] += 1
        return tries[0] <= budget and still_fails(candidate)

    changed = True
    while changed and tries[0] < budget:
        changed = False
        for simpler in ('ending', 'budget', 'maps'):
            cand = prog.copy()
            if simpler == 'ending' and cand.ending != 'clean':
                cand.ending = 'clean'
            elif simpler == 'budget' and cand.budget > 0:
                cand.budget = 0
            elif simpler == 'maps' and cand.numbermaps:
                # the last NumberMap, if nothing names it
                name = 'nm%d' % (len(cand.numbermaps) - 1)
                if name in repr(cand.body) or name in repr(cand.classes):
                    continue
                cand.numbermaps.pop()
            else:
                continue
            if attempt(cand):
                prog, changed = cand, True
        li = 0
        while li < len(statement_lists(prog)):
            chunk = max(1, len(statement_lists(prog)[li]) // 2)
            while chunk >= 1 and li < len(statement_lists(prog)):
                i = 0
                while li < len(statement_lists(prog)) and i < len(statement_lists(prog)[li]):
                    cand = prog.copy()
                    del statement_lists(cand)[li][i:i + chunk]
                    if attempt(cand):
                        prog, changed = cand, True
                    else:
                        i += chunk
                chunk //= 2
            li += 1
    return prog


# ---- the driver

def describe(seed, verdict, result, prog):
    lines = ['seed %d: %s' % (seed, verdict)]
    if result.get('trouble'):
        lines.append('  ' + result['trouble'].replace('\n', '\n  '))
    detail = result.get('detail')
    if isinstance(detail, dict):
        if detail.get('at') is not None:
            at = detail['at']
            actual = result['out'].splitlines()
            lines.append('  output line %d: expected %r, actual %r' % (
                at + 1, detail['expected'][at] if at < len(detail['expected']) else '(the end)',
                actual[at] if at < len(actual) else '(the end)'))
        else:
            lines.append('  expected status %s, stderr %r' % (detail['want_status'], detail['want_err']))
            lines.append('  actual status %s, stderr %r' % (result['status'], result['err'].splitlines()))
    return '\n'.join(lines)


def save(folder, seed, result, prog):
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, 'seed-%d' % seed)
    with open(base + '.rbs', 'w') as f:
        f.write(result['text'])
    with open(base + '.actual', 'w') as f:
        f.write(result['out'])
        f.write('--- stderr, status %s\n' % result['status'])
        f.write(result['err'])
    detail = result.get('detail')
    with open(base + '.expected', 'w') as f:
        if isinstance(detail, dict):
            f.write('\n'.join(detail['expected']) + '\n')
            if detail.get('want_status') is not None:
                f.write('--- stderr, status %s\n' % detail['want_status'])
                f.write('\n'.join(detail['want_err']) + '\n')
    return base + '.rbs'


def one_seed(args, seed, valgrind):
    prog = generator.generate(seed, known_faults=args.known_faults)
    if valgrind and prog.ending == 'leak':
        prog.ending = 'clean'  # memcheck rightly finds the leaked map's memory lost
    verdict, result = judge(prog, args.host, valgrind, args.timeout)
    return seed, prog, verdict, result


def main():
    ap = argparse.ArgumentParser(description=' '.join(__doc__.split('\n\n')[0].split()))
    ap.add_argument('--seeds', type=int, default=200)
    ap.add_argument('--start', type=int, default=1)
    ap.add_argument('--seed', type=int, help='one seed, with --show to print it')
    ap.add_argument('--show', action='store_true')
    ap.add_argument('--host', default=os.path.join(ROOT, 'build', 'tools', 'plugin-host'))
    ap.add_argument('--valgrind', type=int, default=0, metavar='N',
                    help='run the first N seeds under valgrind memcheck')
    ap.add_argument('--known-faults', action='store_true')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
    ap.add_argument('--timeout', type=int, default=30)
    ap.add_argument('--out', default=os.path.join(ROOT, 'build', 'program-fuzz'))
    ap.add_argument('--no-shrink', action='store_true')
    ap.add_argument('--stats', action='store_true', help='print the counts of every verdict')
    args = ap.parse_args()
    if not os.path.exists(args.host):
        print('program_fuzzer: no plugin-host at %s (build it first)' % args.host, file=sys.stderr)
        return 2

    if args.seed is not None:
        seeds = [args.seed]
    else:
        seeds = list(range(args.start, args.start + args.seeds))
    counts = {}
    reached = collections.Counter()
    left_open = collections.Counter()
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(one_seed, args, s, i < args.valgrind) for i, s in enumerate(seeds)]
        for fut in futures:
            seed, prog, verdict, result = fut.result()
            counts[verdict] = counts.get(verdict, 0) + 1
            if verdict == 'ok':
                reached.update(result['detail'])
            elif verdict == 'unspecified':
                left_open[result['detail']] += 1
            if args.show:
                print(result['text'])
                print('--- actual (status %s)' % result['status'])
                print(result['out'] + result['err'])
                detail = result.get('detail')
                if isinstance(detail, dict) and 'expected' in detail:
                    print('--- expected')
                    print('\n'.join(detail['expected']))
                print('--- verdict: %s %s' % (verdict, '' if isinstance(detail, dict) else detail or ''))
            if verdict in ('ok', 'unspecified'):
                continue
            failures += 1
            print(describe(seed, verdict, result, prog))
            if not args.no_shrink:
                valgrind = seeds.index(seed) < args.valgrind

                def still_fails(cand):
                    v, _ = judge(cand, args.host, valgrind, args.timeout)
                    return v == verdict
                prog = shrink(prog, still_fails)
                verdict, result = judge(prog, args.host, valgrind, args.timeout)
                print('  shrunk: ' + describe(seed, verdict, result, prog).replace('\n', '\n  '))
            print('  program: %s' % save(args.out, seed, result, prog))
    if args.stats:
        print('what the programs that agreed reached (times, over all of them):')
        for what, n in sorted(reached.items()):
            print('  %8d  %s' % (n, what))
        print('set aside, the rules leaving the outcome open:')
        for what, n in left_open.most_common():
            print('  %8d  %s' % (n, what))
    if args.stats or failures:
        print('program_fuzzer: %d seeds from %d: %s' % (
            len(seeds), seeds[0], ', '.join('%s %d' % kv for kv in sorted(counts.items()))))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
