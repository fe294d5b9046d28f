"""What the 'path' statements (numeric.py) print, from the documented rules of numbers,
loops, arrays, casts and strings (docs/language.md): each integer type wraps at its own
width, an operation of two types is done in the wider (Int64 before UInt32 before
Integer), a value stored into a narrower integer keeps its low bits, a Double stored into
an integer is truncated toward zero (saturating at the Int64 limits, NaN 0), Doubles round
at every step as Python's floats do, `\\` truncates toward zero and Mod takes the sign of
the dividend, a For ends when its next step would leave its variable's range, and text is
found and compared ignoring the case of ASCII letters.

lines(model, st) gives the lines in order; the container reads of a 'cast' come from the
model's containers (model.Model), everything else from the statement alone.
"""

import math

from numeric import BOOL, I64, INT, U32, expr_type, fits, hi, lo, result_type, wrap


def ev(e, env, types):
    """The value of an expression over env (name -> value)."""
    if e[0] == 'v':
        return env[e[1]]
    if e[0] == 'c':
        return e[1]
    if e[0] == 'not':
        return not ev(e[1], env, types)
    op = e[1]
    a, b = ev(e[2], env, types), ev(e[3], env, types)
    ta, tb = expr_type(e[2], types), expr_type(e[3], types)
    if op in ('<', '>', '=', '<>', '<=', '>='):
        return {'<': a < b, '>': a > b, '=': a == b, '<>': a != b, '<=': a <= b, '>=': a >= b}[op]
    if 'Double' in (ta, tb):
        return double_op(op, float(a), float(b))
    rt = result_type(ta, tb)
    a, b = wrap(rt, a), wrap(rt, b)
    if op == '+':
        return wrap(rt, a + b)
    if op == '-':
        return wrap(rt, a - b)
    if op == '*':
        return wrap(rt, a * b)
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    if op == '\\':
        return wrap(rt, q)
    return wrap(rt, a - b * q)


def double_op(op, a, b):
    if op == '+':
        return a + b
    if op == '-':
        return a - b
    return a * b


def store(t, v):
    """v stored into a variable (or a result) of type t."""
    if t == BOOL:
        return v
    if isinstance(v, float):
        if math.isnan(v):
            return 0
        if v >= 2.0 ** 63:
            v = (1 << 63) - 1
        elif v < -2.0 ** 63:
            v = -(1 << 63)
        else:
            v = int(v)   # toward zero
    return wrap(t, v)


def text(v, t=None):
    if isinstance(v, bool):
        return 'True' if v else 'False'
    return str(v)


def lines(model, st):
    return SHAPES[st['shape']](model, st, st['tag'])


def word(model, st, tag):
    types = dict(st['params'])
    out = []
    for call in st['calls']:
        args = list(call['args'])
        if call.get('form') == 'cross':
            for j, c in enumerate(call['cross']):
                if c is not None:
                    args[j] = store(st['params'][j][1], c[1])
        env = {name: v for (name, _), v in zip(st['params'], args)}
        if st['early'] and ev(st['early'][0], env, types):
            v = ev(st['early'][1], env, types)
        else:
            v = ev(st['ret'], env, types)
        r = store(st['result'], v)
        if call.get('form') == 'twice':
            r = wrap(st['result'], r + r)
        if call.get('form') == 'if':
            out.append('%s %s' % (tag, 'yes' if r else 'no'))
        else:
            out.append('%s %s' % (tag, text(r)))
    other, a = st['other'], st['oa']
    if other == 'double':
        out.append('%s %d' % (tag, store(INT, float(a) * st['ov'])))
    elif other == 'string':
        out.append('%s %d' % (tag, wrap(INT, a + len(st['ov']))))
    elif other == 'object':
        o = model.pool[st['ov']]
        out.append('%s %d' % (tag, wrap(INT, -a) if o is None else wrap(INT, a + o.id)))
    elif other == 'optional':
        out.append('%s %d' % (tag, wrap(INT, a * 7)))
        out.append('%s %d' % (tag, wrap(INT, a * 3)))
    return out


NESTED_CALLS = 10000   # frames a program may nest; the next call raises StackOverflowException


def rec(model, st, tag):
    t = st['t']
    # the Sub of the statement, then R(depth) down to R(0)
    if st['form'] != 'fib' and 1 + st['depth'] + 1 > NESTED_CALLS:
        return ['%s calls nested deeper than %d' % (tag, NESTED_CALLS)]
    if st['form'] == 'acc':
        acc = st['start']
        for _ in range(max(0, st['depth'])):
            acc = wrap(t, wrap(t, acc * st['mul']) + st['add'])
        return ['%s %d' % (tag, acc)]
    if st['form'] == 'fib':
        a, b = 0, 1
        for _ in range(st['depth']):
            a, b = b, wrap(t, a + b)
        return ['%s %d' % (tag, a)]
    return ['%s %s' % (tag, text(st['depth'] % 2 == 0 if st['depth'] > 0 else True))]


def loop(model, st, tag):
    t = st['t']
    v, b = st['a'], st['b']
    up = st['how'] == 'to'
    step = st['step']
    mark = st['mark'] if fits(t, st['mark']) else None
    xs = xn = 0
    while (v <= b) if up else (v >= b):
        body = st['pass']
        if body == 'sum':
            xs = wrap(I64, xs + v)
        elif body == 'count':
            xn = wrap(INT, xn + 1)
        elif body == 'exit':
            if mark is None or v == mark:
                break
        elif body == 'continue2':
            if not (mark is None or v == mark):
                xs = wrap(I64, xs + v)
                xn = wrap(INT, xn + 1)
        nv = v + step if up else v - step
        if not (lo(t) <= nv <= hi(t)):
            break     # the next step would leave the type's range: v keeps its last value
        v = nv
    out = ['%s %d %d %d' % (tag, xs, xn, v) if st['outside'] else '%s %d %d' % (tag, xs, xn)]
    w = st['while']
    if w:
        x = w['start']
        while x < w['limit']:
            x += w['by']
        out.append('%s %d' % (tag, x))
    return out


def assign(model, st, tag):
    types = {'xi': INT, 'xj': I64, 'xu': U32, 'xd': 'Double'}
    env = dict(st['init'])
    env['xd'] = float(st['d'])
    for target, e in st['steps']:
        env[target] = store(types[target], ev(e, env, types))
    out = ['%s %d %d %d' % (tag, env['xi'], env['xj'], env['xu'])]
    if st['compares']:
        got = []
        for op, a, b in st['compares']:
            x = env[a]
            y = b[1] if b[0] == 'd' else ev(b, env, types)
            if a == 'xd' or b[0] == 'd' or (b[0] == 'v' and b[1] == 'xd'):
                x, y = float(x), float(y)   # an integer beside a Double is compared as a Double
            got.append(text(compare(op, x, y)))
        out.append('%s %s' % (tag, ' '.join(got)))
    return out


def compare(op, a, b):
    return {'<': a < b, '>': a > b, '=': a == b, '<>': a != b, '<=': a <= b, '>=': a >= b}[op]


def array(model, st, tag):
    t = st['t']
    zero = False if t == BOOL else 0
    if st['size'] < 0:
        a = []
    else:
        a = [(k % 2 == 0) if t == BOOL else k * st['mul'] for k in range(st['size'] + 1)]
    if st['redim'] is not None:
        n = st['redim'] + 1
        a = a[:n] + [zero] * (n - len(a))
    out = []
    for op in st['ops']:
        i = op['idx']
        if not 0 <= i < len(a):
            out.append('%s index %d is outside 0 to %d' % (tag, i, len(a) - 1))
            continue
        if op['write']:
            a[i] = op['v'] > 0 if t == BOOL else op['v']
        out.append('%s %s' % (tag, text(a[i])))
    out.append('%s %d' % (tag, len(a) - 1))
    return out


def cast(model, st, tag):
    from model import CLASS_NAMES, Entries, obj_text
    # each line as it comes: the release of a set the cast held comes after its line
    for c in st['casts']:
        made = None
        if c['c'] == 'om':
            key = model.pool[c['key']]
            e = model.c['om'].entries.get(key) if key is not None else None
            got = e[0] if e else None
        elif c['c'] == 'ks':
            got = made = model.intersect(c['a'], c['b'])
        else:
            keys = model.c[c['c']].sorted_keys()
            got = keys[c['n'] - 1] if 1 <= c['n'] <= len(keys) else None
        if got is None:
            model.emit('%s Nil' % tag)
            continue
        cls = CLASS_NAMES[got.family] if isinstance(got, Entries) else got.cls
        if c['target'] == 'Node' and not isinstance(got, Entries) or cls == c['target']:
            model.emit('%s %s' % (tag, obj_text(got)))
        else:
            model.emit('%s %s is not a %s' % (tag, cls, c['target']))
        if made is not None:
            model.destroy_set(made)   # its keys are held by the sets it was made of too
    return []


# ---- strings: ASCII letters fold, so a folded text has the places of the text itself

def fold(s):
    return ''.join(ch.lower() if 'A' <= ch <= 'Z' else ch for ch in s)


def find(s, f, start=0):
    return fold(s).find(fold(f), start)


def fields(s, sep):
    out, at = [], 0
    while True:
        i = find(s, sep, at)
        if i < 0:
            out.append(s[at:])
            return out
        out.append(s[at:i])
        at = i + len(sep)


def replace_all(s, f, w):
    return w.join(fields(s, f))


def text_op(op):
    f, s, fd = op['f'], op['s'], op['find']
    if f == 'chr':
        return chr(op['code'])
    if f == 'mid':
        return s[op['n']:op['n'] + 1]
    if f == 'left':
        return s[:min(op['n'], 2)]
    if f == 'right':
        n = min(op['n'], 2)
        return s[len(s) - n:] if n else ''
    fd_or_a = fd or 'a'
    if f == 'instr':
        return str(find(s, fd_or_a) + 1)
    if f == 'instr3':
        start = op['n']
        return str(find(s, fd_or_a, start) + 1) if start <= len(s) else '0'
    if f == 'replace':
        i = find(s, fd_or_a)
        return s if i < 0 else s[:i] + op['with'] + s[i + len(fd_or_a):]
    if f == 'replaceall':
        return replace_all(s, fd_or_a, op['with'])
    if f == 'nthfield':
        n = op['n'] + 1
        if s == '':
            return ''
        fs = [s] if fd == '' else fields(s, fd)
        return fs[n - 1] if n <= len(fs) else ''
    if f == 'countfields':
        if s == '':
            return '0'
        return str(1 if fd == '' else len(fields(s, fd)))
    if f == 'split':
        if s == '':
            return ''
        return '|'.join(list(s) if fd == '' else fields(s, fd))
    if f == 'strcomp':
        a, b = op['s'], op['other']
        if op['mode'] == 1:
            a, b = fold(a), fold(b)
        a, b = a.encode(), b.encode()
        return str((a > b) - (a < b))
    raise AssertionError(f)


def strings(model, st, tag):
    out = []
    acc = ''
    for _ in range(st['passes']):
        for op in st['ops']:
            c = text_op(op) + '+'
            acc += c
            out.append('%s [%s]' % (tag, c))
    out.append('%s [%s]' % (tag, acc))
    return out


SHAPES = {'word': word, 'rec': rec, 'loop': loop, 'assign': assign, 'array': array, 'cast': cast,
          'text': strings}
