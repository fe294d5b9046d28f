#!/usr/bin/env python3
"""Checks of the program fuzzer itself, so that a model that accepts anything, or a shrinker
that keeps nothing, cannot pass for one that works:

  - runs that agree with the model, each altered in one way a fault would alter it (a line
    missing, a line more, a line changed, another exit status, a finding on standard
    error), must all be refused;
  - the shrinker, given a failure that needs one particular statement, keeps that one
    statement and nothing else of the body or the destructors.

    python3 fuzz/programs/self_test.py build/tools/plugin-host
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import generator  # noqa: E402
import model  # noqa: E402
import program_fuzzer  # noqa: E402


def exact_lines(prog, meta, out):
    """The lines the model's first order predicts exactly (not the reads the rules leave
    open, which it takes with any text after their tag)."""
    m = model.Model(prog, out.splitlines(), model.Chooser([]), meta)
    try:
        m.run()
    except Exception:
        pass
    return {i for i, line in enumerate(m.out) if not line.endswith(' *')}


def altered(out, status, err, exact):
    lines = out.splitlines()
    yield 'the last line missing', '\n'.join(lines[:-1]) + '\n', status, err
    yield 'a line more', out + 'one more\n', status, err
    yield 'the last line changed', '\n'.join(lines[:-1] + [lines[-1] + 'x']) + '\n', status, err
    yield 'another exit status', out, 1 - status, err
    yield 'a finding more', out, status, err + 'prog.rbs: check: Node#1 is still alive, with 1 reference\n'
    middle = [i for i, line in enumerate(lines) if line.startswith('s') and i in exact]
    if middle:
        i = middle[len(middle) // 2]
        changed = lines[:i] + [lines[i] + '0'] + lines[i + 1:]
        yield 'a line of the body changed', '\n'.join(changed) + '\n', status, err


def main():
    host = sys.argv[1]
    failures = 0
    compared = 0
    for seed in range(1, 41):
        prog = generator.generate(seed)
        text, meta = generator.render(prog)
        meta['file'] = program_fuzzer.FILE
        status, out, err, trouble = program_fuzzer.run_host(host, text, False, 120)
        if trouble or model.check(prog, meta, out, err, status)[0] != 'ok':
            continue  # the fuzzer's own run reports these
        compared += 1
        for how, o, s, e in altered(out, status, err, exact_lines(prog, meta, out)):
            verdict, _ = model.check(prog, meta, o, e, s, max_runs=40)
            if verdict != 'differs':
                print('seed %d: the model took a run with %s (%s)' % (seed, how, verdict))
                failures += 1
    if compared < 30:
        print('only %d of 40 seeds agreed with the model to begin with' % compared)
        failures += 1

    # The shrinker: a failure that needs the program's first Dispose of sa, and only it.
    prog = generator.generate(7, size=40)
    prog.body.insert(len(prog.body) // 2, {'k': 'dispose', 'c': 'sa', 'marked': True})

    def needs_mark(candidate):
        return any(st.get('marked') for st in candidate.body)
    small = program_fuzzer.shrink(prog, needs_mark)
    dtor_statements = sum(len(v) for v in small.classes.values())
    if len(small.body) != 1 or not small.body[0].get('marked') or dtor_statements != 0:
        print('the shrinker kept %d statements of the body and %d of the destructors' % (
            len(small.body), dtor_statements))
        failures += 1
    if failures:
        print('program fuzzer self-test: %d failure(s)' % failures)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
