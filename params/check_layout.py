#!/usr/bin/env python3
"""Check the column layout of the korvel parameter databases.

Usage: python3 check_layout.py [DIRECTORY]     (default: the directory of this script)

Standard library only.  Exit status 0 when every check passes, 1 otherwise.

What is checked, file by file:
  * every line is ASCII, has no tab and is at most 80 columns long;
  * record 1 of a counted file holds the count N (and, for db-cor.klv, the
    three correction factors) in free format; record 2 is a heading; exactly N
    parameter records follow and nothing after them;
  * db-atm.klv has a title line and exactly 99 type records;
  * every numeric field sits in its own columns: integer fields (I2) hold a
    right-justified integer, real fields (F8.3) hold a number WITH a decimal
    point, and the skipped columns between fields (1X, 2X, 4X) are blank;
  * key order: pair keys with the smaller type first, angle keys with the
    smaller end type first, torsion keys in normal order (reversed to d-c-b-a
    when type(b) > type(c), or type(b) = type(c) and type(a) > type(d));
  * no duplicate keys, no count above the table capacity of the program,
    every type named by a record is a defined type of db-atm.klv;
  * the fitted records of the new heteroatom groups (fitted_keys) exist and
    their types (NEW_GROUP_TYPES) are defined with their class codes;
  * the hydrocarbon key set (hydrocarbon_keys: every key the typing rules
    of README.md can produce) and the heteroatom key set (hetero_keys: every
    key of the covered functional groups) are complete.
"""
import os
import sys

ERRORS = []


def err(name, lineno, msg):
    ERRORS.append('%s:%s: %s' % (name, lineno, msg))


def read_lines(path):
    with open(path, 'rb') as f:
        data = f.read()
    name = os.path.basename(path)
    try:
        text = data.decode('ascii')
    except UnicodeDecodeError:
        err(name, '-', 'file is not plain ASCII')
        text = data.decode('ascii', 'replace')
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    for n, line in enumerate(lines, 1):
        if line.endswith('\r'):
            err(name, n, 'carriage return at end of line')
            line = line[:-1]
            lines[n - 1] = line
        if '\t' in line:
            err(name, n, 'tab character')
        if len(line) > 80:
            err(name, n, 'longer than 80 columns (%d)' % len(line))
    return lines


def col(line, first, last):
    """Columns first..last (1-based, inclusive), padded with blanks."""
    return line.ljust(last)[first - 1:last]


def parse_fields(name, lineno, line, fmt):
    """fmt: list of ('X', n) | ('I', w) | ('F', w) | ('A', w).
    Returns the list of values of the I, F and A fields, or None on error."""
    pos = 1
    out = []
    ok = True
    for kind, w in fmt:
        text = col(line, pos, pos + w - 1)
        where = 'columns %d-%d' % (pos, pos + w - 1)
        if kind == 'X':
            pass
        elif kind == 'XB':
            if text.strip():
                err(name, lineno, '%s must be blank, found %r' % (where, text))
                ok = False
        elif kind == 'A':
            out.append(text)
        elif kind == 'I':
            s = text.strip()
            if not s:
                out.append(0)
            elif not (s.lstrip('+-').isdigit() and text.endswith(s)):
                err(name, lineno, '%s: integer field %r is not a right-justified integer' % (where, text))
                ok = False
                out.append(None)
            else:
                out.append(int(s))
        elif kind == 'F':
            s = text.strip()
            if not s:
                out.append(0.0)
                err(name, lineno, '%s: real field is blank (write 0.000)' % where)
                ok = False
            elif ' ' in s:
                err(name, lineno, '%s: blank inside real field %r' % (where, text))
                ok = False
                out.append(None)
            elif '.' not in s:
                err(name, lineno, '%s: real field %r has no decimal point' % (where, text))
                ok = False
                out.append(None)
            else:
                try:
                    out.append(float(s))
                except ValueError:
                    err(name, lineno, '%s: real field %r is not a number' % (where, text))
                    ok = False
                    out.append(None)
        pos += w
    return out if ok else None


def F(n, w=8):
    return [('F', w)] * n


# Record layouts (the 8X / 4X label columns may hold text; inner gaps must be blank).
FMT_ATM = [('X', 4), ('A', 2), ('X', 24)] + F(3) + [('XB', 2), ('I', 2)]
FMT_VDW = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4)] + F(2)
FMT_STR = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4)] + F(5)
FMT_COR = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4), ('I', 2), ('XB', 4), ('I', 2), ('XB', 4)] + F(1)
FMT_BEN = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4)] + F(5)
FMT_OUT = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4)] + F(1)
FMT_TOR = [('X', 8), ('I', 2), ('XB', 1), ('I', 2), ('XB', 1), ('I', 2), ('XB', 1), ('I', 2), ('XB', 4)] + F(3)

CAPACITY = {'db-vdw.klv': 301, 'db-str.klv': 500, 'db-cor.klv': 249, 'db-ben.klv': 700,
            'db-ben4.klv': 100, 'd-ben3.klv': 100, 'db-out.klv': 501, 'db-tor.klv': 1000,
            'db-tor4.zp4': 500}


def last_col(fmt):
    return sum(w for _, w in fmt)


def check_atm(d):
    name = 'db-atm.klv'
    lines = read_lines(os.path.join(d, name))
    if len(lines) != 100:
        err(name, '-', 'must have a title line and exactly 99 type records (found %d lines)' % len(lines))
    types = {}
    for t in range(1, 100):
        if t >= len(lines):
            break
        line = lines[t]
        v = parse_fields(name, t + 1, line, FMT_ATM)
        if len(line.rstrip()) > last_col(FMT_ATM):
            err(name, t + 1, 'text after column %d' % last_col(FMT_ATM))
        if v is None:
            continue
        sym, r, e, m, cls = v
        head = col(line, 1, 4).strip()
        if head and head.isdigit() and int(head) != t:
            err(name, t + 1, 'columns 1-4 say type %s but this record is type %d' % (head, t))
        if r < 0 or e < 0 or m < 0:
            err(name, t + 1, 'negative radius, epsilon or mass')
        if (r == 0.0) != (m == 0.0):
            err(name, t + 1, 'radius and mass must both be set or both be 0.000')
        types[t] = (sym, r, e, m, cls)
    return types


def read_counted(d, name, fmt, extra_reals=0):
    path = os.path.join(d, name)
    lines = read_lines(path)
    if not lines:
        err(name, 1, 'empty file')
        return []
    tok = lines[0].replace(',', ' ').split()
    if len(tok) < 1 + extra_reals:
        err(name, 1, 'record 1 must hold the count%s' % (' and %d reals' % extra_reals if extra_reals else ''))
        return []
    try:
        n = int(tok[0])
    except ValueError:
        err(name, 1, 'count %r is not an integer' % tok[0])
        return []
    if len(tok) > 1 + extra_reals:
        err(name, 1, 'record 1 holds more than the count%s' % (' and the factors' if extra_reals else ''))
    for x in tok[1:1 + extra_reals]:
        if '.' not in x:
            err(name, 1, 'factor %r has no decimal point' % x)
        try:
            float(x)
        except ValueError:
            err(name, 1, 'factor %r is not a number' % x)
    if n < 0:
        err(name, 1, 'negative count')
        return []
    if name in CAPACITY and n > CAPACITY[name]:
        err(name, 1, 'count %d exceeds the table capacity %d' % (n, CAPACITY[name]))
    if n == 0:
        if len(lines) > 2:
            err(name, 3, 'count is 0 but records follow')
        return []
    if len(lines) != n + 2:
        err(name, '-', 'count says %d records, file has %d lines after record 2' % (n, len(lines) - 2))
    recs = []
    for i in range(n):
        lineno = i + 3
        if lineno > len(lines):
            break
        line = lines[lineno - 1]
        if len(line.rstrip()) > last_col(fmt):
            err(name, lineno, 'text after column %d' % last_col(fmt))
        v = parse_fields(name, lineno, line, fmt)
        if v is not None:
            recs.append((lineno, v))
    return recs


def known(name, lineno, types, *ts):
    for t in ts:
        if t is None or not 1 <= t <= 99:
            err(name, lineno, 'type %r outside 1..99' % t)
            return False
        if t not in types or types[t][3] == 0.0:
            err(name, lineno, 'type %d is not a defined atom type (mass 0 in db-atm.klv)' % t)
            return False
    return True


def normal(a, b, c, d):
    if b > c or (b == c and a > d):
        return (d, c, b, a)
    return (a, b, c, d)


# Hydrocarbon types and the types each can be bonded to under the typing
# rules of README.md ("Typing rules"): 1 sp3 C, 2 isolated sp2 C, 4 sp C
# (C#C), 5 H, 22 cyclopropane C, 50/51 aromatic C (the two alternating
# classes), 52/53 conjugated alkene C (the two classes), 54 sp2 C in a
# three-membered ring, 55 central sp C of a cumulated C=C=C.
HYDROCARBON_TYPES = (1, 2, 4, 5, 22, 50, 51, 52, 53, 54, 55)
TRIGONAL_C = {2, 50, 51, 52, 53, 54}
LINEAR_C = {4, 55}
OTHER_CLASS = {50: 51, 51: 50, 52: 53, 53: 52}
NEIGHBOURS = {
    1: {1, 2, 4, 5, 22, 50, 51, 52, 53, 54},
    2: {1, 2, 4, 5, 22, 54, 55},
    4: {1, 2, 4, 5, 22, 50, 51, 52, 53},
    5: {1, 2, 4, 22, 50, 51, 52, 53, 54},
    22: {1, 2, 4, 5, 22, 50, 51, 54},
    50: {1, 4, 5, 22, 50, 51, 52, 53},
    51: {1, 4, 5, 22, 50, 51, 52, 53},
    52: {1, 4, 5, 50, 51, 52, 53},
    53: {1, 4, 5, 50, 51, 52, 53},
    54: {1, 2, 5, 22, 54},
    55: {2, 55},
}
# The pairs of bonded atoms a type-54 carbon can have: its three bonded
# atoms are one double-bond partner (54 in the ring or an exocyclic 2) and
# at least one ring carbon 22.
PAIRS_54 = {(22, 54), (1, 54), (5, 54), (1, 22), (5, 22), (2, 22), (22, 22)}


def feasible(centre, ends):
    """Can one atom of type centre be bonded to atoms of all these types at once?"""
    if any(e not in NEIGHBOURS[centre] for e in ends):
        return False
    if centre == 2:             # one double bond: to 2, 54 or 55
        return sum(e in (2, 54, 55) for e in ends) <= 1
    if centre == 4:             # one of its two neighbours is the triple-bond partner
        return len(ends) < 2 or 4 in ends
    if centre in (50, 51):      # at least two ring neighbours of the other class
        return sum(e != OTHER_CLASS[centre] for e in ends) <= 1
    if centre in (52, 53):      # exactly one double-bond partner, of the other class
        return sum(e == OTHER_CLASS[centre] for e in ends) <= 1
    if centre == 54:
        return len(ends) < 2 or tuple(sorted(ends)) in PAIRS_54
    return True


def hydrocarbon_keys():
    """(file, set of keys) for every key the typing rules can produce."""
    heavy = [t for t in HYDROCARBON_TYPES if t != 5]
    strs, bens, outs, tors = set(), set(), set(), set()
    for t1 in HYDROCARBON_TYPES:
        for t2 in NEIGHBOURS[t1]:
            if t1 != 5 or t2 != 5:
                strs.add((min(t1, t2), max(t1, t2)))
    for b in heavy:
        for a in NEIGHBOURS[b]:
            for c in NEIGHBOURS[b]:
                if a <= c and feasible(b, [a, c]):
                    bens.add((a, b, c))
        if b in TRIGONAL_C:
            for o in NEIGHBOURS[b]:
                outs.add((b, o))
    for b in heavy:
        for c in NEIGHBOURS[b]:
            if c == 5 or (b in LINEAR_C and c in LINEAR_C):
                continue
            for a in NEIGHBOURS[b]:
                if not feasible(b, [a, c]):
                    continue
                for d in NEIGHBOURS[c]:
                    if feasible(c, [b, d]):
                        tors.add(normal(a, b, c, d))
    ben3 = {(22, 22, 22), (22, 54, 54), (22, 54, 22), (54, 22, 54), (22, 22, 54)}
    ben4 = {(1, 1, 1), (1, 1, 2), (1, 2, 1), (1, 2, 2), (2, 1, 2),
            (1, 1, 22), (1, 22, 1), (22, 1, 22), (1, 22, 22), (22, 22, 22)}
    tor4 = {(1, 1, 1, 1), (1, 1, 1, 2), (1, 1, 2, 1), (1, 1, 2, 2), (1, 2, 2, 1), (2, 1, 1, 2),
            (1, 1, 1, 22), (1, 1, 22, 1), (22, 1, 1, 22), (1, 1, 22, 22), (1, 22, 22, 1),
            (1, 22, 22, 22), (22, 22, 22, 22)}
    return [('db-str.klv', strs), ('db-ben.klv', bens), ('db-out.klv', outs), ('db-tor.klv', tors),
            ('d-ben3.klv', ben3), ('db-ben4.klv', ben4), ('db-tor4.zp4', tor4)]



# Heteroatom types and the groups they form (README.md, "Heteroatom types"):
# 3 carbonyl C, 6 H on O, N or S, 7 sp3 O (alcohol, ether, the single-bonded
# O of acids and esters), 8 carbonyl O, 9 sp3 N (amines), 10 amide N, 11
# nitrile N, 12-15 F, Cl, Br, I, 16 S (thiols, sulfides).  The covered
# molecules join these groups to saturated frameworks (types 1 and 5);
# halogens also sit on isolated alkene carbons (2) and aromatic carbons
# (50/51), and hydroxy, alkoxy and amino groups on aromatic carbons.
HETERO_TYPES = (3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
HALOGENS = (12, 13, 14, 15)
HETERO_NEIGHBOURS = {
    3: {1, 5, 7, 8, 10},        # C=O carbon: one O, and C, H, ester/acid O or amide N
    6: {7, 9, 10, 16},
    7: {1, 3, 6, 50, 51},
    8: {3},
    9: {1, 6, 50, 51},
    10: {1, 3, 6},              # amide N: on the carbonyl C, with C or H
    11: {4},                    # nitrile: N#C-C
    12: {1, 2, 50, 51}, 13: {1, 2, 50, 51}, 14: {1, 2, 50, 51}, 15: {1, 2, 50, 51},
    16: {1, 6},
}
# the hydrocarbon atoms a heteroatom group may meet: the saturated
# framework, a nitrile's sp carbon, and the alkene or aromatic carbon
# bearing a halogen, hydroxy, alkoxy or amino group with its own neighbours
TERMINAL = {5, 6, 8, 11} | set(HALOGENS)
ON_SP2 = {7, 9} | set(HALOGENS)     # groups that may sit on alkene or aromatic carbons
HETERO_FRAME = {1: {1, 4, 5}, 4: {1, 5}, 5: {1, 3}, 2: {1, 2, 5}, 50: {1, 5, 51}, 51: {1, 5, 50}}


def hetero_neighbours():
    nb = {t: set(s) for t, s in HETERO_FRAME.items()}
    for t in HETERO_NEIGHBOURS:
        nb.setdefault(t, set())
    for t, s in HETERO_NEIGHBOURS.items():
        nb[t] |= s
        for u in s:
            nb.setdefault(u, set()).add(t)
    return nb


def hetero_feasible(centre, ends):
    if centre == 3:             # one C=O
        return sum(e == 8 for e in ends) <= 1
    if centre == 4:             # the nitrile carbon: the N and one other neighbour
        return len(ends) < 2 or 11 in ends
    if centre == 2:
        return sum(e == 2 for e in ends) <= 1
    if centre in (50, 51):
        return sum(e != OTHER_CLASS[centre] for e in ends) <= 1
    return True


def one_group(key):
    """A key of one functional group: the halogens may repeat, a hydroxy,
    alkoxy or amino group may face its twin across a C-C bond (glycols,
    diamines), nothing else meets a second group."""
    if 4 in key and (11 not in key or key.count(4) > 1):  # the sp carbon is a nitrile's
        return False
    # an alkene or aromatic carbon takes part only when the key holds the
    # group it bears, bonded to it
    if any(t in (2, 50, 51) for t in key) and not any(
            key[i] in ON_SP2 and key[j] in (2, 50, 51) for i in range(len(key))
            for j in (i - 1, i + 1) if 0 <= j < len(key)):
        return False
    for i in range(1, len(key) - 1):
        # no diaryl ethers or amines; no halogen on a carbon next to an alkene carbon
        if key[i] in (7, 9) and key[i - 1] in (50, 51) and key[i + 1] in (50, 51):
            return False
        if key[i] == 1 and {key[i - 1], key[i + 1]} & {2, 50, 51} and {key[i - 1], key[i + 1]} & set(HALOGENS):
            return False
    if len(key) == 4 and key[1] == key[2] == 1 and key[0] == key[3] and key[0] in (7, 9):
        return True
    groups = [t for t in key if t in (3, 7, 9, 10, 11, 16)]
    if len(groups) != len(set(groups)):
        return False
    if 3 in groups and any(t in HALOGENS for t in key):
        return False
    fam = [{3, 7, 8, 6}, {3, 8, 10, 6}, {7, 6}, {9, 6}, {11}, {16, 6}, set(HALOGENS)]
    het = {t for t in key if t in HETERO_TYPES}
    return any(het <= f for f in fam)


# Torsion keys that may be left out of db-tor.klv: korvel-prep supplies a
# missing one from its generic rules (generic-rules.txt) with the values
# every record of the class has, 0/15.5/0 about an aromatic ring bond
# (50-51) or a C=C (2-2, 52-53) and 0/0/0 about a bond to a linear atom
# (4, 11, 55). Records set by analogy in these classes were deleted to
# keep room in korvel's torsion table for the cards of other molecules.
LINEAR_TYPES = {4, 11, 55}


def left_to_generic(key):
    a, b, c, d = key
    return {b, c} == {50, 51} or (b == 2 and c == 2) or {b, c} == {52, 53} \
        or b in LINEAR_TYPES or c in LINEAR_TYPES


def hetero_keys():
    """(file, set of keys) for every key with a heteroatom that the covered
    molecules can need."""
    nb = hetero_neighbours()
    het = set(HETERO_TYPES)
    strs, bens, outs, tors = set(), set(), set(), set()
    trig = {2, 3, 10, 50, 51}
    for t1 in nb:
        for t2 in nb[t1]:
            if t1 in het or t2 in het:
                strs.add((min(t1, t2), max(t1, t2)))
    for b in nb:
        for a in nb[b]:
            for c in nb[b]:
                k = (a, b, c)
                if a <= c and b not in TERMINAL and set(k) & het and hetero_feasible(b, [a, c]) \
                        and one_group(k):
                    bens.add(k)
        if b in trig:
            for o in nb[b]:
                if b in het or o in het:
                    outs.add((b, o))
    for b in nb:
        for c in nb[b]:
            if b in TERMINAL or c in TERMINAL:
                continue
            for a in nb[b]:
                if not hetero_feasible(b, [a, c]):
                    continue
                for d in nb[c]:
                    k = (a, b, c, d)
                    if set(k) & het and hetero_feasible(c, [b, d]) and one_group(k):
                        tors.add(normal(*k))
    return [('db-str.klv', strs), ('db-ben.klv', bens), ('db-out.klv', outs), ('db-tor.klv', tors)]



# Atom types of the groups korvel-prep types beyond the covered heteroatom
# set (README.md, "Heteroatom types"), with their class codes.
NEW_GROUP_TYPES = {37: 0, 38: 0, 40: 0, 41: 2, 42: 0, 43: 0, 44: 2, 45: 0, 46: 0, 47: 0, 48: 0}


def fitted_keys():
    """(file, set of keys) of the records fitted for the new groups
    (README.md, "Records of the new heteroatom groups"): korvel-prep's
    generic estimates must not take their place."""
    strs = {(40, 50), (40, 51), (41, 50), (41, 51), (6, 41), (42, 50), (42, 51), (43, 50), (43, 51),
            (1, 44), (44, 45), (44, 50), (44, 51), (47, 48), (1, 48), (46, 47), (1, 46), (3, 50), (3, 51),
            (2, 3), (10, 50), (10, 51), (16, 50), (16, 51), (7, 22), (3, 38), (37, 45), (2, 37)}
    bens = {(50, 40, 50), (50, 40, 51), (51, 40, 51), (40, 50, 51), (40, 51, 50), (50, 41, 51),
            (41, 50, 51), (50, 42, 51), (42, 50, 51), (50, 43, 51), (43, 50, 51), (45, 44, 45),
            (1, 44, 45), (47, 46, 47), (1, 46, 1), (1, 48, 1), (1, 48, 47), (8, 3, 50), (2, 3, 8),
            (1, 9, 50), (1, 9, 51), (6, 9, 50), (6, 9, 51)}
    tors = {(8, 3, 50, 51), (8, 3, 51, 50), (5, 3, 50, 51), (5, 3, 51, 50), (1, 3, 50, 51),
            (1, 3, 51, 50), (2, 2, 3, 8), (2, 2, 3, 5), (1, 7, 50, 51), (2, 2, 7, 1)}
    return [('db-str.klv', strs), ('db-ben.klv', bens), ('db-tor.klv', tors),
            ('d-ben3.klv', {(7, 22, 22), (22, 7, 22)})]



def main():
    d = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for f in ['db-atm.klv', 'db-vdw.klv', 'db-str.klv', 'db-cor.klv', 'db-ben.klv', 'db-ben4.klv',
              'd-ben3.klv', 'db-out.klv', 'db-tor.klv', 'db-tor4.zp4']:
        if not os.path.isfile(os.path.join(d, f)):
            print('missing file %s' % f)
            return 1
    types = check_atm(d)
    trig = {t for t, v in types.items() if v[4] == 2}
    linear = {t for t, v in types.items() if v[4] == 1}

    def dupes(name, keyed):
        seen = {}
        for lineno, key in keyed:
            if key in seen:
                err(name, lineno, 'duplicate key %s (first at line %d; only the first is ever used)' % (key, seen[key]))
            else:
                seen[key] = lineno
        return set(seen)

    # special van der Waals pairs
    name = 'db-vdw.klv'
    keyed = []
    for lineno, (t1, t2, kv, rv) in read_counted(d, name, FMT_VDW):
        if known(name, lineno, types, t1, t2):
            if t1 > t2:
                err(name, lineno, 'larger type first (%d %d): never matched' % (t1, t2))
            if kv < 0 or rv <= 0:
                err(name, lineno, 'KV must be >= 0 and RV > 0')
            keyed.append((lineno, (t1, t2)))
    dupes(name, keyed)

    # stretching
    name = 'db-str.klv'
    keyed = []
    for lineno, (t1, t2, ks, l0, mu, s1, s2) in read_counted(d, name, FMT_STR):
        if known(name, lineno, types, t1, t2):
            if t1 > t2:
                err(name, lineno, 'larger type first (%d %d): never matched' % (t1, t2))
            if ks != 999.0 and (ks <= 0 or l0 <= 0):
                err(name, lineno, 'K(S) and L(0) must be positive')
            if (s1 == 0.0) != (s2 == 0.0):
                err(name, lineno, 'give both slopes or neither')
            keyed.append((lineno, (t1, t2)))
    str_keys = dupes(name, keyed)

    # length corrections
    name = 'db-cor.klv'
    keyed = []
    for lineno, (t1, t2, a, b, dl) in read_counted(d, name, FMT_COR, extra_reals=3):
        if known(name, lineno, types, t1, t2, a, b):
            if t1 > t2:
                err(name, lineno, 'larger type first (%d %d): never matched' % (t1, t2))
            if a not in (t1, t2):
                err(name, lineno, 'examined atom type %d is not one of the bond types' % a)
            if (t1, t2) not in str_keys:
                err(name, lineno, 'correction for a bond type with no stretching record')
            keyed.append((lineno, (t1, t2, a, b)))
    dupes(name, keyed)

    # bending
    ben_keys = {}
    for name in ('db-ben.klv', 'db-ben4.klv', 'd-ben3.klv'):
        keyed = []
        for lineno, (a, b, c, kb, t1, t2, t3, ksb) in read_counted(d, name, FMT_BEN):
            if known(name, lineno, types, a, b, c):
                if a > c:
                    err(name, lineno, 'larger end type first (%d %d %d): never matched' % (a, b, c))
                if not (kb == 999.0 and name == 'db-ben.klv'):
                    if kb <= 0 or not 0 < t1 <= 180:
                        err(name, lineno, 'K(B) must be positive and theta0(J=1) in (0, 180]')
                    for t in (t2, t3):
                        if not 0 <= t <= 180:
                            err(name, lineno, 'theta0 outside 0..180')
                keyed.append((lineno, (a, b, c)))
        ben_keys[name] = dupes(name, keyed)

    # out-of-plane
    name = 'db-out.klv'
    keyed = []
    for lineno, (c, o, k) in read_counted(d, name, FMT_OUT):
        if known(name, lineno, types, c, o):
            if c not in trig:
                err(name, lineno, 'centre type %d is not a trigonal type (class 2)' % c)
            if k < 0:
                err(name, lineno, 'negative constant')
            keyed.append((lineno, (c, o)))
    out_keys = dupes(name, keyed)

    # torsions
    tor_keys = {}
    for name in ('db-tor.klv', 'db-tor4.zp4'):
        keyed = []
        for lineno, (a, b, c, dd, v1, v2, v3) in read_counted(d, name, FMT_TOR):
            if known(name, lineno, types, a, b, c, dd):
                if (a, b, c, dd) != normal(a, b, c, dd):
                    err(name, lineno, 'not in normal order (%d %d %d %d; should be %d %d %d %d): never matched'
                        % ((a, b, c, dd) + normal(a, b, c, dd)))
                if b in linear and c in linear:
                    err(name, lineno, 'torsion about a bond between two linear types is never looked up')
                keyed.append((lineno, (a, b, c, dd)))
        tor_keys[name] = dupes(name, keyed)

    # hydrocarbon coverage: every key a molecule typed by the rules of
    # README.md can need (hydrocarbon_keys below)
    need = []
    for fname, keys in hydrocarbon_keys() + hetero_keys() + fitted_keys():
        for key in keys:
            if fname == 'db-str.klv':
                need.append((fname, str_keys, key))
            elif fname == 'db-out.klv':
                need.append((fname, out_keys, key))
            elif fname in ben_keys:
                need.append((fname, ben_keys[fname], key))
            else:
                need.append((fname, tor_keys[fname], key))
    fitted = {(f, k) for f, ks in fitted_keys() for k in ks}
    for name, keys, key in need:
        if (name, key) in fitted and key not in keys:
            err(name, '-', 'fitted key %s of the new heteroatom groups is missing' % (key,))
        elif key not in keys and not (name == 'db-tor.klv' and left_to_generic(key)):
            err(name, '-', '%s key %s is missing' % ('heteroatom' if set(key) & set(HETERO_TYPES) else 'hydrocarbon', key))
    for t in HYDROCARBON_TYPES + HETERO_TYPES:
        if t not in types or types[t][1] == 0.0 or types[t][3] == 0.0:
            err('db-atm.klv', t + 1, 'type %d needs a radius and a mass' % t)
    for t in HYDROCARBON_TYPES + HETERO_TYPES:
        want = 1 if t in LINEAR_C or t == 11 else 2 if t in TRIGONAL_C or t in (3, 10) else 0
        if types.get(t, (0,) * 5)[4] != want:
            err('db-atm.klv', t + 1, 'type %d must have class %d' % (t, want))
    for t, want in NEW_GROUP_TYPES.items():
        if t not in types or types[t][1] == 0.0 or types[t][3] == 0.0:
            err('db-atm.klv', t + 1, 'type %d needs a radius and a mass' % t)
        elif types[t][4] != want:
            err('db-atm.klv', t + 1, 'type %d must have class %d' % (t, want))

    for e in ERRORS:
        print(e)
    print('%s: %d problem(s)' % (d, len(ERRORS)))
    return 1 if ERRORS else 0


if __name__ == '__main__':
    sys.exit(main())
