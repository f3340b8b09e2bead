"""Reference molecules built from standard bond lengths and angles.

Every builder returns a Molecule whose heavy atoms come first, numbered as
the comments say; the hydrogens follow. build_decks.py writes the decks and
validate.py measures them by these atom numbers.
"""
import math

from kmol import (C_ARA, C_ARB, C_CJA, C_CJB, C_CPR, C_CUM, C_R3, C_SP2, C_SP3, Molecule, place)


def hexagon(m, centre, r, types, phase=0.0, axis=((1, 0, 0), (0, 1, 0))):
    ex, ey = axis
    atoms = []
    for k in range(6):
        a = math.radians(phase + 60.0 * k)
        p = [centre[i] + r * (math.cos(a) * ex[i] + math.sin(a) * ey[i]) for i in range(3)]
        atoms.append(m.atom(p, types[k % 2]))
    m.ring(*atoms)
    return atoms


def ethylene():
    m = Molecule("ETHYLENE")
    m.chain(m.atom([0, 0, 0], C_SP2), m.atom([1.337, 0, 0], C_SP2))
    return m.add_hydrogens(ref=[0, 1, 0])


def propene():
    """1=C2H2, 2=C1H, 3=CH3"""
    m = Molecule("PROPENE")
    a = m.atom([0, 0, 0], C_SP2)
    b = m.atom([1.337, 0, 0], C_SP2)
    c = m.atom(place([0, 1, 0], m.pos(a), m.pos(b), 1.50, 124.3, 180.0), C_SP3)
    m.chain(a, b, c)
    return m.add_hydrogens(ref=[0, 1, 0])


def butadiene(w=180.0):
    """1=C1, 2=C2, 3=C3, 4=C4; C1-C2-C3-C4 dihedral w."""
    m = Molecule("1,3-BUTADIENE C1-C2-C3-C4 %g" % w)
    c1 = m.atom([0, 0, 0], C_CJA)
    c2 = m.atom([1.34, 0, 0], C_CJB)
    c3 = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.46, 123.5, 180.0), C_CJB)
    c4 = m.atom(place(m.pos(c1), m.pos(c2), m.pos(c3), 1.34, 123.5, w), C_CJA)
    m.chain(c1, c2, c3, c4)
    m.add_hydrogens()
    return m


def benzene():
    m = Molecule("BENZENE")
    hexagon(m, [0, 0, 0], 1.397, (C_ARA, C_ARB))
    return m.add_hydrogens()


def toluene():
    """1..6 ring (1 ipso), 7 methyl carbon."""
    m = Molecule("TOLUENE")
    ring = hexagon(m, [0, 0, 0], 1.397, (C_ARA, C_ARB))
    me = m.atom([1.397 + 1.51, 0, 0], C_SP3)
    m.bond(ring[0], me)
    return m.add_hydrogens()


def toluene_methyl(w):
    """Toluene with the methyl hydrogen 8 at dihedral w from ring atom 2."""
    m = Molecule("TOLUENE METHYL %g" % w)
    ring = hexagon(m, [0, 0, 0], 1.397, (C_ARA, C_ARB))
    me = m.atom([1.397 + 1.51, 0, 0], C_SP3)
    m.bond(ring[0], me)
    from kmol import H
    for k in range(3):
        h = m.atom(place(m.pos(ring[1]), m.pos(ring[0]), m.pos(me), 1.10, 110.5, w + 120.0 * k), H)
        m.bond(me, h)
    return m.add_hydrogens()


def styrene(w=0.0):
    """1..6 ring (1 ipso, 2 ortho), 7 = C-alpha, 8 = C-beta; 2-1-7-8 dihedral w."""
    m = Molecule("STYRENE 2-1-7-8 %g" % w)
    ring = hexagon(m, [0, 0, 0], 1.397, (C_ARA, C_ARB))
    ca = m.atom([1.397 + 1.475, 0, 0], C_CJA)
    cb = m.atom(place(m.pos(ring[1]), m.pos(ring[0]), m.pos(ca), 1.34, 126.5, w), C_CJB)
    m.chain(ring[0], ca, cb)
    return m.add_hydrogens()


def biphenyl(w):
    """1..6 ring A (1 ipso, 2 ortho), 7..12 ring B (7 ipso, 8 ortho);
    2-1-7-8 is the twist w (exactly planar coordinates for w = 0)."""
    m = Molecule("BIPHENYL 2-1-7-8 %g" % w)
    r, d = 1.397, 1.49
    a = hexagon(m, [0, 0, 0], r, (C_ARA, C_ARB), phase=0.0)
    t = math.radians(w)
    ey = (0, math.cos(t), math.sin(t))
    ey = (0, -ey[1], -ey[2])
    b = hexagon(m, [2 * r + d, 0, 0], r, (C_ARA, C_ARB), phase=180.0, axis=((1, 0, 0), ey))
    m.bond(a[0], b[0])
    return m.add_hydrogens()


def allene():
    """1=C1, 2=C2 (central), 3=C3."""
    m = Molecule("ALLENE")
    c1 = m.atom([0, 0, 0], C_SP2)
    c2 = m.atom([1.31, 0, 0], C_CUM)
    c3 = m.atom([2.62, 0, 0], C_SP2)
    m.chain(c1, c2, c3)
    from kmol import H, add
    for c, ax in ((c1, (0, 1, 0)), (c3, (0, 0, 1))):
        s = -1 if c == c1 else 1
        for sign in (1, -1):
            p = add(m.pos(c), [s * 1.09 * math.cos(math.radians(59)), 0, 0])
            p = [p[i] + sign * 1.09 * math.sin(math.radians(59)) * ax[i] for i in range(3)]
            m.bond(c, m.atom(p, H))
    return m


def butatriene():
    """1=C1, 2=C2, 3=C3, 4=C4."""
    m = Molecule("BUTATRIENE")
    c = [m.atom([1.30 * k, 0, 0], t) for k, t in enumerate((C_SP2, C_CUM, C_CUM, C_SP2))]
    m.chain(*c)
    return m.add_hydrogens(ref=[0, 1, 0])


def cyclopropene():
    """1,2 = C=C, 3 = CH2."""
    m = Molecule("CYCLOPROPENE")
    c1 = m.atom([0, 0.65, 0], C_R3)
    c2 = m.atom([0, -0.65, 0], C_R3)
    c3 = m.atom([1.35, 0, 0], C_CPR)
    m.ring(c1, c2, c3)
    return m.add_hydrogens()


def methylenecyclopropane():
    """1 = ring C(sp2), 2,3 = ring CH2, 4 = exocyclic CH2."""
    m = Molecule("METHYLENECYCLOPROPANE")
    c1 = m.atom([0, 0, 0], C_R3)
    c2 = m.atom([1.26, 0.77, 0], C_CPR)
    c3 = m.atom([1.26, -0.77, 0], C_CPR)
    c4 = m.atom([-1.33, 0, 0], C_SP2)
    m.ring(c1, c2, c3)
    m.bond(c1, c4)
    return m.add_hydrogens(ref=[0, 1, 0])


def cyclobutene():
    """1=C2 C=C 2=C1 (the double bond), 3 = C4 (next to 2), 4 = C3 (next to 1)."""
    m = Molecule("CYCLOBUTENE")
    c1 = m.atom([0, 0.67, 0], C_SP2)
    c2 = m.atom([0, -0.67, 0], C_SP2)
    c3 = m.atom([1.52, -0.78, 0], C_SP3)
    c4 = m.atom([1.52, 0.78, 0], C_SP3)
    m.ring(c1, c2, c3, c4)
    return m.add_hydrogens()


def cyclobutane(h=0.13):
    """1..4 ring; h = out-of-plane displacement (0 gives the planar ring)."""
    m = Molecule("CYCLOBUTANE %s" % ("PLANAR" if h == 0 else "PUCKERED"))
    a = math.sqrt((1.55 ** 2 - 4 * h * h) / 2.0)
    atoms = [m.atom(p, C_SP3) for p in ([a, 0, h], [0, a, -h], [-a, 0, h], [0, -a, -h])]
    m.ring(*atoms)
    return m.add_hydrogens()


def cyclopentane(kind):
    """1..5 ring: 'planar', 'envelope' (atom 1 out of plane) or 'twist'."""
    m = Molecule("CYCLOPENTANE %s" % kind.upper())
    r = 1.53 / (2 * math.sin(math.pi / 5))
    zs = {"planar": [0] * 5, "envelope": [0.6, 0, 0, 0, 0], "twist": [0, 0, 0.25, -0.25, 0]}[kind]
    atoms = [m.atom([r * math.cos(2 * math.pi * k / 5), r * math.sin(2 * math.pi * k / 5), zs[k]], C_SP3)
             for k in range(5)]
    m.ring(*atoms)
    return m.add_hydrogens()


def bicyclobutane():
    """1,3 = bridgeheads (central bond 1-3), 2,4 = CH2."""
    m = Molecule("BICYCLO[1.1.0]BUTANE")
    c1 = m.atom([0, 0, 0.75], C_CPR)
    c3 = m.atom([0, 0, -0.75], C_CPR)
    c2 = m.atom([1.15, 0.55, 0], C_CPR)
    c4 = m.atom([-1.15, 0.55, 0], C_CPR)
    m.chain(c1, c2, c3, c4, c1)
    m.bond(c1, c3)
    return m.add_hydrogens()


def spiropentane():
    """1 = spiro carbon, 2,3 ring one, 4,5 ring two."""
    m = Molecule("SPIROPENTANE")
    c1 = m.atom([0, 0, 0], C_CPR)
    c2 = m.atom([1.3, 0.75, 0], C_CPR)
    c3 = m.atom([1.3, -0.75, 0], C_CPR)
    c4 = m.atom([-1.3, 0, 0.75], C_CPR)
    c5 = m.atom([-1.3, 0, -0.75], C_CPR)
    m.ring(c1, c2, c3)
    m.ring(c1, c4, c5)
    return m.add_hydrogens()


def spirohexane():
    """spiro[2.3]hexane: 1 = spiro carbon, 2,3 cyclopropane CH2, 4,5,6 the four-ring CH2."""
    m = Molecule("SPIRO[2.3]HEXANE")
    c1 = m.atom([0, 0, 0], C_CPR)
    c2 = m.atom([-1.3, 0, 0.75], C_CPR)
    c3 = m.atom([-1.3, 0, -0.75], C_CPR)
    c4 = m.atom([1.05, 1.05, 0], C_SP3)
    c5 = m.atom([2.1, 0, 0], C_SP3)
    c6 = m.atom([1.05, -1.05, 0], C_SP3)
    m.ring(c1, c2, c3)
    m.ring(c1, c4, c5, c6)
    return m.add_hydrogens()


def naphthalene():
    """1=C1, 2=C2, 3=C3, 4=C4, 5=C4a, 6..9=C5..C8, 10=C8a."""
    m = Molecule("NAPHTHALENE")
    r = 1.40
    s3 = math.sqrt(3) / 2
    pts = [(-s3 * r, 1.5 * r), (-2 * s3 * r, r), (-2 * s3 * r, 0), (-s3 * r, -0.5 * r), (0, 0),
           (s3 * r, -0.5 * r), (2 * s3 * r, 0), (2 * s3 * r, r), (s3 * r, 1.5 * r), (0, r)]
    # C1..C4, C4a, C5..C8, C8a around the perimeter, then the central bond
    order = [(-s3 * r, 1.5 * r - 0.0), (-2 * s3 * r, r), (-2 * s3 * r, 0), (-s3 * r, -0.5 * r), (0, 0),
             (s3 * r, -0.5 * r), (2 * s3 * r, 0), (2 * s3 * r, r), (s3 * r, 1.5 * r), (0, r)]
    del pts
    types = [C_ARA, C_ARB, C_ARA, C_ARB, C_ARA, C_ARB, C_ARA, C_ARB, C_ARA, C_ARB]
    atoms = [m.atom([x, y, 0], t) for (x, y), t in zip(order, types)]
    m.chain(*atoms)
    m.bond(atoms[9], atoms[0])
    m.bond(atoms[4], atoms[9])
    return m.add_hydrogens()


def trans_hexatriene():
    """1..6 the chain."""
    m = Molecule("E-1,3,5-HEXATRIENE")
    types = (C_CJA, C_CJB, C_CJB, C_CJA, C_CJA, C_CJB)
    c = [m.atom([0, 0, 0], types[0]), m.atom([1.34, 0, 0], types[1])]
    c.append(m.atom(place([0, 1, 0], m.pos(c[0]), m.pos(c[1]), 1.46, 124.0, 180.0), types[2]))
    for k in range(3, 6):
        r = 1.34 if k % 2 == 1 else 1.46
        c.append(m.atom(place(m.pos(c[k - 3]), m.pos(c[k - 2]), m.pos(c[k - 1]), r, 124.0, 180.0), types[k]))
    m.chain(*c)
    return m.add_hydrogens()


# ---- heteroatom molecules ----
from kmol import C_CO, C_SP, CL, F, H, H_X, N_AM, N_SP, N_SP3, O_CO, O_SP3  # noqa: E402


def methyl_hydrogens(m, ref, mid, c, w, angle=109.5):
    """Three hydrogens on carbon c, 1.10 A from it at angle mid-c-H, the
    first at dihedral ref-mid-c-H of w degrees and the others 120 and 240
    degrees further."""
    for k in range(3):
        m.bond(c, m.atom(place(m.pos(ref), m.pos(mid), m.pos(c), 1.10, angle, w + 120.0 * k), H))



def substituted_methane(x_type, r, title):
    """1 = C, 2 = X (O, N, S, halogen); X's hydrogens follow the methyl's."""
    m = Molecule(title)
    c = m.atom([0, 0, 0], C_SP3)
    x = m.atom([r, 0, 0], x_type)
    m.bond(c, x)
    return m.add_hydrogens()


def methanol(w=180.0):
    """1 = C, 2 = O; 3..5 methyl H (3 at H-C-O-H dihedral w from the
    hydroxyl H 6)."""
    m = Molecule("METHANOL H-C-O-H %g" % w)
    c = m.atom([0, 0, 0], C_SP3)
    o = m.atom([1.42, 0, 0], O_SP3)
    m.bond(c, o)
    h = m.atom(place([0, 1, 0], m.pos(c), m.pos(o), 0.96, 108.5, 0.0), H_X)
    m.bond(o, h)
    methyl_hydrogens(m, h, o, c, w)
    return m


def ethanol(w):
    """1 = CH3, 2 = CH2, 3 = O, 4 = hydroxyl H; 1-2-3-4 dihedral w."""
    m = Molecule("ETHANOL C-C-O-H %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.52, 0, 0], C_SP3)
    o = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.42, 108.0, 180.0), O_SP3)
    h = m.atom(place(m.pos(c1), m.pos(c2), m.pos(o), 0.96, 108.5, w), H_X)
    m.chain(c1, c2, o, h)
    return m.add_hydrogens()


def dimethyl_ether(w=60.0):
    """1 = C, 2 = O, 3 = C; hydrogen 4 on C1 at H-C1-O-C3 dihedral w (60: staggered, the minimum)."""
    m = Molecule("DIMETHYL ETHER H-C-O-C %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    o = m.atom([1.41, 0, 0], O_SP3)
    c3 = m.atom(place([0, 1, 0], m.pos(c1), m.pos(o), 1.41, 111.7, 180.0), C_SP3)
    m.chain(c1, o, c3)
    methyl_hydrogens(m, c3, o, c1, w)
    return m.add_hydrogens()


def acetaldehyde(w=0.0):
    """1 = CH3, 2 = C(=O), 3 = O; methyl H 4 at H-C-C=O dihedral w (0: eclipsed, the minimum)."""
    m = Molecule("ACETALDEHYDE H-C-C=O %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.50, 0, 0], C_CO)
    o = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.21, 124.0, 0.0), O_CO)
    m.chain(c1, c2, o)
    methyl_hydrogens(m, o, c2, c1, w)
    return m.add_hydrogens(ref=[0, 1, 0])


def acetone(w=0.0):
    """1 = C2 (C=O), 2 = O, 3 = C1, 4 = C3; H 5 on C1 at H-C1-C2=O dihedral w."""
    m = Molecule("ACETONE H-C-C=O %g" % w)
    c2 = m.atom([0, 0, 0], C_CO)
    o = m.atom([0, 1.22, 0], O_CO)
    c1 = m.atom([-1.30, -0.75, 0], C_SP3)
    c3 = m.atom([1.30, -0.75, 0], C_SP3)
    m.bond(c2, o)
    m.bond(c2, c1)
    m.bond(c2, c3)
    methyl_hydrogens(m, o, c2, c1, w)
    methyl_hydrogens(m, o, c2, c3, 0.0)
    return m


def propanal():
    """syn propanal: 1 = CH3, 2 = CH2, 3 = CHO carbon, 4 = O; 1-2-3-4 dihedral 0."""
    m = Molecule("PROPANAL SYN")
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.52, 0, 0], C_SP3)
    c3 = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.51, 113.0, 180.0), C_CO)
    o = m.atom(place(m.pos(c1), m.pos(c2), m.pos(c3), 1.21, 124.0, 0.0), O_CO)
    m.chain(c1, c2, c3, o)
    return m.add_hydrogens()


def methylamine(w=60.0):
    """1 = C, 2 = N; methyl H 3 at H-C-N-H dihedral w from amino H 6 (60: staggered)."""
    m = Molecule("METHYLAMINE H-C-N-H %g" % w)
    c = m.atom([0, 0, 0], C_SP3)
    n = m.atom([1.47, 0, 0], N_SP3)
    m.bond(c, n)
    hn = [m.atom(place([0, 1, 0], m.pos(c), m.pos(n), 1.01, 110.0, s), H_X) for s in (60.0, -60.0)]
    methyl_hydrogens(m, hn[0], n, c, w)
    for h in hn:
        m.bond(n, h)
    return m


def dichloroethane(w):
    """1 = C1, 2 = C2, 3 = Cl on C1, 4 = Cl on C2; 3-1-2-4 dihedral w."""
    m = Molecule("1,2-DICHLOROETHANE CL-C-C-CL %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.52, 0, 0], C_SP3)
    x1 = m.atom(place([0, 1, 0], m.pos(c2), m.pos(c1), 1.78, 109.5, 180.0), CL)
    x2 = m.atom(place(m.pos(x1), m.pos(c1), m.pos(c2), 1.78, 109.5, w), CL)
    m.chain(x1, c1, c2, x2)
    return m.add_hydrogens()


def substituted_chair(m, x_type, r, axial):
    """Adds chair cyclohexane ring atoms and a substituent of type x_type
    at r A from the first ring atom, axial or equatorial; returns the ring
    atoms and the substituent."""
    ring = []
    for k in range(6):
        a = math.radians(60.0 * k)
        ring.append(m.atom([1.45 * math.cos(a), 1.45 * math.sin(a), 0.25 if k % 2 == 0 else -0.25], C_SP3))
    m.ring(*ring)
    d = [0, 0, 1] if axial else [0.943, 0, -0.333]
    x = m.atom([m.pos(ring[0])[i] + r * d[i] for i in range(3)], x_type)
    m.bond(ring[0], x)
    return ring, x


def cyclohexyl(x_type, r, axial, title):
    """chair cyclohexane 1..6 with substituent 7 on C1, axial or equatorial."""
    m = Molecule(title)
    substituted_chair(m, x_type, r, axial)
    return m.add_hydrogens()


def vinyl_chloride():
    """1 = C1 (CHCl), 2 = C2 (CH2), 3 = Cl."""
    m = Molecule("VINYL CHLORIDE")
    c1 = m.atom([0, 0, 0], C_SP2)
    c2 = m.atom([1.33, 0, 0], C_SP2)
    x = m.atom(place([0, 1, 0], m.pos(c2), m.pos(c1), 1.73, 122.5, 180.0), CL)
    m.chain(x, c1, c2)
    return m.add_hydrogens(ref=[0, 1, 0])


def acetonitrile():
    """1 = CH3, 2 = C, 3 = N."""
    m = Molecule("ACETONITRILE")
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.46, 0, 0], C_SP)
    n = m.atom([2.62, 0, 0], N_SP)
    m.chain(c1, c2, n)
    return m.add_hydrogens()


def fluorobenzene():
    """1..6 ring (1 ipso), 7 = F."""
    m = Molecule("FLUOROBENZENE")
    ring = hexagon(m, [0, 0, 0], 1.397, (C_ARA, C_ARB))
    f = m.atom([1.397 + 1.35, 0, 0], F)
    m.bond(ring[0], f)
    return m.add_hydrogens()


def n_methylacetamide():
    """trans N-methylacetamide: 1 = acetyl CH3, 2 = C(=O), 3 = O, 4 = N, 5 = N-methyl;
    O=C-N-C dihedral 0 (the methyls trans)."""
    m = Molecule("N-METHYLACETAMIDE")
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.51, 0, 0], C_CO)
    o = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.22, 121.0, 0.0), O_CO)
    n = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.36, 115.5, 180.0), N_AM)
    c5 = m.atom(place(m.pos(o), m.pos(c2), m.pos(n), 1.45, 121.5, 0.0), C_SP3)
    m.chain(c1, c2, n, c5)
    m.bond(c2, o)
    return m.add_hydrogens()


# ---- saturated hydrocarbons (the alkane records, types 1 and 5) ----
def ethane(w=60.0):
    """1, 2 = C; hydrogen 3 on C1 at H-C1-C2-H dihedral w from hydrogen 6
    on C2 (60: staggered, the minimum; 0: eclipsed)."""
    m = Molecule("ETHANE H-C-C-H %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.53, 0, 0], C_SP3)
    m.bond(c1, c2)
    h = [m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.10, 111.0, 120.0 * k), H) for k in range(3)]
    methyl_hydrogens(m, h[0], c2, c1, w, 111.0)
    for x in h:
        m.bond(c2, x)
    return m


def alkane_chain(n, dihedrals, title):
    """n-alkane C1..Cn (atoms 1..n) with backbone dihedrals C(k)-C(k+1)-C(k+2)-C(k+3)."""
    m = Molecule(title)
    c = [m.atom([0, 0, 0], C_SP3), m.atom([1.53, 0, 0], C_SP3)]
    c.append(m.atom(place([0, 1, 0], m.pos(c[0]), m.pos(c[1]), 1.53, 112.5, 180.0), C_SP3))
    for k in range(3, n):
        c.append(m.atom(place(m.pos(c[k - 3]), m.pos(c[k - 2]), m.pos(c[k - 1]), 1.53, 112.5,
                              dihedrals[k - 3]), C_SP3))
    m.chain(*c)
    return m.add_hydrogens()


def propane(w=180.0):
    """1 = C1, 2 = C2, 3 = C3; hydrogen 4 on C1 at H-C1-C2-C3 dihedral w
    (180: staggered, the minimum; 0: eclipsed)."""
    m = Molecule("PROPANE H-C-C-C %g" % w)
    c1 = m.atom([0, 0, 0], C_SP3)
    c2 = m.atom([1.53, 0, 0], C_SP3)
    c3 = m.atom(place([0, 1, 0], m.pos(c1), m.pos(c2), 1.53, 112.4, 180.0), C_SP3)
    m.chain(c1, c2, c3)
    methyl_hydrogens(m, c3, c2, c1, w, 111.0)
    return m.add_hydrogens()


def branched(nmethyl, w=180.0):
    """isobutane (nmethyl 3) or neopentane (4): 1 = centre, 2.. = methyl
    carbons; hydrogen (nmethyl + 2) on C2 at H-C2-C1-X dihedral w, X the
    centre's hydrogen (isobutane) or methyl carbon 3 (neopentane)."""
    title = {3: "ISOBUTANE", 4: "NEOPENTANE"}[nmethyl]
    m = Molecule("%s H-C-C-X %g" % (title, w))
    c1 = m.atom([0, 0, 0], C_SP3)
    dirs = [[1, 1, 1], [1, -1, -1], [-1, 1, -1], [-1, -1, 1]]
    me = [m.atom([1.535 * d[i] / math.sqrt(3) for i in range(3)], C_SP3) for d in dirs[:nmethyl]]
    for c in me:
        m.bond(c1, c)
    x = me[1] if nmethyl == 4 else m.atom([1.10 * d / math.sqrt(3) for d in dirs[3]], H)
    if nmethyl == 3:
        m.bond(c1, x)
    methyl_hydrogens(m, x, c1, me[0], w, 111.0)
    return m.add_hydrogens()


def cyclohexane(kind="chair"):
    """1..6 ring: 'chair', 'boat' (relaxes to the twist-boat) or 'half-chair'
    (atoms 1-4 in one plane, 5 above and 6 below it; held by the driver)."""
    m = Molecule("CYCLOHEXANE %s" % kind.upper())
    zs = {"chair": [0.25, -0.25] * 3, "boat": [0.0, 0.3, 0.0, 0.0, 0.3, 0.0],
          "half-chair": [0.0, 0.0, 0.0, 0.0, 0.35, -0.35]}[kind]
    ring = [m.atom([1.48 * math.cos(math.radians(60.0 * k)), 1.48 * math.sin(math.radians(60.0 * k)), zs[k]],
                   C_SP3) for k in range(6)]
    m.ring(*ring)
    return m.add_hydrogens()


def alkylcyclohexane(nalkyl, axial, w=180.0):
    """chair cyclohexane 1..6 with methyl (nalkyl 1) or ethyl (2) carbon 7
    on C1, axial or equatorial; the ethyl's CH3 is atom 8 at C2-C1-C7-C8
    dihedral w."""
    title = {1: "METHYL", 2: "ETHYL"}[nalkyl] + "CYCLOHEXANE %s" % ("AXIAL" if axial else "EQUATORIAL")
    if nalkyl == 2:
        title += " %g" % w
    m = Molecule(title)
    ring, x = substituted_chair(m, C_SP3, 1.53, axial)
    if nalkyl == 2:
        y = m.atom(place(m.pos(ring[1]), m.pos(ring[0]), m.pos(x), 1.53, 112.0, w), C_SP3)
        m.bond(x, y)
    return m.add_hydrogens()
