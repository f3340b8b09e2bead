#!/usr/bin/env python3
"""Writes the example decks of this directory.

The heteroatom examples (ethanol, acetone, methylamine, N-methylacetamide,
chlorocyclohexane) come from the validation's builders (validation/molecules.py).

Each molecule is built from standard bond lengths and angles: carbon
skeletons first, then every hydrogen placed tetrahedrally (sp3) or in the
plane (sp2) from the atoms already bonded to its carbon. Run from any
directory: python3 examples/generate.py
"""
import math
import os
import sys

# The vector helpers and the molecule class are the validation's (one place
# for both builders); the examples add their own hydrogen placement and
# deck layout (several connected lists, ring flag).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "validation"))
import kmol  # noqa: E402
from kmol import (C_CPR, C_SP2, C_SP3, H, TETRA, add, pair_and_coordinate_cards,  # noqa: E402
                  perpendicular, scale, staggered_three, sub, tetrahedral_pair, unit)


class Molecule(kmol.Molecule):
    def __init__(self, title, icyc=0):
        super().__init__(title)
        self.icyc = icyc

    def hydrogens_sp3(self, c, length=1.10, anti_to=None):
        """Fills carbon c up to four bonded atoms with hydrogens."""
        known = [unit(sub(self.pos(k), self.pos(c))) for k in self.neighbours(c)]
        dirs = []
        if len(known) == 3:
            dirs = [unit(scale(add(add(known[0], known[1]), known[2]), -1.0))]
        elif len(known) == 2:
            dirs = tetrahedral_pair(known)
        elif len(known) == 1:
            # The first hydrogen is anti to a reference atom across the bond.
            ref = sub(self.pos(anti_to), self.pos(self.neighbours(c)[0])) if anti_to else [0, 0, 1]
            dirs = staggered_three(known[0], ref)
        for d in dirs:
            self.bond(c, self.atom(add(self.pos(c), scale(d, length)), H))

    def hydrogens_sp2(self, c, plane_ref, length=1.09):
        """Fills trigonal carbon c up to three bonded atoms, in the plane
        of its neighbours and plane_ref."""
        known = [unit(sub(self.pos(k), self.pos(c))) for k in self.neighbours(c)]
        if len(known) == 2:
            dirs = [unit(scale(add(known[0], known[1]), -1.0))]
        else:
            u = known[0]
            p = perpendicular(u, sub(self.pos(plane_ref), self.pos(c)))
            a = math.radians(120.0)
            dirs = [add(scale(u, math.cos(a)), scale(p, s * math.sin(a))) for s in (1, -1)]
        for d in dirs:
            self.bond(c, self.atom(add(self.pos(c), scale(d, length)), H))

    def deck(self, lists):
        """The deck: header, option card, connected lists, attached pairs
        (every bond not in a list), coordinates two to a card, blank card."""
        listed = set()
        for lst in lists:
            for a, b in zip(lst, lst[1:]):
                listed.add((min(a, b), max(a, b)))
        attached = [(i, k) for i, k in self.bonds if (min(i, k), max(i, k)) not in listed]
        n = len(self.xyz)
        cards = ["%-60s%5d%2d%3d%1d%1d%3d" % (self.title, n, 2, 0, 0, 0, 0),
                 "%5d%15s%5d%5d%5d%5d%5d%5d%5d%5d%10s%5d%5d"
                 % (len(lists), "", self.icyc, len(attached), 0, 0, 0, 0, 0, 0, "", 0, 0)]
        for lst in lists:
            cards.append("".join("%5d" % a for a in lst))
        cards += pair_and_coordinate_cards(attached, self.xyz, self.types)
        cards.append("")
        return "\n".join(cards) + "\n"


def ring(m, t, points):
    atoms = [m.atom(p, t) for p in points]
    for a, b in zip(atoms, atoms[1:] + atoms[:1]):
        m.bond(a, b)
    return atoms


def cyclopropane():
    m = Molecule("CYCLOPROPANE", icyc=1)
    r = 1.51 / math.sqrt(3.0)
    atoms = ring(m, C_CPR, [[r * math.cos(math.radians(120 * k)), r * math.sin(math.radians(120 * k)), 0.0]
                            for k in range(3)])
    for c in atoms:
        m.hydrogens_sp3(c)
    return m, [atoms + atoms[:1]]


def cyclobutane():
    m = Molecule("CYCLOBUTANE, PUCKERED", icyc=1)
    h = 0.13
    a = math.sqrt((1.55 ** 2 - 4 * h * h) / 2.0)
    atoms = ring(m, C_SP3, [[a, 0, h], [0, a, -h], [-a, 0, h], [0, -a, -h]])
    for c in atoms:
        m.hydrogens_sp3(c)
    return m, [atoms + atoms[:1]]


def cyclohexane():
    m = Molecule("CYCLOHEXANE, CHAIR", icyc=1)
    h = 0.25
    r = math.sqrt(1.53 ** 2 - 4 * h * h)
    atoms = ring(m, C_SP3, [[r * math.cos(math.radians(60 * k)), r * math.sin(math.radians(60 * k)),
                             h if k % 2 == 0 else -h] for k in range(6)])
    for c in atoms:
        m.hydrogens_sp3(c)
    return m, [atoms + atoms[:1]]


def isobutane():
    m = Molecule("ISOBUTANE")
    c1 = m.atom([0, 0, 0], C_SP3)
    down = [0, 0, -1]
    for k in range(3):
        phi = math.radians(120 * k)
        side = [math.cos(phi), math.sin(phi), 0]
        d = add(scale(down, math.cos(TETRA)), scale(side, math.sin(TETRA)))
        m.bond(c1, m.atom(scale(d, 1.535), C_SP3))
    m.hydrogens_sp3(c1)
    tertiary_h = len(m.xyz)
    for c in (2, 3, 4):
        m.hydrogens_sp3(c, anti_to=tertiary_h)
    return m, [[2, 1, 3], [1, 4]]


def propene():
    m = Molecule("PROPENE")
    c1 = m.atom([0, 0, 0], C_SP2)
    c2 = m.atom([1.337, 0, 0], C_SP2)
    a = math.radians(180 - 124.3)
    c3 = m.atom([1.337 + 1.50 * math.cos(a), 1.50 * math.sin(a), 0], C_SP3)
    m.bond(c1, c2)
    m.bond(c2, c3)
    m.hydrogens_sp2(c1, c3)
    m.hydrogens_sp2(c2, c3)
    # The methyl eclipses the double bond: one hydrogen anti to the H on C2.
    m.hydrogens_sp3(c3, anti_to=len(m.xyz))
    return m, [[c1, c2, c3]]


def toluene():
    m = Molecule("TOLUENE", icyc=1)
    r = 1.397
    atoms = ring(m, C_SP2, [[r * math.cos(math.radians(60 * k)), r * math.sin(math.radians(60 * k)), 0.0]
                            for k in range(6)])
    # Aromatic carbons alternate between the two aromatic types around the
    # ring, so every ring bond joins a 50 to a 51.
    for k, c in enumerate(atoms):
        m.types[c - 1] = 50 if k % 2 == 0 else 51
    methyl = m.atom([r + 1.51, 0, 0], C_SP3)
    m.bond(atoms[0], methyl)
    for c in atoms[1:]:
        m.hydrogens_sp2(c, atoms[0])
    m.hydrogens_sp3(methyl, anti_to=atoms[1])
    return m, [atoms + atoms[:1], [atoms[0], methyl]]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, build in (("cyclopropane", cyclopropane), ("cyclobutane", cyclobutane),
                        ("cyclohexane", cyclohexane), ("isobutane", isobutane),
                        ("propene", propene), ("toluene", toluene)):
        m, lists = build()
        with open(os.path.join(here, name + ".kl"), "w") as f:
            f.write(m.deck(lists))
    import molecules as V
    for name, m in (("ethanol", V.ethanol(180.0)), ("acetone", V.acetone(0.0)),
                    ("methylamine", V.methylamine(60.0)), ("n-methylacetamide", V.n_methylacetamide()),
                    ("chlorocyclohexane", V.cyclohexyl(V.CL, 1.79, False, "CHLOROCYCLOHEXANE EQUATORIAL"))):
        m.title = m.title.split(" C-C-O-H")[0].split(" H-C-")[0]
        with open(os.path.join(here, name + ".kl"), "w") as f:
            f.write(m.deck())


if __name__ == "__main__":
    main()
