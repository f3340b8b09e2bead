"""Molecules from Cartesian coordinates, korvel decks, runs and measurements.

Standard library only. A Molecule holds atoms (position, korvel atom type)
and bonds; hydrogens are added from the hybridisation of each carbon
(tetrahedral, trigonal in the plane of the neighbours, or linear). deck()
writes the job cards: header, option card, one connected-atom list (the
first bond, so that the torsion list is built) and every other bond as an
attached pair, coordinates two atoms to a card, and an optional driver card.
"""
import math
import os
import re
import shutil
import subprocess
import tempfile

# korvel atom types (params/README.md explains when each applies)
C_SP3, C_SP2, C_SP, H, C_CPR = 1, 2, 4, 5, 22
C_ARA, C_ARB = 50, 51          # aromatic ring carbon, the two alternating classes
C_CJA, C_CJB = 52, 53          # conjugated alkene carbon, the two classes
C_R3 = 54                      # sp2 carbon in a three-membered ring
C_CUM = 55                     # sp carbon of a cumulated C=C=C

# heteroatom types
C_CO, H_X, O_SP3, O_CO, N_SP3, N_AM, N_SP, F, CL, BR, I, S = 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16

TRIGONAL = {C_SP2, C_ARA, C_ARB, C_CJA, C_CJB, C_R3, C_CO, N_AM}
LINEAR = {C_SP, C_CUM}
# bonded atoms of a filled atom (hydrogens are added up to it), when not 4
# (sp3 carbon), 3 (trigonal) or 2 (linear); a heteroatom's hydrogens are type 6
VALENCE = {O_SP3: 2, O_CO: 1, N_SP3: 3, N_SP: 1, F: 1, CL: 1, BR: 1, I: 1, S: 2, H_X: 1}
TETRA = math.radians(109.4712)


def add(a, b): return [a[i] + b[i] for i in range(3)]
def sub(a, b): return [a[i] - b[i] for i in range(3)]
def scale(a, s): return [x * s for x in a]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def norm(a): return math.sqrt(dot(a, a))
def unit(a): return scale(a, 1.0 / norm(a))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def perpendicular(u, ref):
    """Unit vector perpendicular to u, in the plane of u and ref."""
    p = sub(ref, scale(u, dot(ref, u)))
    if norm(p) < 1e-6:
        p = sub([0.3, 0.2, 1.0], scale(u, dot([0.3, 0.2, 1.0], u)))
    return unit(p)


def tetrahedral_pair(known):
    """The two remaining tetrahedral directions at an atom whose other two
    bonds point along the unit vectors known[0] and known[1]."""
    bis = unit(scale(add(known[0], known[1]), -1.0))
    n = unit(cross(known[0], known[1]))
    half = TETRA / 2.0
    return [add(scale(bis, math.cos(half)), scale(n, s * math.sin(half))) for s in (1, -1)]


def staggered_three(u, ref):
    """The three tetrahedral directions at an atom bonded along the unit
    vector u only, the first in the plane of u and ref on the side away
    from ref (anti to an atom that lies along ref, across the bond)."""
    p = scale(perpendicular(u, ref), -1.0)
    q = cross(u, p)
    dirs = []
    for k in range(3):
        phi = math.radians(120.0 * k)
        side = add(scale(p, math.cos(phi)), scale(q, math.sin(phi)))
        dirs.append(add(scale(u, math.cos(TETRA)), scale(side, math.sin(TETRA))))
    return dirs


def place(a, b, c, r, theta, phi):
    """Position at distance r from c, angle b-c-new theta, dihedral a-b-c-new phi (degrees)."""
    bc = unit(sub(c, b))
    n = cross(sub(b, a), bc)
    if norm(n) < 1e-8:
        n = cross([0.0, 0.0, 1.0], bc) if abs(bc[2]) < 0.9 else cross([1.0, 0.0, 0.0], bc)
    n = unit(n)
    m = cross(n, bc)
    th, ph = math.radians(theta), math.radians(phi)
    d = [-r * math.cos(th), r * math.sin(th) * math.cos(ph), r * math.sin(th) * math.sin(ph)]
    return [c[i] + d[0] * bc[i] + d[1] * m[i] + d[2] * n[i] for i in range(3)]


def pair_and_coordinate_cards(attached, xyz, types):
    """Attached-atom pairs eight to a card (16I5), then the coordinate
    cards two atoms to a card (2(3F10.5,I5,5X)), as a deck lays them out."""
    cards = []
    pairs = [a for pair in attached for a in pair]
    for k in range(0, len(pairs), 16):
        cards.append("".join("%5d" % a for a in pairs[k:k + 16]))
    for k in range(0, len(xyz), 2):
        card = ""
        for i in range(k, min(k + 2, len(xyz))):
            x, y, z = (round(v, 5) + 0.0 for v in xyz[i])
            card += "%10.5f%10.5f%10.5f%5d     " % (x, y, z, types[i])
        cards.append(card.rstrip())
    return cards


def distance(p, q): return norm(sub(p, q))


def angle(p, q, r):
    u, v = sub(p, q), sub(r, q)
    return math.degrees(math.acos(max(-1.0, min(1.0, dot(u, v) / (norm(u) * norm(v))))))


def dihedral(p, q, r, s):
    b1, b2, b3 = sub(q, p), sub(r, q), sub(s, r)
    n1, n2 = cross(b1, b2), cross(b2, b3)
    m = cross(n1, unit(b2))
    return math.degrees(math.atan2(dot(m, n2), dot(n1, n2)))


class Molecule:
    def __init__(self, title):
        self.title = title
        self.xyz, self.types, self.bonds = [], [], []

    def atom(self, pos, t):
        self.xyz.append([float(v) for v in pos])
        self.types.append(t)
        return len(self.xyz)

    def bond(self, i, k):
        self.bonds.append((i, k))

    def chain(self, *atoms):
        for a, b in zip(atoms, atoms[1:]):
            self.bond(a, b)

    def ring(self, *atoms):
        self.chain(*(atoms + (atoms[0],)))

    def neighbours(self, i):
        return [k if j == i else j for j, k in self.bonds if i in (j, k)]

    def pos(self, i):
        return self.xyz[i - 1]

    def add_hydrogens(self, length=1.09, ref=None):
        """Fills every carbon up to its valence: 4 bonded atoms (sp3), 3
        (trigonal types, in the plane of the neighbours or of ref), 2 (linear)."""
        for c in range(1, len(self.xyz) + 1):
            t = self.types[c - 1]
            if t in (H, H_X):
                continue
            want = 3 if t in TRIGONAL else 2 if t in LINEAR else 4
            nb = self.neighbours(c)
            fill = VALENCE.get(t, want)
            if len(nb) >= fill:
                continue
            known = [unit(sub(self.pos(k), self.pos(c))) for k in nb]
            dirs = []
            if want == 2:
                dirs = [scale(known[0], -1.0)]
            elif want == 3 and len(known) == 2:
                dirs = [unit(scale(add(known[0], known[1]), -1.0))]
            elif want == 3 and len(known) == 1:
                u = known[0]
                other = [k for k in self.neighbours(nb[0]) if k != c]
                r = ref if ref is not None else (sub(self.pos(other[0]), self.pos(c)) if other else [0, 1, 0])
                p = perpendicular(u, r)
                a = math.radians(120.0)
                dirs = [add(scale(u, math.cos(a)), scale(p, s * math.sin(a))) for s in (1, -1)]
            elif want == 4 and len(known) == 3:
                dirs = [unit(scale(add(add(known[0], known[1]), known[2]), -1.0))]
            elif want == 4 and len(known) == 2:
                dirs = tetrahedral_pair(known)
            elif want == 4 and len(known) == 1:
                other = [k for k in self.neighbours(nb[0]) if k != c]
                r = sub(self.pos(other[0]), self.pos(nb[0])) if other else [0, 0, 1]
                dirs = staggered_three(known[0], r)
            for d in dirs[:fill - len(nb)]:
                if t in (H, C_SP3, C_SP2, C_SP, C_CPR, C_ARA, C_ARB, C_CJA, C_CJB, C_R3, C_CUM, C_CO):
                    self.bond(c, self.atom(add(self.pos(c), scale(d, length)), H))
                else:
                    self.bond(c, self.atom(add(self.pos(c), scale(d, 1.0 if t != S else 1.34)), H_X))
        return self

    def deck(self, driver=None):
        """The job's cards. driver: ((a, b, c, d), first, last, step) for
        driver option 1 (the deck must start near the first angle), or a
        pair of them for two driven dihedrals."""
        n = len(self.xyz)
        first = self.bonds[0]
        attached = self.bonds[1:]
        cards = ["%-60s%5d%2d%3d%1d%1d%3d" % (self.title[:60], n, 2, 0, 0, 0, 0),
                 "%5d%15s%5d%5d%5d%5d%5d%5d%5d%5d%10s%5d%5d"
                 % (1, "", 1, len(attached), 0, 0, 0, 0, 0, 0, "", 0, 1 if driver else 0),
                 "%5d%5d" % first]
        cards += pair_and_coordinate_cards(attached, self.xyz, self.types)
        if driver:
            card = ""
            for (a, b, c, d), lo, hi, step in (driver if isinstance(driver[0], tuple) and
                                               isinstance(driver[0][0], tuple) else (driver,)):
                card += "%5d%5d%5d%5d%5s%5.0f%5.0f%5.0f" % (a, b, c, d, "", lo, hi, step)
            cards.append(card)
        cards.append("")
        return "\n".join(cards) + "\n"


class Result:
    """A finished job: minimized coordinates (atom order of the deck) and
    the final steric energy of each job or driver point."""
    def __init__(self, xyz, energies, listing):
        self.xyz, self.energies, self.listing = xyz, energies, listing

    def r(self, i, k): return distance(self.xyz[i - 1], self.xyz[k - 1])
    def a(self, i, j, k): return angle(self.xyz[i - 1], self.xyz[j - 1], self.xyz[k - 1])
    def w(self, i, j, k, l): return dihedral(*(self.xyz[n - 1] for n in (i, j, k, l)))

    @property
    def energy(self): return self.energies[-1]

    @property
    def dipole(self):
        """The molecular dipole moment (D) of the last report in the listing."""
        found = re.findall(r"DIPOLE MOMENT\s+(-?[0-9.]+)", self.listing)
        if not found:
            raise RunError("no dipole moment in the listing")
        return float(found[-1])


class RunError(Exception):
    pass


DATABASES = ("db-atm.klv", "db-vdw.klv", "db-str.klv", "db-cor.klv", "db-ben.klv", "db-ben4.klv",
             "d-ben3.klv", "db-out.klv", "db-tor.klv", "db-tor4.zp4")


def run(binary, params, deck_text, natoms):
    """Runs one deck in a scratch directory; returns a Result."""
    work = tempfile.mkdtemp(prefix="korvel-val-")
    try:
        for db in DATABASES:
            shutil.copy(os.path.join(params, db), work)
        with open(os.path.join(work, "input_temp.kl"), "w") as f:
            f.write(deck_text)
        p = subprocess.run([binary], cwd=work, capture_output=True, text=True, timeout=120)
        listing = open(os.path.join(work, "output.kl")).read() if os.path.exists(
            os.path.join(work, "output.kl")) else ""
        if p.returncode != 0:
            raise RunError("korvel exit status %d: %s" % (p.returncode, p.stderr.strip()[-300:]))
        if "MUST BE READ IN" in listing or "* * * * * ERROR" in listing:
            bad = [l.strip() for l in listing.splitlines() if "ERROR" in l][:3]
            raise RunError("constants missing: " + " | ".join(bad))
        energies = [float(m) for m in re.findall(r"FINAL STERIC ENERGY IS\s+(-?[0-9.]+)", listing)]
        if not energies:
            raise RunError("no final steric energy in the listing")
        xyz = []
        path = os.path.join(work, "xyz_temp.kl")
        with open(path) as f:
            lines = f.read().splitlines()
        # the last block of natoms cards is the last point's geometry
        block = lines[-natoms:]
        for line in block:
            xyz.append([float(line[0:10]), float(line[10:20]), float(line[20:30])])
        return Result(xyz, energies, listing)
    finally:
        shutil.rmtree(work, ignore_errors=True)
