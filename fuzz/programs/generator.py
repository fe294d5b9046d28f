"""Random host programs for program_fuzzer.py, as data and as text.

A program is a Program: its pool of key objects, its destructor classes, its NumberMaps and
a body of statements, each statement a dict with a kind 'k' (the kinds and their weights
are KINDS_TOP and KINDS_DTOR below). render() turns it into the text plugin-host runs and gives every printing statement
its tag, which model.py reads back; the model runs the same dicts. Nothing here knows what
a statement does: generate() only picks kinds and operands, and may pick programs whose
outcome the documented rules leave open (the model then sets them aside).

The shape every program has, so that the model can follow it:
  - a pool p(0..K-1) of objects made first and never replaced by new ones, the only
    objects ever used as object keys: object keys order by address, which the program
    itself prints first ("order" lines, a walk of a set holding the whole pool);
  - objects made later (New D1(105)) are only ever values;
  - containers are globals that live to the end; only the KeysAnd result `ks` and the
    chain of containers under `chainHead` (each link holding the next and a marker
    object) are replaced;
  - destructors print "~CLASS Id" first, then, while the global budget lasts, run their
    class's statements (which may re-enter any container, step readers, Dispose, drop pool
    references, make new objects);
  - the end takes everything apart in a fixed order (budget 0, readers dropped, ks, the
    chain and g dropped, every container disposed, the pool dropped slot by slot), so --check finds nothing,
    unless the program leaks on purpose or ends with an uncaught exception.
"""

import random

import numeric

# Statement kinds. 'top' ones appear in the body; 'dtor' ones in destructors as well.
# Each kind with its weight.
KINDS_TOP = {'set': 30, 'get': 6, 'count': 4, 'dispose': 3, 'pnil': 5, 'palias': 2, 'rnew': 3,
             'rmove': 8, 'rkey': 4, 'rval': 4, 'rnext': 3, 'walk': 4, 'ksmake': 2,
             'kscount': 1, 'skey': 2, 'budget': 2, 'shift': 1, 'owner': 1, 'trycatch': 2,
             'byref': 1, 'array': 2, 'sub': 2, 'cwalk': 4, 'ram': 1, 'poswalk': 1, 'chain': 2,
             'chaindrop': 1, 'gset': 3, 'pshow': 1, 'path': 12}
KINDS_DTOR = {'set': 12, 'get': 3, 'count': 3, 'dispose': 2, 'pnil': 3, 'palias': 1, 'rmove': 4,
              'rkey': 2, 'rval': 2, 'rnext': 2, 'rnew': 1, 'ksmake': 1, 'kscount': 1, 'skey': 1,
              'walk': 2, 'poswalk': 1, 'gset': 1, 'pshow': 2, 'heldub': 2, 'path': 3}
# With --known-faults only: in a destructor, Me lent to a read of a container; in the body,
# a long chain of the program's own objects whose destructors hold the next in a local.
KINDS_KNOWN_DTOR = {'meread': 2}
KINDS_KNOWN_TOP = {'pchain': 1}

PLAIN = ['om', 'sa', 'on', 'so', 'so2']
READ_OF = {'om': 'rom', 'sa': 'rsa', 'on': 'ron', 'so': 'rso', 'so2': 'rso2'}
READER_CLASS = {'om': 'ObjectMapReader', 'sa': 'SparseReader', 'on': 'ObjectNumbersReader',
                'so': 'ObjectSetReader', 'so2': 'ObjectSetReader'}
CONTAINER_CLASS = {'om': 'ObjectMap', 'sa': 'SparseArray', 'on': 'ObjectNumbers',
                   'so': 'SetOfObjects', 'so2': 'SetOfObjects'}

SPARSE_KEYS = [0, 1, 2, 3, 7, 100, 65535, 65536, 4000000000, 4294967295]
NUMBERS = [0, 1, 2, 3, 255, 256, 300, 65537, 4294967295]


class NumberMapKind:
    def __init__(self, key_is_object, shift, value_type, counting):
        self.key_is_object = key_is_object
        self.shift = shift
        self.value_type = value_type
        self.counting = counting

    def effective_shift(self):
        return 0 if self.shift >= 32 else self.shift

    def slot(self, key):
        """The key as a reader reports it: the bits the shift drops read as zero."""
        s = self.effective_shift()
        if self.value_type == 1:
            return ((((key >> 5) >> s) << s) << 5) | (key & 31)
        if self.value_type == 2:
            return ((((key >> 2) >> s) << s) << 2) | (key & 3)
        return (key >> s) << s


class Program:
    def __init__(self):
        self.seed = 0
        self.pool = []          # class name of each pool object; its Id is its index
        self.making = []        # the order the pool's objects are made in
        self.classes = {}       # destructor class name -> list of statements
        self.numbermaps = []    # NumberMapKind of nm0, nm1, ...
        self.budget = 0
        self.body = []
        self.ending = 'clean'   # 'clean', 'raise' (uncaught Oops at the end), 'leak' or
        self.fault = None       # 'fault': this uncaught division by zero or bad index at the end
        self.known_faults = False

    def containers(self):
        return PLAIN + ['nm%d' % i for i in range(len(self.numbermaps))]

    def kind_of(self, name):
        return self.numbermaps[int(name[2:])]

    def copy(self):
        import copy
        return copy.deepcopy(self)


# ---- generation

class Generator:
    def __init__(self, rng, known_faults):
        self.rng = rng
        self.known_faults = known_faults
        self.next_id = 100

    def obj(self, prog, allow_new=True):
        r = self.rng.random()
        if r < 0.15:
            return ('nil',)
        if allow_new and r < 0.45:
            self.next_id += 1
            cls = self.rng.choice(['Node'] + sorted(prog.classes))
            return ('new', cls, self.next_id)
        return ('p', self.rng.randrange(len(prog.pool)))

    def pool_key(self, prog):
        if self.rng.random() < 0.05:
            return ('nil',)
        return ('p', self.rng.randrange(len(prog.pool)))

    def uint_key(self, kind):
        rng = self.rng
        s = kind.effective_shift()
        base = rng.choice([0, 1, 2, 3, 5, 31, 32, 33, 64, 100, 255, 256, 1000, 4096, 65536,
                           1 << 20, 3221225472, 4294967295])
        if s and rng.random() < 0.5:
            # a neighbour that shares the base's cell
            unit = 32 if kind.value_type == 1 else 4 if kind.value_type == 2 else 1
            base = (base ^ (rng.randrange(1 << s) * unit)) & 0xffffffff
        return base

    def container(self, prog):
        return self.rng.choice(prog.containers())

    def value(self, prog):
        """A value to store: an object, or now and then a container (never a key)."""
        if self.rng.random() < 0.08:
            return self.rng.choice([('ks',), ('ks',), ('c', self.rng.choice(PLAIN))])
        return self.obj(prog)

    def statement(self, prog, kinds, container=None):
        rng = self.rng
        if isinstance(kinds, dict):
            k = rng.choices(list(kinds), weights=list(kinds.values()))[0]
        else:
            k = rng.choice(kinds)
        c = container or self.container(prog)
        if k == 'set':
            if c == 'om':
                return {'k': 'set', 'c': c, 'key': self.pool_key(prog), 'val': self.value(prog)}
            if c == 'sa':
                return {'k': 'set', 'c': c, 'key': ('n', rng.choice(SPARSE_KEYS)), 'val': self.value(prog)}
            if c == 'on':
                return {'k': 'set', 'c': c, 'key': self.pool_key(prog), 'val': ('n', rng.choice(NUMBERS))}
            if c in ('so', 'so2'):
                return {'k': 'set', 'c': c, 'key': self.pool_key(prog), 'val': ('b', rng.random() < 0.6)}
            kind = prog.kind_of(c)
            if kind.key_is_object:
                key = self.pool_key(prog) if rng.random() < 0.9 else ('n', rng.choice([0, 5]))
            else:
                key = ('n', self.uint_key(kind))
            if kind.value_type == 0 and rng.random() < 0.9:
                return {'k': 'set', 'c': c, 'key': key, 'val': self.value(prog)}
            return {'k': 'set', 'c': c, 'key': key, 'val': ('n', rng.choice(NUMBERS))}
        if k == 'get':
            if c in ('om',):
                if rng.random() < 0.3:
                    return {'k': 'get', 'c': c, 'key': self.pool_key(prog), 'dflt': self.pool_key(prog)}
                return {'k': 'get', 'c': c, 'key': self.pool_key(prog)}
            if c == 'sa':
                return {'k': 'get', 'c': c, 'key': ('n', rng.choice(SPARSE_KEYS))}
            if c in ('on', 'so', 'so2'):
                return {'k': 'get', 'c': c, 'key': self.pool_key(prog)}
            kind = prog.kind_of(c)
            if kind.key_is_object:
                key = self.pool_key(prog) if rng.random() < 0.85 else ('n', rng.choice([0, 5]))
            else:
                key = ('n', self.uint_key(kind))
            form = rng.choice(['value', 'object', 'has'])
            if kind.value_type == 0 and form == 'value':
                form = 'object'  # an object's address
            return {'k': 'get', 'c': c, 'key': key, 'form': form}
        if k == 'count':
            return {'k': 'count', 'c': c}
        if k == 'dispose':
            return {'k': 'dispose', 'c': c}
        if k == 'pnil':
            return {'k': 'pnil', 'i': rng.randrange(len(prog.pool))}
        if k == 'palias':
            return {'k': 'palias', 'i': rng.randrange(len(prog.pool)), 'j': rng.randrange(len(prog.pool))}
        if k == 'cwalk':
            # a walk whose body changes the container it walks
            c = rng.choice(PLAIN)
            body = [self.statement(prog, {'set': 6, 'pnil': 1, 'dispose': 1, 'count': 1}, c)
                    for _ in range(rng.randrange(1, 3))]
            return {'k': 'cwalk', 'c': c, 'body': body, 'limit': rng.randrange(1, 4)}
        if k in ('rnew', 'rmove', 'rkey', 'rval', 'rnext', 'rnil', 'walk'):
            if k in ('rval', 'rnext') and c in ('on',) and k == 'rnext':
                k = 'rmove'  # ObjectNumbersReader has no NextValue
            if k == 'rnext' and c.startswith('nm'):
                k = 'rmove'
            if k == 'rval' and c in ('so', 'so2'):
                k = 'rkey'
            return {'k': k, 'c': c}
        if k in ('ksmake', 'kscount'):
            a, b = rng.choice([('so', 'so2'), ('so2', 'so'), ('so', 'so'), ('so2', 'so2'),
                               ('so', 'Nil'), ('so2', 'Nil')])
            return {'k': k, 'a': a, 'b': b}
        if k == 'skey':
            return {'k': 'skey', 'c': rng.choice(['so', 'so2']), 'n': rng.choice([None, 0, 1, 2, 3, 5, 9])}
        if k == 'chain':
            # a chain of containers of every family, each holding the next and a marker
            n = rng.choice([1, 2, 5, 30, 60, 61, 100, 300])
            base = self.next_id + 1
            self.next_id += n
            return {'k': 'chain', 'n': n, 'base': base, 'shift': rng.randrange(6),
                    'a': rng.randrange(1, 7), 'b': rng.randrange(7)}
        if k == 'path':
            return numeric.generate(rng, prog, in_destructor=kinds is KINDS_DTOR or 'heldub' in kinds)
        if k == 'chaindrop':
            return {'k': 'chaindrop'}
        if k == 'gset':
            return {'k': 'gset', 'val': self.obj(prog)}
        if k == 'pshow':
            # a variable read by a destructor that runs inside its own assignment
            return {'k': 'pshow', 'i': rng.randrange(len(prog.pool) + 1)}
        if k == 'heldub':
            return {'k': 'heldub'}
        if k == 'poswalk':
            return {'k': 'poswalk', 'c': rng.choice(['so', 'so2'])}
        if k == 'ram':
            if not prog.numbermaps:
                return {'k': 'count', 'c': c}
            return {'k': 'ram', 'c': 'nm%d' % rng.randrange(len(prog.numbermaps))}
        if k == 'pchain':
            return {'k': 'pchain', 'n': rng.choice([10, 1000, 100000, 1000000])}
        if k == 'meread':
            return {'k': 'meread', 'c': rng.choice(['om', 'on', 'so', 'so2'])}
        if k == 'budget':
            return {'k': 'budget', 'n': rng.randrange(1, 8)}
        if k in ('shift', 'owner'):
            if not prog.numbermaps:
                return {'k': 'count', 'c': c}
            c = 'nm%d' % rng.randrange(len(prog.numbermaps))
            return {'k': k, 'c': c}
        if k == 'trycatch':
            # statements inside Try, then an out-of-range index or a Raise of the program's own
            inner = [self.statement(prog, ['set', 'get', 'pnil', 'count']) for _ in range(rng.randrange(0, 3))]
            return {'k': 'trycatch', 'body': inner, 'how': rng.choice(['index', 'raise', 'none']),
                    'after': [self.statement(prog, ['set', 'get', 'count']) for _ in range(rng.randrange(0, 2))]}
        if k == 'byref':
            return {'k': 'byref', 'i': rng.randrange(len(prog.pool)), 'j': rng.randrange(len(prog.pool))}
        if k == 'array':
            return {'k': 'array', 'vals': [self.obj(prog) for _ in range(rng.randrange(1, 4))],
                    'how': rng.choice(['remove', 'redim', 'nil'])}
        if k == 'sub':
            return {'k': 'sub', 'val': self.obj(prog), 'body': [self.statement(prog, ['set', 'get', 'count', 'pnil'])
                                                                 for _ in range(rng.randrange(1, 3))]}
        raise AssertionError(k)


def generate(seed, known_faults=False, size=None):
    rng = random.Random(seed)
    g = Generator(rng, known_faults)
    prog = Program()
    prog.seed = seed
    prog.known_faults = known_faults
    ndtor = rng.randrange(1, 4)
    names = ['D%d' % (i + 1) for i in range(ndtor)]
    npool = rng.randrange(3, 9)
    prog.pool = [rng.choice(['Node'] + names + names) for _ in range(npool)]
    prog.making = list(range(npool))
    rng.shuffle(prog.making)   # the order the pool is made in
    for _ in range(rng.randrange(0, 4)):
        key_is_object = rng.random() < 0.4
        shift = 0 if key_is_object or rng.random() < 0.4 else rng.choice([1, 2, 3, 4, 8, 31, 32, 33])
        prog.numbermaps.append(NumberMapKind(key_is_object, shift, rng.randrange(4), rng.random() < 0.6))
    for name in names:
        prog.classes[name] = []
    for name in names:
        kinds = dict(KINDS_DTOR, **KINDS_KNOWN_DTOR) if known_faults else KINDS_DTOR
        prog.classes[name] = [g.statement(prog, kinds) for _ in range(rng.randrange(0, 5))]
    prog.budget = rng.choice([0, 2, 5, 10, 20, 40])
    n = size if size is not None else rng.randrange(5, 60)
    top = dict(KINDS_TOP, **KINDS_KNOWN_TOP) if known_faults else KINDS_TOP
    prog.body = [g.statement(prog, top) for _ in range(n)]
    prog.ending = rng.choice(['clean'] * 6 + ['raise', 'leak', 'fault'])
    prog.fault = numeric.gen_fault(rng)
    return prog


# ---- rendering

def render_obj(o):
    if o[0] == 'nil':
        return 'Nil'
    if o[0] == 'p':
        return 'p(%d)' % o[1]
    if o[0] == 'new':
        return 'New %s(%d)' % (o[1], o[2])
    if o[0] == 'n':
        return str(o[1])
    if o[0] == 'b':
        return 'True' if o[1] else 'False'
    if o[0] == 'ks':
        return 'ks'
    if o[0] == 'c':
        return o[1]
    raise AssertionError(o)


class Renderer:
    def __init__(self, prog):
        self.prog = prog
        self.lines = []
        self.tags = 0
        self.routines = []   # the routines of 'path' statements, written before the body

    def tag(self, st, prefix):
        self.tags += 1
        st['tag'] = '%s%d' % (prefix, self.tags)
        return '"%s"' % st['tag']

    def emit(self, indent, text):
        self.lines.append('  ' * indent + text)
        return len(self.lines)

    def statement(self, st, ind, prefix):
        prog = self.prog
        k = st['k']
        c = st.get('c')
        if k == 'set':
            key, val = render_obj(st['key']), render_obj(st['val'])
            if c in ('om', 'sa', 'on'):
                self.emit(ind, '%s.Value(%s) = %s' % (c, key, val))
            elif c in ('so', 'so2'):
                self.emit(ind, '%s.HasKey(%s) = %s' % (c, key, val))
            else:
                form = 'Value' if st['val'][0] == 'n' else 'ObjectValue'
                self.emit(ind, '%s.%s(%s) = %s' % (c, form, key, val))
        elif k == 'get':
            key = render_obj(st['key'])
            if c == 'om' and 'dflt' in st:
                self.emit(ind, 'Show %s, om.Value(%s, %s)' % (self.tag(st, prefix), key, render_obj(st['dflt'])))
            elif c in ('om', 'sa'):
                self.emit(ind, 'Show %s, %s.Value(%s)' % (self.tag(st, prefix), c, key))
            elif c == 'on':
                self.emit(ind, 'Print %s, on.Value(%s)' % (self.tag(st, prefix), key))
            elif c in ('so', 'so2'):
                self.emit(ind, 'Print %s, %s.HasKey(%s)' % (self.tag(st, prefix), c, key))
            elif st['form'] == 'object':
                self.emit(ind, 'Show %s, %s.ObjectValue(%s)' % (self.tag(st, prefix), c, key))
            elif st['form'] == 'value':
                self.emit(ind, 'Print %s, %s.Value(%s)' % (self.tag(st, prefix), c, key))
            else:
                self.emit(ind, 'Print %s, %s.HasKey(%s)' % (self.tag(st, prefix), c, key))
        elif k == 'count':
            self.emit(ind, 'Print %s, %s.Count' % (self.tag(st, prefix), c))
        elif k == 'dispose':
            self.emit(ind, '%s.Dispose' % c)
        elif k == 'pnil':
            self.emit(ind, 'p(%d) = Nil' % st['i'])
        elif k == 'palias':
            self.emit(ind, 'p(%d) = p(%d)' % (st['i'], st['j']))
        elif k == 'rnew':
            self.emit(ind, '%s = %s.ListAll' % (reader_of(c), c))
        elif k == 'rnil':
            self.emit(ind, '%s = Nil' % reader_of(c))
        elif k == 'rmove':
            self.emit(ind, 'Print %s, %s.MoveNext' % (self.tag(st, prefix), reader_of(c)))
        elif k == 'rkey':
            r = reader_of(c)
            if c == 'sa':
                self.emit(ind, 'Print %s, %s.Key' % (self.tag(st, prefix), r))
            elif c.startswith('nm'):
                if prog.kind_of(c).key_is_object:
                    self.emit(ind, 'Show %s, %s.ObjectKey' % (self.tag(st, prefix), r))
                else:
                    self.emit(ind, 'Print %s, %s.Key' % (self.tag(st, prefix), r))
            else:
                self.emit(ind, 'Show %s, %s.Key' % (self.tag(st, prefix), r))
        elif k == 'rval':
            r = reader_of(c)
            if c == 'on':
                self.emit(ind, 'Print %s, %s.Value' % (self.tag(st, prefix), r))
            elif c.startswith('nm'):
                if prog.kind_of(c).value_type == 0:
                    self.emit(ind, 'Show %s, %s.ObjectValue' % (self.tag(st, prefix), r))
                else:
                    self.emit(ind, 'Print %s, %s.Value' % (self.tag(st, prefix), r))
            else:
                self.emit(ind, 'Show %s, %s.Value' % (self.tag(st, prefix), r))
        elif k == 'rnext':
            self.emit(ind, 'Show %s, %s.NextValue' % (self.tag(st, prefix), reader_of(c)))
        elif k == 'walk':
            # a destructor's walks have readers of their own: one may run while a walk of
            # the body's changes the container
            w = st['var'] = ('dw' if prefix[0] == 'd' else 'w') + c
            t = self.tag(st, prefix)
            self.emit(ind, '%s = %s.ListAll' % (w, c))
            self.emit(ind, 'While %s.MoveNext' % w)
            if c == 'sa':
                self.emit(ind + 1, 'Print %s, %s.Key' % (t, w))
            elif c.startswith('nm'):
                kind = prog.kind_of(c)
                if kind.key_is_object:
                    self.emit(ind + 1, 'Show %s, %s.ObjectKey' % (t, w))
                elif kind.value_type == 0:
                    self.emit(ind + 1, 'Print %s, %s.Key' % (t, w))
                else:
                    self.emit(ind + 1, 'Print %s, %s.Key, %s.Value' % (t, w, w))
            else:
                self.emit(ind + 1, 'Show %s, %s.Key' % (t, w))
            self.emit(ind, 'Wend')
            self.emit(ind, '%s = Nil' % w)
        elif k == 'cwalk':
            # each pass changes the container; `limit` passes of the loop at most, so that a
            # walk that keeps finding what its body stores still ends
            w = st['var'] = 'w' + c
            t = self.tag(st, prefix)
            self.emit(ind, '%s = %s.ListAll' % (w, c))
            self.emit(ind, 'passes = 0')
            self.emit(ind, 'While passes < %d And %s.MoveNext' % (st['limit'] * 4, w))
            self.emit(ind + 1, 'passes = passes + 1')
            if c == 'sa':
                self.emit(ind + 1, 'Print %s, %s.Key' % (t, w))
            else:
                self.emit(ind + 1, 'Show %s, %s.Key' % (t, w))
            for s in st['body']:
                self.statement(s, ind + 1, prefix)
            self.emit(ind, 'Wend')
            self.emit(ind, '%s = Nil' % w)
        elif k == 'ksmake':
            self.emit(ind, 'ks = %s.KeysAnd(%s)' % (st['a'], st['b']))
        elif k == 'kscount':
            self.emit(ind, 'Print %s, %s.KeysAnd(%s).Count' % (self.tag(st, prefix), st['a'], st['b']))
        elif k == 'skey':
            n = '' if st['n'] is None else str(st['n'])
            self.emit(ind, 'Show %s, %s.Key(%s)' % (self.tag(st, prefix), c, n))
        elif k == 'poswalk':
            t = self.tag(st, prefix)
            v = 'i' + t.strip('"').replace('.', '_')
            self.emit(ind, 'For %s As Integer = 1 To %s.Count' % (v, c))
            self.emit(ind + 1, 'Show %s, %s.Key(%s)' % (t, c, v))
            self.emit(ind, 'Next')
        elif k == 'chain':
            t = self.tag(st, prefix)
            v = 'c' + t.strip('"')
            self.emit(ind, 'chainLink = Nil')
            self.emit(ind, 'For %s As Integer = 0 To %d' % (v, st['n'] - 1))
            self.emit(ind + 1, 'Select Case (%s + %d) Mod 6' % (v, st['shift']))
            for f in range(6):
                self.emit(ind + 1, 'Case %d' % f)
                self.emit(ind + 2, 'chainLink = Link%d(chainLink, Marker(%d + %s, (%s * %d + %d) Mod %d))' % (
                    f, st['base'], v, v, st['a'], st['b'], len(prog.classes) + 1))
            self.emit(ind + 1, 'End Select')
            self.emit(ind, 'Next')
            self.emit(ind, 'chainHead = chainLink')
            self.emit(ind, 'chainLink = Nil')
        elif k == 'path':
            self.tag(st, prefix)
            lines, name = numeric.render(st, prog)
            self.routines.extend(lines)
            self.emit(ind, name)
        elif k == 'chaindrop':
            self.emit(ind, 'chainHead = Nil')
        elif k == 'gset':
            self.emit(ind, 'g = %s' % render_obj(st['val']))
        elif k == 'pshow':
            t = self.tag(st, prefix)
            if st['i'] == len(prog.pool):
                self.emit(ind, 'Show %s, g' % t)
            else:
                self.emit(ind, 'Show %s, p(%d)' % (t, st['i']))
        elif k == 'heldub':
            self.emit(ind, 'Print %s, held.Ubound' % self.tag(st, prefix))
        elif k == 'ram':
            self.emit(ind, 'Print %s, %s.RAMUsed' % (self.tag(st, prefix), c))
        elif k == 'pchain':
            t = self.tag(st, prefix)
            v = 'c' + t.strip('"')
            self.emit(ind, 'For %s As Integer = 1 To %d' % (v, st['n']))
            self.emit(ind + 1, 'Dim l%s As New PLink' % v)
            self.emit(ind + 1, 'l%s.NextLink = pHead' % v)
            self.emit(ind + 1, 'pHead = l%s' % v)
            self.emit(ind, 'Next')
            self.emit(ind, 'pHead = Nil')
            self.emit(ind, 'Print %s, "done"' % t)
        elif k == 'meread':
            t = self.tag(st, prefix)
            if c == 'om':
                self.emit(ind, 'Show %s, om.Value(Me)' % t)
            elif c == 'on':
                self.emit(ind, 'Print %s, on.Value(Me)' % t)
            else:
                self.emit(ind, 'Print %s, %s.HasKey(Me)' % (t, c))
        elif k == 'budget':
            self.emit(ind, 'budget = %d' % st['n'])
        elif k == 'shift':
            self.emit(ind, 'Print %s, %s.KeyShift' % (self.tag(st, prefix), c))
        elif k == 'owner':
            self.emit(ind, 'Print %s, %s.Owner Is %s' % (self.tag(st, prefix), reader_of(c), c))
        elif k == 'trycatch':
            t = self.tag(st, prefix)
            self.emit(ind, 'Try')
            for s in st['body']:
                self.statement(s, ind + 1, prefix)
            if st['how'] == 'index':
                self.emit(ind + 1, 'p(%d) = Nil' % len(prog.pool))
            elif st['how'] == 'raise':
                self.emit(ind + 1, 'Raise New Oops(%s)' % t)
            self.emit(ind + 1, 'Print %s, "finished"' % t)
            self.emit(ind, 'Catch e As OutOfBoundsException')
            self.emit(ind + 1, 'Print %s, "out of bounds"' % t)
            self.emit(ind, 'Catch e As Oops')
            self.emit(ind + 1, 'Print %s, "caught", e.Message' % t)
            self.emit(ind, 'End Try')
            for s in st['after']:
                self.statement(s, ind, prefix)
        elif k == 'byref':
            self.emit(ind, 'Swap p(%d), p(%d)' % (st['i'], st['j']))
        elif k == 'array':
            t = self.tag(st, prefix)
            self.emit(ind, 'Redim held(-1)')
            for v in st['vals']:
                self.emit(ind, 'held.Append %s' % render_obj(v))
            if st['how'] == 'remove':
                self.emit(ind, 'held.Remove 0')
            elif st['how'] == 'nil':
                self.emit(ind, 'held(%d) = Nil' % (len(st['vals']) - 1))
            self.emit(ind, 'Print %s, held.Ubound' % t)
            self.emit(ind, 'Redim held(-1)')
        elif k == 'sub':
            # a Sub of its own holding a value in a local while it works
            self.tag(st, prefix)
            st['sub'] = 'Work' + st['tag']
            self.emit(ind, '%s %s' % (st['sub'], render_obj(st['val'])))
        else:
            raise AssertionError(k)


def reader_of(c):
    return READ_OF.get(c, 'r' + c)


def reader_class(prog, c):
    return READER_CLASS.get(c, 'NumberMapReader')


def render(prog):
    """The program's text; sets each printing statement's tag, and returns (text, lines of
    note) where the lines of note name where the leaked map (if any) was made."""
    r = Renderer(prog)
    e = r.emit
    e(0, "' program_fuzzer seed %d" % prog.seed)
    e(0, 'Dim budget As Integer')
    e(0, 'Dim passes As Integer')
    e(0, 'Class Node')
    e(1, 'Dim Id As Integer')
    e(1, 'Sub Constructor(n As Integer)')
    e(2, 'Id = n')
    e(1, 'End Sub')
    e(0, 'End Class')
    e(0, 'Class Oops Inherits RuntimeException')
    e(1, 'Sub Constructor(m As String)')
    e(2, 'Message = m')
    e(1, 'End Sub')
    e(0, 'End Class')
    for name in sorted(prog.classes):
        e(0, 'Class %s Inherits Node' % name)
        e(1, 'Sub Destructor()')
        e(2, 'Print "~%s", Id' % name)
        e(2, 'If budget > 0 Then')
        e(3, 'budget = budget - 1')
        for st in prog.classes[name]:
            r.statement(st, 3, name.lower() + '.')
        e(2, 'End If')
        e(1, 'End Sub')
        e(0, 'End Class')
    e(0, 'Sub Show(tag As String, x As Object)')
    e(1, 'If x Is Nil Then')
    e(2, 'Print tag, "Nil"')
    e(1, 'ElseIf x IsA Node Then')
    e(2, 'Print tag, Node(x).Id')
    e(1, 'Else')
    e(2, 'Print tag, x')
    e(1, 'End If')
    e(0, 'End Sub')
    e(0, 'Class PLink')
    e(1, 'Dim NextLink As PLink')
    e(1, 'Sub Destructor()')
    e(2, 'Dim n As PLink = NextLink')
    e(2, 'NextLink = Nil')
    e(1, 'End Sub')
    e(0, 'End Class')
    e(0, 'Dim pHead As PLink')
    e(0, 'Dim chainHead As Object')
    e(0, 'Dim g As Node')
    e(0, 'Dim chainLink As Object')
    e(0, 'Function Marker(n As Integer, kind As Integer) As Node')
    e(1, 'Select Case kind')
    for i, name in enumerate(['Node'] + sorted(prog.classes)):
        e(1, 'Case %d' % i)
        e(2, 'Return New %s(n)' % name)
    e(1, 'End Select')
    e(0, 'End Function')
    links = [
        ('ObjectMap', ['If nx Is Nil Then', '  l.Value(mk) = mk', 'Else', '  l.Value(mk) = nx', 'End If']),
        ('SparseArray', ['l.Value(0) = nx', 'l.Value(1) = mk']),
        ('SetOfObjects', ['l.HasKey(nx) = True', 'l.HasKey(mk) = True']),
        ('ObjectNumbers', ['l.Value(nx) = 1', 'l.Value(mk) = 2']),
        ('NumberMap(False, 0, 0)', ['l.ObjectValue(1) = nx', 'l.ObjectValue(2) = mk']),
        ('NumberMap(True, 0, 3)', ['l.Value(nx) = 7', 'l.Value(mk) = 9'])]
    for i, (cls, body) in enumerate(links):
        e(0, 'Function Link%d(nx As Object, mk As Node) As Object' % i)
        e(1, 'Dim l As New %s' % cls)
        for line in body:
            e(1, line)
        e(1, 'Return l')
        e(0, 'End Function')
    e(0, 'Sub Swap(ByRef a As Node, ByRef b As Node)')
    e(1, 'Dim t As Node = a')
    e(1, 'a = b')
    e(1, 'b = t')
    e(0, 'End Sub')
    e(0, 'Dim p(%d) As Node' % (len(prog.pool) - 1))
    e(0, 'Dim held() As Node')
    for c in PLAIN:
        e(0, 'Dim %s As New %s' % (c, CONTAINER_CLASS[c]))
    for i, kind in enumerate(prog.numbermaps):
        e(0, 'Dim nm%d As New NumberMap(%s, %d, %d, %s)' % (
            i, 'True' if kind.key_is_object else 'False', kind.shift, kind.value_type,
            'True' if kind.counting else 'False'))
    e(0, 'Dim ks As SetOfObjects')
    for c in prog.containers():
        e(0, 'Dim %s As %s' % (reader_of(c), reader_class(prog, c)))
        e(0, 'Dim w%s As %s' % (c, reader_class(prog, c)))
        e(0, 'Dim dw%s As %s' % (c, reader_class(prog, c)))
    for i in prog.making:
        e(0, 'p(%d) = New %s(%d)' % (i, prog.pool[i], i))
    e(0, 'Dim first As New SetOfObjects')
    e(0, 'For i As Integer = 0 To %d' % (len(prog.pool) - 1))
    e(1, 'first.HasKey(p(i)) = True')
    e(0, 'Next')
    e(0, 'Dim walk As ObjectSetReader = first.ListAll')
    e(0, 'While walk.MoveNext')
    e(1, 'Print "order", Node(walk.Key).Id')
    e(0, 'Wend')
    e(0, 'walk = Nil')
    e(0, 'first = Nil')
    for c in prog.containers():
        e(0, '%s = %s.ListAll' % (reader_of(c), c))
    e(0, 'budget = %d' % prog.budget)
    # Subs made for 'sub' statements are declared after the body's text is known
    subs = []
    body_start = len(r.lines)
    for st in prog.body:
        r.statement(st, 0, 's')
        collect_subs(st, subs)
    body = r.lines[body_start:]
    del r.lines[body_start:]
    for st in subs:
        e(0, 'Sub %s(v As Node)' % st['sub'])
        e(1, 'Dim mine As Node = v')
        for s in st['body']:
            r.statement(s, 1, st['tag'] + '.')
        e(1, 'Print %s, "done"' % ('"%s"' % st['tag']))
        e(0, 'End Sub')
    fault_at = None
    if prog.ending == 'fault':
        lines, fault_call, where = numeric.render_fault(prog.fault)
        base = len(r.lines) + 1
        fault_at = (where[0] + base, where[1], None if where[2] is None else where[2] + base)
        r.lines.extend(lines)
    r.lines.extend(r.routines)
    r.lines.extend(body)
    # the end: everything taken apart in a fixed order
    e(0, 'budget = 0')
    for c in prog.containers():
        e(0, '%s = Nil' % reader_of(c))
    e(0, 'ks = Nil')
    e(0, 'chainHead = Nil')
    e(0, 'g = Nil')
    e(0, 'Redim held(-1)')
    for c in prog.containers():
        e(0, '%s.Dispose' % c)
    for i in range(len(prog.pool)):
        e(0, 'p(%d) = Nil' % i)
    e(0, 'Print "end"')
    leak_line = None
    if prog.ending == 'raise':
        e(0, 'Raise New Oops("the end")')
    elif prog.ending == 'fault':
        e(0, fault_call)
    elif prog.ending == 'leak':
        leak_line = e(0, 'Dim leak As New ObjectMap')
        e(0, 'leak.Value(leak) = leak')
    return '\n'.join(r.lines) + '\n', {'leak_line': leak_line, 'raise_line': len(r.lines),
                                       'fault_at': fault_at}


def collect_subs(st, out):
    if st['k'] == 'sub':
        out.append(st)
    for s in st.get('body', []) + st.get('after', []):
        collect_subs(s, out)
