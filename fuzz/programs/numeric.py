"""The 'path' statements of generator.py: small routines of numbers, loops, local arrays,
casts of what a container hands out and string built-ins, as data and as text.

Each one is a Sub of its own (`Q<tag>`), called where the statement stands (in the body or
in a destructor), whose lines all begin with the statement's tag. They hold no object
beyond the call but the ones a cast reads out of a container (held there too) and the set
a KeysAnd makes for a cast, whose keys its sets hold too, so no destructor runs inside
them, and model.py works out their lines with numeric_model.py. A program may also end
with an uncaught division by zero or bad index (gen_fault, render_fault). The shapes are those the
interpreter runs by shorter roads when it can, each beside its neighbour that cannot:
  - 'word': a Function of Integer, Int64, UInt32 and Boolean parameters and result, every
    argument given, an If of one condition before its Return; beside it Functions with a
    Double, a String, an object or an Optional parameter, which take the general call;
  - 'rec': recursion of such Functions, wrapping at 32 bits in Integer and UInt32 and not
    in Int64, and a Boolean result;
  - 'loop': For over a variable of each integer type at the edges of its range, To,
    DownTo, Step, a negative Step, bounds in variables, bodies of one statement (Exit and
    Continue among them), the variable read after the loop; a While of one statement;
  - 'assign': a routine's variable assigned arithmetic of variables and constants of
    mixed types, Doubles truncated into integers;
  - 'array': elements of a local array read and written with a variable index, in and out
    of range (OutOfBoundsException caught, its message printed);
  - 'cast': a cast of a container's result (`Node(so.Key(n))`, `D1(om.Value(k))`) that
    succeeds, fails with IllegalCastException (caught) or passes Nil;
  - 'text': Chr, Mid, Left and Right of one character appended to afterwards, and the
    built-ins that find text ignoring case.
Expressions are trees: ('v', name), ('c', value), ('op', op, left, right).
"""

INT = 'Integer'
I64 = 'Int64'
U32 = 'UInt32'
BOOL = 'Boolean'
BITS = {INT: 32, I64: 64, U32: 32}
SIGNED = {INT: True, I64: True, U32: False}


def wrap(t, v):
    bits = BITS[t]
    v &= (1 << bits) - 1
    if SIGNED[t] and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def lo(t):
    return -(1 << (BITS[t] - 1)) if SIGNED[t] else 0


def hi(t):
    return (1 << (BITS[t] - 1)) - 1 if SIGNED[t] else (1 << BITS[t]) - 1


def literal_type(v):
    """An integer literal is Integer when it fits 32 bits signed, else UInt32, else Int64
    (a negative one is the literal of its magnitude negated)."""
    if -(1 << 31) <= v < (1 << 31):
        return INT
    if 0 <= v < (1 << 32):
        return U32
    return I64


def literal(v):
    """The text of the integer v with the type literal_type(v) says. The minus of a
    negative literal negates the literal of its magnitude, in that literal's type: the
    Integer minimum and the negatives whose magnitude is a UInt32 literal are written as
    arithmetic of their own type."""
    if v == -(1 << 31):
        return '(-2147483647 - 1)'
    if -(1 << 32) < v < -(1 << 31):
        return '(-4294967296 + %d)' % (v + (1 << 32))
    return str(v)


def result_type(a, b):
    if I64 in (a, b):
        return I64
    if U32 in (a, b):
        return U32
    return INT


def render_expr(e):
    if e[0] == 'v':
        return e[1]
    if e[0] == 'c':
        return literal(e[1])
    if e[0] == 'not':
        return 'Not (%s)' % render_expr(e[1])
    return '(%s %s %s)' % (render_expr(e[2]), e[1], render_expr(e[3]))


def edge_value(rng, t):
    """A value of type t, often at or near one of its ends."""
    r = rng.random()
    if r < 0.35:
        return rng.choice([lo(t), lo(t) + 1, hi(t), hi(t) - 1])
    if r < 0.5:
        return rng.choice([0, 1, 2, 3, 5] + ([-1, -2, -7] if SIGNED[t] else []))
    if r < 0.7 and t != INT:
        return rng.choice([2147483647, 2147483648, 4294967295, 4294967296, 65536,
                           9007199254740993])  # past Integer; past a Double's 53 bits
    return rng.randint(lo(t) if rng.random() < 0.3 else -1000 if SIGNED[t] else 0,
                       1000 if rng.random() < 0.7 else hi(t))


def fits(t, v):
    return lo(t) <= v <= hi(t)


class Numbers:
    """Picks the operands of the 'path' statements (rng from generator.Generator)."""

    def __init__(self, rng):
        self.rng = rng

    def const(self, want=None):
        rng = self.rng
        while True:
            v = edge_value(rng, want or rng.choice([INT, INT, I64, U32]))
            return ('c', v)

    def int_expr(self, names, depth=0):
        """An integer expression over the variables `names` (name -> type); no division."""
        rng = self.rng
        if depth >= 2 or rng.random() < 0.35:
            if names and rng.random() < 0.75:
                return ('v', rng.choice(sorted(names)))
            return self.const()
        return ('op', rng.choice(['+', '-', '*', '+']), self.int_expr(names, depth + 1),
                self.int_expr(names, depth + 1))

    def division(self, names, types):
        """a \\ b or a Mod b of two operands of one type, or of which one is an Int64 (the
        others convert exactly), the divisor never zero."""
        rng = self.rng
        a = rng.choice(sorted(names))
        t = types[a]
        b = self.const(t if t != U32 else INT)
        while b[1] == 0 or (t == U32 and b[1] < 0):
            b = self.const(t if t != U32 else INT)
        if t == U32 and literal_type(b[1]) == INT and b[1] < 0:
            b = ('c', 7)
        if t == INT and literal_type(b[1]) == U32:
            b = ('c', -1)
        return ('op', rng.choice(['\\', 'Mod']), ('v', a), b)

    def condition(self, names, types):
        """A Boolean of a comparison of one variable with a constant of a type it compares
        with exactly (same signedness, or an Int64 on one side)."""
        rng = self.rng
        ints = [n for n in sorted(names) if types[n] != BOOL]
        bools = [n for n in sorted(names) if types[n] == BOOL]
        if bools and (not ints or rng.random() < 0.4):
            e = ('v', rng.choice(bools))
            return ('not', e) if rng.random() < 0.3 else e
        a = rng.choice(ints)
        t = types[a]
        while True:
            c = self.const(t)
            ct = literal_type(c[1])
            if t == I64 or ct == I64 or ct == t or (t == U32 and ct == INT and c[1] >= 0):
                break
        return ('op', rng.choice(['<', '>', '=', '<>', '<=', '>=']), ('v', a), c)


def expr_type(e, types):
    if e[0] == 'v':
        return types[e[1]]
    if e[0] == 'c':
        return literal_type(e[1])
    if e[0] == 'not':
        return BOOL
    if e[1] in ('<', '>', '=', '<>', '<=', '>=', 'And', 'Or'):
        return BOOL
    return result_type(expr_type(e[2], types), expr_type(e[3], types))


# ---- generation of each shape

def gen_word(n, prog):
    rng = n.rng
    count = rng.randint(1, 3)
    params = []
    for i in range(count):
        params.append(('a%d' % i, rng.choice([INT, INT, I64, U32, BOOL])))
    types = dict(params)
    ints = {k: t for k, t in types.items() if t != BOOL}
    result = rng.choice([INT, INT, I64, U32, BOOL])
    if result == BOOL and ints and rng.random() < 0.6:
        ret = n.condition(ints, types)
    elif result == BOOL:
        ret = ('c', True) if not [k for k in types if types[k] == BOOL] else n.condition(
            {k: t for k, t in types.items() if t == BOOL}, types)
    elif ints and rng.random() < 0.2:
        ret = n.division(ints, types)
    else:
        ret = n.int_expr(ints)
    early = None
    if rng.random() < 0.6 and types:
        cond = n.condition(types, types)
        if result == BOOL:
            early = (cond, ('c', rng.random() < 0.5))
        else:
            early = (cond, n.int_expr(ints))
    calls = []
    for _ in range(rng.randint(1, 4)):
        args = []
        for name, t in params:
            if t == BOOL:
                args.append(rng.random() < 0.5)
            else:
                v = edge_value(rng, t)
                while not fits(t, v):
                    v = edge_value(rng, t)
                args.append(v)
        # the arguments as constants, as variables of the parameters' types, or as
        # variables of other integer types (converted as an assignment converts)
        form = rng.choice(['const', 'locals', 'cross', 'twice'] if result != BOOL else
                          ['const', 'locals', 'cross', 'if'])
        cross = []
        if form == 'cross':
            for j, (name, t) in enumerate(params):
                if t == BOOL:
                    cross.append(None)
                    continue
                ct = rng.choice([INT, I64, U32])
                v = edge_value(rng, ct)
                while not fits(ct, v):
                    v = edge_value(rng, ct)
                cross.append((ct, v))
        calls.append({'args': args, 'locals': form == 'locals', 'form': form, 'cross': cross})
    # a neighbour that takes the general call: a Double, a String, an object, an Optional
    other = rng.choice(['double', 'string', 'object', 'optional', None])
    ov = {'double': rng.choice([0.5, 1.5, -2.5, 3.0, 0.25, -0.75]),
          'string': rng.choice(['', 'a', 'abc', 'xyzzy']),
          'object': rng.randrange(len(prog.pool)),
          'optional': rng.random() < 0.5, None: None}[other]
    return {'params': params, 'result': result, 'ret': ret, 'early': early, 'calls': calls,
            'other': other, 'ov': ov, 'oa': n.const(INT)[1]}


def gen_rec(n, prog):
    rng = n.rng
    form = rng.choice(['acc', 'acc', 'fib', 'even'])
    t = rng.choice([INT, I64, U32])
    mul = rng.choice([2, 3, 10, 31] + ([-3] if t != U32 else []))
    add = rng.choice([0, 1, 7, 1000003])
    depth = rng.choice([0, 1, 5, 20, 33, 40, 64]) if form != 'fib' else rng.randint(0, 14)
    if form != 'fib' and rng.random() < 0.2:
        depth = rng.choice([9997, 9998, 9999, 10000, 12000])   # about the bound of nested calls
    start = edge_value(rng, t)
    while not fits(t, start):
        start = edge_value(rng, t)
    return {'form': form, 't': t, 'mul': mul, 'add': add, 'depth': depth, 'start': start}


def gen_loop(n, prog):
    rng = n.rng
    t = rng.choice([INT, I64, U32])
    where = rng.choice(['lo', 'hi', 'zero', 'zero', 'mid'])
    span = rng.randint(0, 9)
    step = rng.choice([1, 1, 1, 2, 3, 7])
    if rng.random() < 0.1:
        step = rng.choice([1 << 30, hi(INT), hi(t)])   # a step that leaves the range at once
    if where == 'lo':
        base = lo(t) + rng.randint(0, 3)
    elif where == 'hi':
        base = hi(t) - rng.randint(0, 3)
    elif where == 'mid':
        # where 31 or 32 bits end inside a wider type
        base = rng.choice([1 << 31, 1 << 32, -(1 << 31), -(1 << 32)]) + rng.randint(-3, 3)
        if not fits(t, base):
            base = rng.randint(-3, 3)
        base = max(lo(t), base)
    else:
        base = max(lo(t), rng.randint(-3, 3))
    down = rng.random() < 0.45
    how = 'downto' if down and rng.random() < 0.6 else 'negstep' if down else 'to'
    if how == 'to':
        a, b = base - span if where == 'hi' else base, base if where == 'hi' else base + span
    else:
        a, b = base + span if where == 'lo' else base, base if where == 'lo' else base - span
    a, b = max(lo(t), min(hi(t), a)), max(lo(t), min(hi(t), b))
    if rng.random() < 0.1:
        a, b = b, a  # often a loop that never runs
    if how == 'negstep' and t == U32:
        how = 'downto'  # a negative Step of an unsigned variable is left out
    if how == 'downto' and rng.random() < 0.3:
        step_text = rng.choice([step, -step])  # DownTo takes the Step's size, not its sign
    else:
        step_text = step
    body = rng.choice(['sum', 'count', 'exit', 'continue', 'continue2', 'none'])
    mark = rng.choice([a, b, a + (b - a) // 2, b + 1])
    return {'t': t, 'a': a, 'b': b, 'how': how, 'step': step, 'step_text': step_text,
            'pass': body, 'mark': mark, 'outside': rng.random() < 0.6,
            'bounds_in_vars': rng.random() < 0.4,
            'while': None if rng.random() < 0.7 else
            {'start': rng.randint(-50, 50), 'limit': rng.randint(-50, 200), 'by': rng.randint(1, 9),
             't': rng.choice([INT, I64])}}


def gen_assign(n, prog):
    rng = n.rng
    types = {'xi': INT, 'xj': I64, 'xu': U32}
    init = {k: edge_value(rng, t) for k, t in types.items()}
    for k, t in types.items():
        while not fits(t, init[k]):
            init[k] = edge_value(rng, t)
    dval = rng.choice([0.5, -0.5, 1.5, 2.75, -3.25, 1e10, -1e10, 4294967296.5, 1e19, -1e19, 0.0])
    steps = []
    for _ in range(rng.randint(1, 6)):
        target = rng.choice(sorted(types))
        r = rng.random()
        if r < 0.25:
            # a Double among the operands: the sum or product is a Double, truncated in
            e = ('op', rng.choice(['+', '-', '*']), rng.choice([('v', 'xd'), ('v', rng.choice(sorted(types)))]),
                 ('v', 'xd'))
        elif r < 0.4:
            e = n.division(types, types)
        else:
            e = n.int_expr(types)
        steps.append((target, e))
    if rng.random() < 0.15:
        dval = rng.choice(['nan', 'inf', '-inf'])
    names = sorted(types) + ['xd']
    compares = []
    for _ in range(rng.randint(0, 4)):
        a = rng.choice(names)
        if a == 'xd' or rng.random() < 0.4:
            # a Double on one side: both compared as Doubles
            b = rng.choice([('v', rng.choice(names)), ('d', rng.choice([0.5, -1.5, 2147483647.0,
                                                                        9007199254740993.0, 0.0]))])
            if a != 'xd' and b[0] == 'v' and b[1] != 'xd':
                b = ('v', 'xd')
        else:
            b = n.condition({a: types[a]}, types)[3]
        compares.append((rng.choice(['<', '>', '=', '<>', '<=', '>=']), a, b))
    return {'init': init, 'd': dval, 'steps': steps, 'compares': compares}


def gen_array(n, prog):
    rng = n.rng
    t = rng.choice([INT, I64, BOOL])
    size = rng.choice([-1, 0, 1, 3, 7])   # the last index; -1 an empty array
    ops = []
    it = rng.choice([INT, INT, I64, U32])
    for _ in range(rng.randint(1, 5)):
        idx = rng.choice([-2, -1, 0, size, size + 1, size + 2, max(0, size // 2),
                          4294967295, 4294967296, 4294967297, -4294967296])
        while not fits(it, idx):
            idx = rng.choice([0, size + 1, max(0, size // 2)])
        ops.append({'idx': idx, 'write': rng.random() < 0.5, 'v': rng.randint(-9, 9)})
    redim = rng.choice([None, None, -1, 0, 2, 5])
    return {'t': t, 'size': size, 'ops': ops, 'redim': redim, 'mul': rng.choice([1, 3, -5]), 'it': it}


def gen_cast(n, prog):
    rng = n.rng
    casts = []
    for _ in range(rng.randint(1, 4)):
        target = rng.choice(['Node'] * 3 + sorted(prog.classes) * 2 + ['SetOfObjects'])
        into = rng.random() < 0.5
        r = rng.random()
        if r < 0.5:
            casts.append({'c': rng.choice(['so', 'so2']), 'n': rng.choice([0, 1, 1, 2, 3, 5]),
                          'target': target, 'into': into})
        elif r < 0.85:
            casts.append({'c': 'om', 'key': rng.randrange(len(prog.pool)), 'target': target,
                          'into': into})
        else:
            # a set the call makes, whose last reference the cast holds
            a, b = rng.choice([('so', 'so2'), ('so2', 'so'), ('so', 'Nil')])
            casts.append({'c': 'ks', 'a': a, 'b': b, 'target': target, 'into': into})
    return {'casts': casts}


TEXTS = ['', 'a', 'A', 'ab', 'aB', 'Ab,c', 'a,b,A', 'bab', 'xAyaz', 'a  b', ',', 'aaa', 'BbB']
FINDS = ['a', 'A', 'b', 'B', ',', 'ab', 'AB', ' ', 'z', 'aa']


def gen_text(n, prog):
    rng = n.rng
    ops = []
    for _ in range(rng.randint(1, 6)):
        f = rng.choice(['chr', 'mid', 'left', 'right', 'instr', 'instr3', 'replace', 'replaceall',
                        'nthfield', 'countfields', 'split', 'strcomp'])
        s = rng.choice(TEXTS)
        ops.append({'f': f, 's': s, 'find': rng.choice(FINDS + ([''] if f in ('split', 'nthfield',
                                                                            'countfields') else [])),
                    'with': rng.choice(['', '_', 'Q', 'aa']), 'n': rng.randint(0, 4),
                    'code': rng.choice([65, 97, 122, 48, 255, 8364]), 'mode': rng.randint(0, 1),
                    'other': rng.choice(TEXTS)})
    return {'ops': ops, 'passes': rng.randint(1, 3)}


SHAPES = {'word': (gen_word, 5), 'rec': (gen_rec, 2), 'loop': (gen_loop, 4), 'assign': (gen_assign, 3),
          'array': (gen_array, 3), 'cast': (gen_cast, 2), 'text': (gen_text, 3)}


def generate(rng, prog, in_destructor=False):
    """In a destructor, neither casts (the container may be coming apart) nor recursion
    about the bound of nested calls (the destructor's own depth counts)."""
    n = Numbers(rng)
    shapes = [s for s in SHAPES if not (in_destructor and s == 'cast')]
    shape = rng.choices(shapes, weights=[SHAPES[s][1] for s in shapes])[0]
    st = SHAPES[shape][0](n, prog)
    if in_destructor and shape == 'rec':
        st['depth'] = min(st['depth'], 64)
    st['k'] = 'path'
    st['shape'] = shape
    return st


# ---- text

def str_lit(s):
    return '"%s"' % s.replace('"', '""')


def double_lit(d):
    return repr(float(d))


def render(st, prog):
    """The routines of the statement (a list of lines at the top level) and the line that
    calls it."""
    tag = st['tag']
    t = '"%s"' % tag
    name = 'Q' + tag.replace('.', '_')
    out = []
    e = out.append
    shape = st['shape']
    if shape == 'word':
        params = ', '.join('%s As %s' % p for p in st['params'])
        e('Function %sF(%s) As %s' % (name, params, st['result']))
        if st['early']:
            cond, val = st['early']
            e('  If %s Then Return %s' % (render_expr(cond), render_val(val)))
        e('  Return %s' % render_val(st['ret']))
        e('End Function')
        other = st['other']
        if other == 'double':
            e('Function %sG(a As Integer, d As Double) As Integer' % name)
            e('  Return a * d')
        elif other == 'string':
            e('Function %sG(a As Integer, s As String) As Integer' % name)
            e('  Return a + Len(s)')
        elif other == 'object':
            e('Function %sG(a As Integer, o As Node) As Integer' % name)
            e('  If o Is Nil Then Return -a')
            e('  Return a + o.Id')
        elif other == 'optional':
            e('Function %sG(a As Integer, Optional b As Integer = 7) As Integer' % name)
            e('  Return a * b')
        if other:
            e('End Function')
        e('Sub %s()' % name)
        for i, call in enumerate(st['calls']):
            args = [render_val(('c', v)) for v in call['args']]
            form = call.get('form', 'locals' if call['locals'] else 'const')
            if form == 'locals':
                for j, ((pn, pt), a) in enumerate(zip(st['params'], args)):
                    e('  Dim x%d_%d As %s = %s' % (i, j, pt, a))
                args = ['x%d_%d' % (i, j) for j in range(len(args))]
            elif form == 'cross':
                for j, c in enumerate(call['cross']):
                    if c is not None:
                        e('  Dim x%d_%d As %s = %s' % (i, j, c[0], literal(c[1])))
                        args[j] = 'x%d_%d' % (i, j)
            fcall = '%sF(%s)' % (name, ', '.join(args))
            if form == 'twice':
                e('  Print %s, %s + %s' % (t, fcall, fcall))
            elif form == 'if':
                e('  If %s Then Print %s, "yes" Else Print %s, "no"' % (fcall, t, t))
            else:
                e('  Print %s, %s' % (t, fcall))
        if other:
            oa = literal(st['oa'])
            arg = {'double': double_lit(st['ov']) if other == 'double' else None,
                   'string': str_lit(st['ov']) if other == 'string' else None,
                   'object': 'p(%d)' % st['ov'] if other == 'object' else None,
                   'optional': None}[other]
            if other == 'optional':
                e('  Print %s, %sG(%s)%s' % (t, name, oa, '' if st['ov'] else ''))
                e('  Print %s, %sG(%s, 3)' % (t, name, oa))
            else:
                e('  Print %s, %sG(%s, %s)' % (t, name, oa, arg))
        e('End Sub')
    elif shape == 'rec':
        ty = st['t']
        if st['form'] == 'acc':
            e('Function %sR(n As Integer, acc As %s) As %s' % (name, ty, ty))
            e('  If n <= 0 Then Return acc')
            e('  Return %sR(n - 1, acc * %d + %d)' % (name, st['mul'], st['add']))
            e('End Function')
            call = '%sR(%d, %s)' % (name, st['depth'], literal(st['start']))
        elif st['form'] == 'fib':
            e('Function %sR(n As %s) As %s' % (name, ty, ty))
            e('  If n < 2 Then Return n')
            e('  Return %sR(n - 1) + %sR(n - 2)' % (name, name))
            e('End Function')
            call = '%sR(%d)' % (name, st['depth'])
        else:
            e('Function %sR(n As Integer) As Boolean' % name)
            e('  If n <= 0 Then Return True')
            e('  Return Not %sR(n - 1)' % name)
            e('End Function')
            call = '%sR(%d)' % (name, st['depth'])
        e('Sub %s()' % name)
        e('  Try')
        e('    Print %s, %s' % (t, call))
        e('  Catch err As StackOverflowException')
        e('    Print %s, err.Message' % t)
        e('  End Try')
        e('End Sub')
    elif shape == 'loop':
        ty = st['t']
        e('Sub %s()' % name)
        e('  Dim xs As Int64 = 0')
        e('  Dim xn As Integer = 0')
        a, b = literal(st['a']), literal(st['b'])
        if st['bounds_in_vars']:
            e('  Dim xa As %s = %s' % (ty, a))
            e('  Dim xb As %s = %s' % (ty, b))
            a, b = 'xa', 'xb'
        if st['outside']:
            e('  Dim xv As %s' % ty)
            head = 'For xv = %s' % a
        else:
            head = 'For xv As %s = %s' % (ty, a)
        if st['how'] == 'to':
            head += ' To %s' % b + (' Step %s' % literal(st['step']) if st['step'] != 1 else '')
        elif st['how'] == 'negstep':
            head += ' To %s Step %s' % (b, literal(-st['step']))
        else:
            head += ' DownTo %s' % b + (' Step %s' % literal(st['step_text']) if st['step_text'] != 1 else '')
        e('  ' + head)
        mark = literal(st['mark']) if fits(ty, st['mark']) else 'xv'
        body = st['pass']
        if body == 'sum':
            e('    xs = xs + xv')
        elif body == 'count':
            e('    xn = xn + 1')
        elif body == 'exit':
            e('    If xv = %s Then Exit For' % mark)
        elif body == 'continue':
            e('    If xv <> %s Then Continue' % mark)
        elif body == 'continue2':
            e('    If xv = %s Then Continue For' % mark)
            e('    xs = xs + xv')
            e('    xn = xn + 1')
        e('  Next')
        if st['outside']:
            e('  Print %s, xs, xn, xv' % t)
        else:
            e('  Print %s, xs, xn' % t)
        w = st['while']
        if w:
            e('  Dim xw As %s = %d' % (w['t'], w['start']))
            e('  While xw < %d' % w['limit'])
            e('    xw = xw + %d' % w['by'])
            e('  Wend')
            e('  Print %s, xw' % t)
        e('End Sub')
    elif shape == 'assign':
        e('Sub %s()' % name)
        for k, ty in (('xi', INT), ('xj', I64), ('xu', U32)):
            e('  Dim %s As %s = %s' % (k, ty, literal(st['init'][k])))
        e('  Dim xd As Double = %s' % {'nan': 'Sqrt(-1)', 'inf': '1.0 / 0.0', '-inf': '-1.0 / 0.0'}.get(
            st['d'], double_lit(st['d']) if not isinstance(st['d'], str) else ''))
        for target, ex in st['steps']:
            e('  %s = %s' % (target, render_expr(ex)))
        e('  Print %s, xi, xj, xu' % t)
        if st['compares']:
            e('  Print %s, %s' % (t, ', '.join('%s %s %s' % (a, op, double_lit(b[1]) if b[0] == 'd' else render_expr(b))
                                          for op, a, b in st['compares'])))
        e('End Sub')
    elif shape == 'array':
        ty = st['t']
        e('Sub %s()' % name)
        if st['size'] < 0:
            e('  Dim xa() As %s' % ty)
        else:
            e('  Dim xa(%d) As %s' % (st['size'], ty))
            e('  For xk As Integer = 0 To %d' % st['size'])
            e('    xa(xk) = %s' % ('xk Mod 2 = 0' if ty == BOOL else 'xk * %d' % st['mul']))
            e('  Next')
        if st['redim'] is not None:
            e('  Redim xa(%d)' % st['redim'])
        e('  Dim xi As %s' % st['it'])
        for op in st['ops']:
            e('  xi = %s' % literal(op['idx']))
            e('  Try')
            if op['write']:
                e('    xa(xi) = %s' % ('True' if ty == BOOL and op['v'] > 0 else 'False' if ty == BOOL
                                       else str(op['v'])))
            e('    Print %s, xa(xi)' % t)
            e('  Catch err As OutOfBoundsException')
            e('    Print %s, err.Message' % t)
            e('  End Try')
        e('  Print %s, UBound(xa)' % t)
        e('End Sub')
    elif shape == 'cast':
        e('Sub %s()' % name)
        for i, c in enumerate(st['casts']):
            src = {'om': lambda: 'om.Value(p(%d))' % c['key'],
                   'ks': lambda: '%s.KeysAnd(%s)' % (c['a'], c['b'])}.get(
                c['c'], lambda: '%s.Key(%d)' % (c['c'], c['n']))()
            e('  Try')
            if c['into']:
                e('    Dim x%d As %s = %s(%s)' % (i, c['target'], c['target'], src))
                e('    Show %s, x%d' % (t, i))
            else:
                e('    Show %s, %s(%s)' % (t, c['target'], src))
            e('  Catch err As IllegalCastException')
            e('    Print %s, err.Message' % t)
            e('  End Try')
        e('End Sub')
    elif shape == 'text':
        e('Sub %s()' % name)
        e('  Dim xacc As String')
        e('  For xk As Integer = 1 To %d' % st['passes'])
        for i, op in enumerate(st['ops']):
            e('    Dim xc%d As String = %s' % (i, render_text_op(op)))
            e('    xc%d = xc%d + "+"' % (i, i))
            e('    xacc = xacc + xc%d' % i)
            e('    Print %s, "[" + xc%d + "]"' % (t, i))
        e('  Next')
        e('  Print %s, "[" + xacc + "]"' % t)
        e('End Sub')
    else:
        raise AssertionError(shape)
    return out, name


def render_val(v):
    if v[0] == 'c' and isinstance(v[1], bool):
        return 'True' if v[1] else 'False'
    return render_expr(v)


def render_text_op(op):
    f, s, find = op['f'], str_lit(op['s']), str_lit(op['find'])
    if f == 'chr':
        return 'Chr(%d)' % op['code']
    if f == 'mid':
        return 'Mid(%s, %d, 1)' % (s, op['n'] + 1)
    if f == 'left':
        return 'Left(%s, %d)' % (s, min(op['n'], 2))
    if f == 'right':
        return 'Right(%s, %d)' % (s, min(op['n'], 2))
    if f == 'instr':
        return 'Str(InStr(%s, %s))' % (s, find if op['find'] else '"a"')
    if f == 'instr3':
        return 'Str(InStr(%d, %s, %s))' % (op['n'] + 1, s, find if op['find'] else '"a"')
    if f == 'replace':
        return 'Replace(%s, %s, %s)' % (s, find if op['find'] else '"a"', str_lit(op['with']))
    if f == 'replaceall':
        return 'ReplaceAll(%s, %s, %s)' % (s, find if op['find'] else '"a"', str_lit(op['with']))
    if f == 'nthfield':
        return 'NthField(%s, %s, %d)' % (s, find, op['n'] + 1)
    if f == 'countfields':
        return 'Str(CountFields(%s, %s))' % (s, find)
    if f == 'split':
        return 'Join(Split(%s, %s), "|")' % (s, find)
    if f == 'strcomp':
        return 'Str(StrComp(%s, %s, %d))' % (s, str_lit(op['other']), op['mode'])
    raise AssertionError(f)


# ---- an uncaught fault at the end of a program: division by zero or an index out of range

def gen_fault(rng):
    f = {'how': rng.choice(['div', 'mod', 'oob', 'oobread']), 't': rng.choice([INT, I64]),
         'loop': rng.random() < 0.5, 'outer': rng.random() < 0.5, 'n': rng.choice([0, 3, 7, -2, -1]),
         'size': rng.choice([-1, 0, 2])}
    if f['how'] in ('oob', 'oobread') and 0 <= f['n'] and f['n'] + (2 if f['loop'] else 0) <= f['size']:
        f['n'] = f['size'] + 1   # every index in range: one past the end instead
    return f


def render_fault(f):
    """The routines (lines) of a fault, the call that ends the program with it, and where:
    (line of the fault within the lines, its column, line of the outer call or None)."""
    out = []
    e = out.append
    t = f['t']
    e('Function QFault(n As Integer) As %s' % t)
    if f['how'] in ('div', 'mod'):
        e('  Dim z As %s = n - n' % t)
        e('  Dim r As %s = 1' % t)
        op = '\\' if f['how'] == 'div' else 'Mod'
        if f['loop']:
            e('  For k As Integer = 1 To 3')
            text = '    r = r + n %s z' % op
        else:
            text = '  r = n %s z' % op
        col = text.index(' %s ' % op) + 2
    else:
        if f['size'] < 0:
            e('  Dim a() As %s' % t)
        else:
            e('  Dim a(%d) As %s' % (f['size'], t))
        e('  Dim r As %s' % t)
        e('  Dim i As Integer = n')
        index = 'i + k' if f['loop'] else 'i'
        if f['loop']:
            e('  For k As Integer = 0 To 2')
        ind = '    ' if f['loop'] else '  '
        text = ind + ('a(%s) = 7' % index if f['how'] == 'oob' else 'r = a(%s)' % index)
        col = text.index('a(') + 1
    at = len(out)
    e(text)
    if f['loop']:
        e('  Next')
    e('  Return r')
    e('End Function')
    outer = None
    if f['outer']:
        e('Function QOuter(n As Integer) As Integer')
        outer = len(out)
        e('  Return QFault(n) + 1')
        e('End Function')
    return out, 'Print %s(%d)' % ('QOuter' if f['outer'] else 'QFault', f['n']), (at, col, outer)


def fault_error(f, file, where):
    """The uncaught fault's lines on standard error: where is (line, column, outer line),
    the lines counted from 1 in the whole program."""
    line, col, outer = where
    if f['how'] in ('div', 'mod'):
        # not an exception: the program ends there, with no list of the calls it left
        return ['%s:%d:%d: error: division by zero' % (file, line, col)]
    else:
        size = f['size']
        idx = f['n']
        if f['loop']:
            # the first pass whose index is out of range
            k = 0
            while 0 <= idx + k <= size:
                k += 1
            idx = idx + k
        head = '%s:%d:%d: error: OutOfBoundsException: index %d is outside 0 to %d' % (
            file, line, col, idx, size)
    lines = [head, '  in Function QFault at %s:%d' % (file, line)]
    if outer is not None:
        lines.append('  in Function QOuter at %s:%d' % (file, outer))
    return lines
