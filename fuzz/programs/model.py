"""What a generated program must print, from the documented rules (docs/reference.md,
docs/language.md), for program_fuzzer.py.

The model runs the program's statements (generator.py) over its own containers, readers
and reference counts, and compares each line it would print with the line plugin-host
printed, as it goes. Three things it cannot know in advance come from the run itself or
are tried in turn:
  - the address order of the pool, which orders every object key: the program's first
    walk prints it ("order" lines), and the model takes it from there;
  - an order of releases the rules leave open (a removal that releases a key and a value;
    the elements of an array; the links of a chain of containers; a Dispose() deferred past
    50 nested destructions): each is a choice point, and check() tries the choices depth
    first until one order gives exactly the real output, so the model accepts no line that
    no legal order prints (Dispose() itself releases in its documented order);
  - reads the rules leave open (a NumberMap reader after its map changed mid-walk, a map
    reader stepped after a Dispose() and a refill): a wildcard line, which must be there
    with its tag and anything after it.
Where a program reaches a case the rules do not settle at all (a reader used while its
container is being disposed), the model raises Unspecified and the program is set aside,
never compared. A reader whose entry came back (its key stored again after a removal or a
Dispose(), its value stored back) is settled: its object properties hand the object out
again while the container holds it there.
"""


import collections

import numeric_model


class Unspecified(Exception):
    """The documented rules do not say what this program prints."""


class Diverged(Exception):
    def __init__(self, index, expected):
        Exception.__init__(self, index, expected)
        self.index = index
        self.expected = expected


class Obj:
    __slots__ = ('cls', 'id', 'refs', 'alive', 'rank', 'serial')

    def __init__(self, cls, ident, serial):
        self.cls = cls
        self.id = ident
        self.refs = 1
        self.alive = True
        self.rank = None
        self.serial = serial


def dies_now(o):
    """Whether releasing o now runs its destructor, which prints death_line(o) first."""
    return isinstance(o, Obj) and o.refs == 1 and o.cls not in ('Node', 'Oops')


def death_line(o):
    return '~%s %d' % (o.cls, o.id)


def same_key(c, a, b):
    return a == b if c.family == 'sa' else a is b


def obj_text(o):
    if o is None:
        return 'Nil'
    if isinstance(o, Entries):
        return '%s#%d' % (CLASS_NAMES[o.family], o.label)
    return str(o.id)


CLASS_NAMES = {'om': 'ObjectMap', 'sa': 'SparseArray', 'on': 'ObjectNumbers', 'so': 'SetOfObjects'}


class Entries:
    """A plugin container of the four families other than NumberMap: key -> [value, version]."""

    cls = 'container'  # its death releases what it holds: never quiet

    def __init__(self, name, family, label):
        self.name = name
        self.family = family   # 'om', 'sa', 'on', 'so'
        self.label = label     # SetOfObjects#2
        self.entries = {}
        self.disposing = False
        self.readers = []
        self.refs = 1          # the global's; only KeysAnd results are ever destroyed
        self.alive = True

    def sorted_keys(self):
        if self.family == 'sa':
            return sorted(self.entries)
        return sorted(self.entries, key=lambda o: o.rank)


class NMap:
    def __init__(self, name, kind):
        self.name = name
        self.kind = kind
        self.cells = {}        # slot (number, or key object) -> value (number or object)
        self.disposed = False
        self.frozen = 0
        self.disposing = False
        self.readers = []
        self.ever_stored = False  # a node may stay after its value is cleared

    def count(self):
        if self.disposed:
            return self.frozen
        k = self.kind
        if k.key_is_object or k.value_type == 0 or k.counting:
            return len(self.cells)
        return 0

    def sorted_slots(self):
        if self.kind.key_is_object:
            return sorted(self.cells, key=lambda o: o.rank)
        return sorted(self.cells)


class Reader:
    def __init__(self, container):
        self.c = container
        self.state = 'before'  # before, on, ended, disposed, unknown, stopped, stopping
        self.key = None
        self.value = None
        self.version = None
        self.removed = False
        self.readded = False
        self.saw_false = False
        self.on_disposed = False
        self.kept = None       # NumberMap reader on a value when its map was disposed of: (key, value)


class Model:
    def __init__(self, prog, actual, chooser, meta):
        self.prog = prog
        self.actual = actual
        self.chooser = chooser
        self.meta = meta
        self.out = []
        self.serial = 0
        self.budget = 0
        self.pool = []
        self.held = []
        self.known = prog.known_faults
        self.c = {}
        for name in ('om', 'sa', 'on', 'so', 'so2'):
            self.c[name] = Entries(name, 'so' if name == 'so2' else name, 2 if name == 'so2' else 1)
        self.set_labels = 3    # so, so2 and the program's first walk's set
        self.map_labels = 1    # om
        self.chain = []        # the markers the chain under chainHead holds
        self.deferral = None   # while a long chain comes apart: what waits for its end
        self.g = None
        for i, kind in enumerate(prog.numbermaps):
            self.c['nm%d' % i] = NMap('nm%d' % i, kind)
        self.readers = {}      # reader variable -> Reader or None
        self.ks = None
        self.depth = 0
        self.calls = 0         # plugin calls in progress
        self.stats = collections.Counter()  # what the program reached, for --stats

    # ---- output
    def emit(self, line):
        i = len(self.out)
        self.out.append(line)
        if i >= len(self.actual) or self.actual[i] != line:
            raise Diverged(i, line)

    def wild(self, tag):
        self.stats['a read the rules leave open'] += 1
        i = len(self.out)
        self.out.append(tag + ' *')
        if i >= len(self.actual) or not self.actual[i].startswith(tag + ' '):
            raise Diverged(i, tag + ' *')

    def next_line(self):
        return self.actual[len(self.out)] if len(self.out) < len(self.actual) else None

    def choose(self, n):
        if n > 1:
            self.stats['a release order left open, of %s' % ('2' if n == 2 else '3 or more')] += 1
        return self.chooser.choose(n) if n > 1 else 0

    # ---- references
    def new(self, cls, ident):
        self.serial += 1
        return Obj(cls, ident, self.serial)

    def hold(self, o):
        if o is not None:
            if not o.alive:
                raise AssertionError('model holds a dead object')
            o.refs += 1

    def release(self, o):
        if o is None:
            return
        o.refs -= 1
        if o.refs == 0:
            if isinstance(o, Entries):
                self.destroy_container(o)
            else:
                self.die(o)

    def release_all(self, objs, deferring=False):
        """Releases in an order the rules leave open: the objects without destructors
        first (when they die nothing shows), then the others in a chosen order. With
        `deferring`, releases deferred meanwhile (deferred()) join the objects left."""
        objs = [o for o in objs if o is not None]
        quiet = [o for o in objs if o.cls == 'Node']
        loud = [o for o in objs if o.cls != 'Node']
        for o in quiet:
            self.release(o)
        outer = self.deferral
        if deferring:
            self.deferral = loud
        while loud:
            for o in [o for o in loud if o.cls == 'Node']:
                loud.remove(o)
                self.release(o)
            if not loud:
                break
            # An object that dies now prints its line first: one whose line is not the
            # next the run printed cannot come next. Of the others, one that prints that
            # line is tried first. Only the order of the tries depends on the run.
            nxt = self.next_line()
            viable = [o for o in loud if not dies_now(o) or death_line(o) == nxt] or loud[:1]
            viable.sort(key=lambda o: not dies_now(o))
            o = viable[self.choose(len(viable))]
            loud.remove(o)
            self.release(o)
        if deferring:
            self.deferral = outer

    def die(self, o):
        o.alive = False
        if o.cls == 'Node':
            return
        if o.cls == 'Oops':
            return
        self.stats['destructor run inside a plugin call' if self.calls else 'destructor run'] += 1
        if self.budget > 0:
            self.stats['destructor at nesting depth %d' % min(self.depth + 1, 3)] += 1
        self.depth += 1
        o.refs += 1           # Me
        self.emit('~%s %d' % (o.cls, o.id))
        if self.budget > 0:
            self.budget -= 1
            for st in self.prog.classes[o.cls]:
                self.statement(st)
        o.refs -= 1
        self.depth -= 1

    def value_of(self, v):
        """An operand's object and whether it is a temporary of the statement."""
        if v[0] == 'nil':
            return None, False
        if v[0] == 'p':
            return self.pool[v[1]], False
        if v[0] == 'new':
            return self.new(v[1], v[2]), True
        if v[0] == 'ks':
            return self.ks, False
        if v[0] == 'c':
            return self.c[v[1]], False
        raise AssertionError(v)

    def call_args(self, *operands):
        """Evaluates a plugin call's object operands; the call holds each until it returns."""
        objs = []
        for v in operands:
            if v is None or v[0] in ('n', 'b'):
                objs.append(None)
                continue
            o, temp = self.value_of(v)
            if o is not None and not temp:
                o.refs += 1
            objs.append(o)
        return objs

    def end_call(self, objs):
        self.release_all(objs)

    # ---- containers
    def touch(self, c):
        """A use of c by the program. A container being disposed reads as empty but for what
        destructors store meanwhile (a NumberMap ignores those stores); its readers'
        answers then are not settled."""

    def touch_reader(self, c):
        if c.disposing:
            raise Unspecified('a reader of %s used while it is being disposed' % c.name)

    def entry_removed(self, c, key):
        for r in c.readers:
            if r.state == 'on' and same_key(c, r.key, key):
                r.removed = True

    def entry_added(self, c, key):
        for r in c.readers:
            if (r.state == 'on' and r.removed or r.state == 'disposed') and same_key(c, r.key, key):
                r.readded = True

    def entries_set(self, c, key, val):
        """om/sa: val an object or None. Returns the objects to release."""
        e = c.entries.get(key)
        if val is None:
            if e is None:
                return []
            del c.entries[key]
            self.entry_removed(c, key)
            return [e[0]] + ([key] if c.family == 'om' else [])
        if e is None:
            self.hold(val)
            if c.family == 'om':
                self.hold(key)
            c.entries[key] = [val, self.version()]
            self.entry_added(c, key)
            return []
        if e[0] is val:
            return []
        self.hold(val)
        old = e[0]
        e[0] = val
        e[1] = self.version()
        return [old]

    def version(self):
        self.serial += 1
        return self.serial

    def set_(self, st):
        self.calls += 1
        try:
            self.set_in_call_(st)
        finally:
            self.calls -= 1

    def set_in_call_(self, st):
        c = self.c[st['c']]
        self.touch(c)
        fam = st['c']
        if fam == 'om':
            key, val = self.call_args(st['key'], st['val'])
            released = [] if key is None else self.entries_set(c, key, val)
            self.release_all(released)
            self.end_call([key, val])
        elif fam == 'sa':
            (val,) = self.call_args(st['val'])
            released = self.entries_set(c, st['key'][1], val)
            self.release_all(released)
            self.end_call([val])
        elif fam == 'on':
            (key,) = self.call_args(st['key'])
            n = st['val'][1] & 0xffffffff
            released = []
            if key is not None:
                e = c.entries.get(key)
                if n == 0:
                    if e is not None:
                        del c.entries[key]
                        self.entry_removed(c, key)
                        released = [key]
                elif e is None:
                    self.hold(key)
                    c.entries[key] = [n, self.version()]
                    self.entry_added(c, key)
                else:
                    e[0] = n
            self.release_all(released)
            self.end_call([key])
        elif fam in ('so', 'so2'):
            (key,) = self.call_args(st['key'])
            released = []
            if key is not None:
                e = c.entries.get(key)
                if st['val'][1]:
                    if e is None:
                        self.hold(key)
                        c.entries[key] = [True, self.version()]
                        self.entry_added(c, key)
                else:
                    if e is not None:
                        del c.entries[key]
                        self.entry_removed(c, key)
                        released = [key]
            self.release_all(released)
            self.end_call([key])
        else:
            self.nm_set(c, st)

    def nm_set(self, c, st):
        kind = c.kind
        objects = st['val'][0] != 'n'
        if objects:
            key, val = self.call_args(st['key'] if st['key'][0] != 'n' else None, st['val'])
        else:
            key, val = self.call_args(st['key'] if st['key'][0] != 'n' else None, None)
        released = []
        changed = False
        if c.disposed:
            pass
        elif kind.key_is_object and st['key'][0] == 'n':
            pass  # the UInt32 forms of a map with object keys do nothing
        elif kind.key_is_object and key is None:
            pass
        elif objects and kind.value_type != 0:
            raise AssertionError('an object stored as an address')
        elif not objects and kind.value_type == 0:
            pass  # Value(k) = n on an object-valued map does nothing
        else:
            if kind.key_is_object:
                slot = key
            else:
                raw = st['key'][1]
                slot = kind.slot(raw)
                if objects and raw == 0:
                    slot = None  # key 0 as given never holds an object
            if slot is not None:
                c.ever_stored = True  # a store of 0 may make nodes too
                old = c.cells.get(slot)
                if objects:
                    new = val
                else:
                    mask = {1: 1, 2: 255, 3: 0xffffffff}[kind.value_type]
                    new = st['val'][1] & mask
                    if new == 0:
                        new = None
                if new is None:
                    if old is not None:
                        del c.cells[slot]
                        changed = True
                        if objects:
                            released.append(old)
                        if kind.key_is_object:
                            released.append(key)
                elif old is None:
                    if objects:
                        self.hold(new)
                    if kind.key_is_object:
                        self.hold(key)
                    c.cells[slot] = new
                    c.ever_stored = True
                    changed = True
                elif (old is not new) if objects else (old != new):
                    if objects:
                        self.hold(new)
                        released.append(old)
                    c.cells[slot] = new
                    changed = True
        if changed:
            for r in c.readers:
                if r.state == 'on':
                    r.state = 'unknown'
        self.release_all(released)
        self.end_call([key, val])

    def dispose(self, c):
        if isinstance(c, NMap) and c.disposed:
            return  # disposing twice does nothing more
        if c.disposing:
            raise Unspecified('%s disposed while it is being disposed' % c.name)
        if isinstance(c, NMap):
            c.frozen = c.count()
            c.disposed = True
            for r in c.readers:
                if r.state in ('on', 'unknown'):
                    # on a value it keeps its Key and Value; after a change mid-walk they
                    # are whatever the walk stood on, which the rules leave open
                    r.kept = (r.key, c.cells[r.key]) if r.state == 'on' else None
                    r.state = 'stopping'
                elif r.state in ('before', 'ended'):
                    r.state = 'stopped'
            released = []
            for slot in c.sorted_slots():
                v = c.cells[slot]
                if c.kind.value_type == 0:
                    released.append(v)
                if c.kind.key_is_object:
                    released.append(slot)
            c.cells = {}
            if self.deferred(released):
                return
            c.disposing = True
            for o in released:  # ascending key order, each value before its object key
                self.release(o)
            c.disposing = False
            return
        keys = c.sorted_keys()
        for r in c.readers:
            if r.state == 'on' and keys:
                r.state = 'disposed'
                r.saw_false = False
                r.readded = False
            elif r.state == 'on' or (r.state == 'disposed' and keys):
                # emptied by removals, then disposed; or disposed again after a refill
                r.state = 'unknown'
        first = True
        while keys:
            entries = c.entries
            c.entries = {}
            if c.family == 'om':
                released = []
                for k in keys:
                    released += [k, entries[k][0]]
            elif c.family == 'sa':
                released = [entries[k][0] for k in keys]
            else:
                released = keys
            if first and self.deferred(released):
                return
            first = False
            c.disposing = True
            # ascending key order (by address for objects), an ObjectMap pair's key before
            # its value; then what destructors stored meanwhile, the same way
            for o in released:
                self.release(o)
            c.disposing = False
            keys = c.sorted_keys()
            if keys:
                self.stats['Dispose releases what its destructors stored'] += 1

    def deferred(self, released):
        """Whether a Dispose() or destruction hands its releases to the outermost destruction.
        The library does so past a depth of nested destructions (50), which a long chain
        reaches: inside the drop of a chain of 40 links or more, a destructor's Dispose() may
        be deferred, and its releases then come in any order among the chain's own."""
        if self.deferral is None or self.depth == 0:
            return False
        dying = [o for o in released if dies_now(o)]
        hidden = any(isinstance(o, Entries) and o.refs == 1 for o in released)
        if hidden or not dying or any(death_line(o) == self.next_line() for o in dying):
            if self.choose(2) == 0:
                return False
        # else released at once, the next line would be one of theirs: it is not
        self.stats['releases deferred to the outermost destruction'] += 1
        self.deferral.extend(o for o in released if o is not None)
        return True

    def destroy_container(self, c):
        """The last reference on a KeysAnd result went: destroyed, as Dispose() empties it."""
        c.alive = False
        members = c.sorted_keys()
        c.entries = {}
        if self.deferred(members):
            return
        c.disposing = True
        for o in members:  # as Dispose() does, in address order
            self.release(o)
        c.disposing = False

    def destroy_set(self, c):
        self.release(c)

    # ---- readers
    def reader(self, name):
        r = self.readers.get(name)
        return r

    def new_reader(self, cname):
        c = self.c[cname]
        self.touch_reader(c)
        r = Reader(c)
        if isinstance(c, NMap) and c.disposed:
            r.state = 'stopped'
            r.on_disposed = True
        c.readers.append(r)
        return r

    def drop_reader(self, r):
        if r is not None:
            r.c.readers.remove(r)

    def move(self, r, tag=None):
        """MoveNext: True, False, or None when the rules leave the answer open."""
        c = r.c
        self.touch_reader(c)
        if isinstance(c, NMap):
            if r.state == 'unknown':
                return None
            if r.state == 'stopping':
                return False  # and it keeps or clears its Key and Value: not settled
            if r.state == 'stopped' or c.disposed:
                r.state = 'stopped'
                return False
            slots = c.sorted_slots()
            if r.state == 'on':
                cur = r.key
                if c.kind.key_is_object:
                    later = [s for s in slots if s.rank > cur.rank]
                else:
                    later = [s for s in slots if s > cur]
            else:
                later = slots
            if not later:
                r.state = 'ended'
                r.key = None
                return False
            r.state = 'on'
            r.key = later[0]
            return True
        if r.state == 'unknown':
            return None
        keys = c.sorted_keys()
        if r.state == 'disposed':
            if not keys:
                self.stats['reader step after Dispose'] += 1
                r.saw_false = True
                return False
            if c.family != 'so':
                r.state = 'unknown'  # a map's reader then: not settled
                return None
        if r.state == 'disposed':
            self.stats['set reader goes on after Dispose and a refill'] += 1
        elif r.state == 'on' and r.removed:
            self.stats['reader step from a removed entry'] += 1
        if r.state in ('on', 'disposed'):
            cur = r.key
            if c.family == 'sa':
                later = [k for k in keys if k > cur]
            else:
                later = [k for k in keys if k.rank > cur.rank]
        else:
            later = keys
        r.removed = r.readded = False
        if not later:
            r.state = 'ended'
            r.key = r.value = None
            return False
        r.state = 'on'
        r.key = later[0]
        e = c.entries[r.key]
        r.value, r.version = e[0], e[1]
        return True

    def reader_key(self, r):
        """The reader's Key (ObjectKey for NumberMap object keys); '?' when left open."""
        c = r.c
        self.touch_reader(c)
        if isinstance(c, NMap):
            if r.state == 'stopping' and c.kind.key_is_object:
                return None  # the map holds no key any more
            if r.state == 'stopping' and r.kept is not None:
                self.stats['NumberMap reader keeps its Key after Dispose'] += 1
                return r.kept[0]
            if r.state in ('unknown', 'stopping'):
                return '?'
            if r.state != 'on':
                return None if c.kind.key_is_object else 0
            if c.kind.key_is_object:
                return r.key if r.key in c.cells else None
            return r.key
        if r.state in ('unknown',):
            return '?'
        # Still standing on the entry (on it, or disposed of under it with no step since):
        # a number key is the copy; an object key is handed out while the container holds
        # it, stored again after a removal or Dispose() included.
        if r.state != 'on' and not (r.state == 'disposed' and not r.saw_false):
            return 0 if c.family == 'sa' else None
        if c.family == 'sa':
            return r.key
        if r.key in c.entries and (r.readded or r.state == 'disposed'):
            self.stats['reader key stored again under it'] += 1
        return r.key if r.key in c.entries else None

    def reader_value(self, r):
        c = r.c
        self.touch_reader(c)
        if isinstance(c, NMap):
            if r.state == 'stopping' and c.kind.value_type == 0:
                return None  # the map holds no value any more
            if r.state == 'stopping' and r.kept is not None:
                return r.kept[1]
            if r.state in ('unknown', 'stopping'):
                return '?'
            if r.state != 'on':
                return None if c.kind.value_type == 0 else 0
            return c.cells.get(r.key, None if c.kind.value_type == 0 else 0)
        if r.state == 'unknown':
            return '?'
        standing = r.state == 'on' or (r.state == 'disposed' and not r.saw_false)
        if c.family == 'on':
            return r.value if standing else 0  # the number as the reader stepped onto it
        if not standing:
            return None
        # handed out while the map holds that very object under the reader's key, stored
        # back after a removal, a replacement or Dispose() included
        e = c.entries.get(r.key)
        if e is None or e[0] is not r.value:
            return None
        if e[1] != r.version:
            self.stats['reader value stored back under it'] += 1
        return r.value

    # ---- statements
    def show(self, tag, v):
        if isinstance(v, str) and v == '?':
            self.wild(tag)
        elif v is None or isinstance(v, (Obj, Entries)):
            self.emit('%s %s' % (tag, obj_text(v)))
        elif isinstance(v, bool):
            self.emit('%s %s' % (tag, 'True' if v else 'False'))
        else:
            self.emit('%s %d' % (tag, v))

    def statement(self, st):
        k = st['k']
        self.stats[('in a destructor: ' if self.depth else 'statement: ') + k +
                   (' ' + st['c'] if 'c' in st and st['c'][:2] != 'nm' else
                    ' NumberMap' if 'c' in st else '')] += 1
        getattr(self, 'st_' + k)(st)

    def st_set(self, st):
        self.set_(st)

    def st_get(self, st):
        c = self.c[st['c']]
        self.touch(c)
        tag = st['tag']
        fam = st['c']
        if fam in ('om', 'on', 'so', 'so2'):
            key = self.pool[st['key'][1]] if st['key'][0] == 'p' else None
            e = c.entries.get(key) if key is not None else None
            if fam == 'om':
                if 'dflt' in st:
                    d = self.pool[st['dflt'][1]] if st['dflt'][0] == 'p' else None
                    self.show(tag, e[0] if e else d)
                else:
                    self.show(tag, e[0] if e else None)
            elif fam == 'on':
                self.show(tag, e[0] if e else 0)
            else:
                self.show(tag, e is not None)
            return
        if fam == 'sa':
            e = c.entries.get(st['key'][1])
            self.show(tag, e[0] if e else None)
            return
        kind = c.kind
        if st['key'][0] == 'n':
            if kind.key_is_object:
                v = None  # a number looked up as an address no object has
            else:
                v = c.cells.get(kind.slot(st['key'][1]))  # key 0 reads the place it shares
        else:
            key = self.pool[st['key'][1]] if st['key'][0] == 'p' else None
            if not kind.key_is_object:
                raise AssertionError('an object key on a UInt32 map')
            v = c.cells.get(key) if key is not None else None
        form = st['form']
        if form == 'has':
            self.show(tag, v is not None)
        elif form == 'object':
            self.show(tag, v if kind.value_type == 0 else None)
        else:
            self.show(tag, 0 if v is None else v)

    def st_count(self, st):
        c = self.c[st['c']]
        self.touch(c)
        self.show(st['tag'], c.count() if isinstance(c, NMap) else len(c.entries))

    def st_dispose(self, st):
        c = self.c[st['c']]
        on = [r for r in c.readers if r.state == 'on']
        if on:
            self.stats['Dispose during a walk'] += 1
        self.calls += 1
        self.dispose(c)
        self.calls -= 1

    def st_pnil(self, st):
        old = self.pool[st['i']]
        self.pool[st['i']] = None
        self.release(old)

    def st_palias(self, st):
        new = self.pool[st['j']]
        self.hold(new)
        old = self.pool[st['i']]
        self.pool[st['i']] = new
        self.release(old)

    def reader_var(self, st):
        from generator import reader_of
        return reader_of(st['c'])

    def st_rnew(self, st):
        name = self.reader_var(st)
        r = self.new_reader(st['c'])
        old = self.readers.get(name)
        self.readers[name] = r
        self.drop_reader(old)

    def st_rnil(self, st):
        name = self.reader_var(st)
        old = self.readers.get(name)
        self.readers[name] = None
        self.drop_reader(old)

    def need_reader(self, st):
        r = self.readers.get(self.reader_var(st))
        if r is None:
            raise Unspecified('a reader used before it was made')  # NilObjectException
        return r

    def st_rmove(self, st):
        r = self.need_reader(st)
        m = self.move(r)
        self.show(st['tag'], '?' if m is None else m)

    def st_rkey(self, st):
        r = self.need_reader(st)
        self.show(st['tag'], self.reader_key(r))

    def st_rval(self, st):
        r = self.need_reader(st)
        v = self.reader_value(r)
        c = r.c
        if isinstance(c, NMap) and c.kind.value_type != 0 and v is None:
            v = 0
        self.show(st['tag'], v)

    def st_rnext(self, st):
        r = self.need_reader(st)
        m = self.move(r)
        if m is None:
            self.wild(st['tag'])
            return
        if r.c.family == 'so':
            self.show(st['tag'], self.reader_key(r) if m else None)
        else:
            self.show(st['tag'], self.reader_value(r) if m else None)

    def st_walk(self, st):
        c = self.c[st['c']]
        name = st['var']
        r = self.new_reader(st['c'])
        old = self.readers.get(name)
        self.readers[name] = r
        self.drop_reader(old)
        tag = st['tag']
        while True:
            m = self.move(r)
            if not m:
                break
            if isinstance(c, NMap):
                if c.kind.key_is_object:
                    self.show(tag, self.reader_key(r))
                elif c.kind.value_type == 0:
                    self.show(tag, self.reader_key(r))
                else:
                    self.emit('%s %d %d' % (tag, r.key, c.cells[r.key]))
            else:
                self.show(tag, self.reader_key(r))
        self.readers[name] = None
        self.drop_reader(r)

    def st_cwalk(self, st):
        name = st['var']
        r = self.new_reader(st['c'])
        old = self.readers.get(name)
        self.readers[name] = r
        self.drop_reader(old)
        passes = 0
        while passes < st['limit'] * 4:
            m = self.move(self.readers[name])
            if m is None:
                raise Unspecified('a walk whose steps the rules leave open')
            if not m:
                break
            passes += 1
            self.show(st['tag'], self.reader_key(self.readers[name]))
            for s in st['body']:
                self.statement(s)
        r = self.readers[name]
        self.readers[name] = None
        self.drop_reader(r)

    def intersect(self, a, b):
        if b == 'Nil':
            c = self.c[a]  # the set itself, not a copy
            self.touch(c)
            self.hold(c)
            return c
        ca, cb = self.c[a], self.c[b]
        self.touch(ca)
        self.touch(cb)
        self.set_labels += 1
        res = Entries('ks', 'so', self.set_labels)
        for k in ca.sorted_keys():
            if k in cb.entries:
                self.hold(k)
                res.entries[k] = [True, self.version()]
        return res

    def st_ksmake(self, st):
        new = self.intersect(st['a'], st['b'])
        old = self.ks
        self.ks = new
        self.destroy_set(old)

    def st_kscount(self, st):
        res = self.intersect(st['a'], st['b'])
        self.show(st['tag'], len(res.entries))
        self.destroy_set(res)

    def st_chain(self, st):
        classes = ['Node'] + sorted(self.prog.classes)
        markers = []
        for i in range(st['n']):
            family = (i + st['shift']) % 6
            if family == 0:
                self.map_labels += 1
            elif family == 2:
                self.set_labels += 1
            markers.append(self.new(classes[(i * st['a'] + st['b']) % len(classes)], st['base'] + i))
        self.stats['chain of %s links' % ('1-5' if st['n'] <= 5 else '30-61' if st['n'] <= 61 else '100-300')] += 1
        self.drop_chain(markers)

    def st_gset(self, st):
        new, temp = self.value_of(st['val'])
        if not temp:
            self.hold(new)
        old = self.g
        self.g = new       # in place before the old value goes
        self.release(old)

    def st_pshow(self, st):
        self.show(st['tag'], self.g if st['i'] == len(self.pool) else self.pool[st['i']])

    def st_heldub(self, st):
        self.show(st['tag'], len(self.held) - 1)

    def st_pchain(self, st):
        self.emit('%s done' % st['tag'])

    def st_chaindrop(self, st):
        self.drop_chain([])

    def drop_chain(self, new):
        # The order a chain's containers release their markers in, one inside another's
        # destruction or deferred past a depth, is the library's: any order.
        old = self.chain
        self.chain = new
        self.calls += 1
        self.release_all(old, deferring=len(old) >= 40)
        self.calls -= 1

    def st_poswalk(self, st):
        c = self.c[st['c']]
        self.touch(c)
        for o in c.sorted_keys():
            self.show(st['tag'], o)

    def st_ram(self, st):
        c = self.c[st['c']]
        self.touch(c)
        if c.disposed or (not c.cells and not c.ever_stored):
            self.show(st['tag'], 44)
        else:
            self.wild(st['tag'])

    def st_meread(self, st):
        # the dying object is in no container: nothing holds it any more
        c = self.c[st['c']]
        self.touch(c)
        self.show(st['tag'], {'om': None, 'on': 0}.get(st['c'], False))

    def st_skey(self, st):
        c = self.c[st['c']]
        self.touch(c)
        keys = c.sorted_keys()
        n = 1 if st['n'] is None else st['n']
        self.show(st['tag'], keys[n - 1] if 1 <= n <= len(keys) else None)

    def st_path(self, st):
        if st['shape'] == 'cast':
            for c in st['casts']:
                if c['c'] != 'ks':
                    self.touch(self.c[c['c']])
        self.stats['numbers: %s' % st['shape']] += 1
        for line in numeric_model.lines(self, st):
            self.emit(line)

    def st_budget(self, st):
        self.budget = st['n']

    def st_shift(self, st):
        kind = self.c[st['c']].kind
        self.show(st['tag'], 0 if kind.key_is_object or kind.shift > 32 else kind.shift)

    def st_owner(self, st):
        r = self.readers.get('r' + st['c'])
        if r is None:
            self.show(st['tag'], False)  # Nil Is nmX
            return
        self.show(st['tag'], not r.on_disposed)

    def st_trycatch(self, st):
        tag = st['tag']
        for s in st['body']:
            self.statement(s)
        if st['how'] == 'index':
            self.emit('%s out of bounds' % tag)
        elif st['how'] == 'raise':
            self.emit('%s caught %s' % (tag, tag))
        else:
            self.emit('%s finished' % tag)
        for s in st['after']:
            self.statement(s)

    def st_byref(self, st):
        i, j = st['i'], st['j']
        self.pool[i], self.pool[j] = self.pool[j], self.pool[i]

    def st_array(self, st):
        # the array has its new shape before what it lets go of is released
        held = self.held = []
        for v in st['vals']:
            o, temp = self.value_of(v)
            if o is not None and not temp:
                o.refs += 1
            held.append(o)
        if st['how'] == 'remove':
            self.release(held.pop(0))
        elif st['how'] == 'nil':
            old = held[-1]
            held[-1] = None
            self.release(old)
        self.show(st['tag'], len(held) - 1)
        self.held = []
        self.release_all(held)

    def st_sub(self, st):
        o, temp = self.value_of(st['val'])
        if o is not None and not temp:
            o.refs += 1
        for s in st['body']:
            self.statement(s)
        self.emit('%s done' % st['tag'])
        self.release(o)

    # ---- the whole program
    def run(self):
        prog = self.prog
        for i, cls in enumerate(prog.pool):
            self.pool.append(self.new(cls, i))
        n = len(prog.pool)
        order = []
        for line in self.actual[:n]:
            parts = line.split()
            if len(parts) != 2 or parts[0] != 'order' or not parts[1].isdigit():
                break
            order.append(int(parts[1]))
        if sorted(order) != list(range(n)):
            raise Diverged(0, 'order: a walk of the whole pool, each Id once')
        for rank, ident in enumerate(order):
            self.pool[ident].rank = rank
            self.out.append(self.actual[rank])
        for name in prog.containers():
            from generator import reader_of
            self.readers[reader_of(name)] = self.new_reader(name)
        self.budget = prog.budget
        for st in prog.body:
            self.statement(st)
        # the end, as render() writes it
        self.budget = 0
        for name in list(self.readers):
            r = self.readers[name]
            self.readers[name] = None
            self.drop_reader(r)
        old = self.ks
        self.ks = None
        self.destroy_set(old)
        self.drop_chain([])
        self.st_gset({'val': ('nil',)})
        for name in prog.containers():
            self.dispose(self.c[name])
        for i in range(n):
            self.st_pnil({'i': i})
        self.emit('end')
        file = self.meta['file']
        if prog.ending == 'raise':
            return 1, ['%s:%d:1: error: Oops: the end' % (file, self.meta['raise_line'])]
        if prog.ending == 'fault':
            import numeric
            return 1, numeric.fault_error(prog.fault, file, self.meta['fault_at'])
        if prog.ending == 'leak':
            label = 'ObjectMap#%d' % (self.map_labels + 1)
            return 1, ['%s:%d: check: %s is still alive, with 2 references' % (file, self.meta['leak_line'], label),
                       '  %s is held by %s (value under itself, a key): a cycle' % (label, label)]
        return 0, []


class Chooser:
    def __init__(self, prefix):
        self.prefix = prefix
        self.trace = []

    def choose(self, n):
        i = len(self.trace)
        c = self.prefix[i] if i < len(self.prefix) else 0
        self.trace.append((c, n))
        return c


def check(prog, meta, stdout, stderr, status, max_runs=200):
    """Compares a run with the model. Returns (verdict, detail): 'ok' with what the program
    reached; 'unspecified' with why, when the program reaches what the rules leave open
    before it parts from the real output; 'differs' with the expected lines of the model's
    run that got furthest and where it parted.

    The first run of the model takes, at each release order left open, the object whose
    destructor prints the line the real run printed next (Model.release_all); only when it
    parts from the output are the other orders tried, depth first, at most max_runs runs
    in all: a run that no order tried explains differs."""
    actual = stdout.splitlines()
    err_lines = stderr.splitlines()
    prefix = []
    best = None
    runs = 0
    while True:
        runs += 1
        chooser = Chooser(prefix)
        m = Model(prog, actual, chooser, meta)
        try:
            want_status, want_err = m.run()
            if len(m.out) != len(actual):
                raise Diverged(len(m.out), '(the end of the output)')
            if want_status == status and want_err == err_lines:
                return 'ok', m.stats
            # the output matched: no other order changes the exit or the check
            return 'differs', {'expected': m.out, 'at': None, 'want_status': want_status,
                               'want_err': want_err}
        except Unspecified as u:
            if runs == 1:
                return 'unspecified', str(u)
        except RecursionError:
            return 'unspecified', 'too deep for the model'
        except Diverged as d:
            if best is None or d.index > best['at']:
                best = {'expected': m.out, 'at': d.index, 'want_status': None, 'want_err': None}
        # the next order: the last choice point that has another choice left
        trace = chooser.trace
        while trace and trace[-1][0] + 1 >= trace[-1][1]:
            trace.pop()
        if not trace or runs >= max_runs:
            if best is None:
                return 'unspecified', 'every other order reaches what the rules leave open'
            best['orders'] = runs
            return 'differs', best
        prefix = [c for c, _ in trace[:-1]] + [trace[-1][0] + 1]
