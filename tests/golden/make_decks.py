#!/usr/bin/env python3
"""Writes the larger hydrocarbon decks of the golden listings into
tests/golden/decks/: n-decane and n-icosane (anti zig-zag chains of 32
and 62 atoms) and naphthalene (the validation's builder). Run from any directory:
python3 tests/golden/make_decks.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "validation"))
from kmol import C_SP3, Molecule, place  # noqa: E402
import molecules  # noqa: E402


def alkane(n, title):
    """1..n the chain, all anti, from standard bond lengths and angles."""
    m = Molecule(title)
    atoms = [m.atom([0, 0, 0], C_SP3), m.atom([1.53, 0, 0], C_SP3)]
    atoms.append(m.atom(place([0, 1, 0], m.pos(1), m.pos(2), 1.53, 112.0, 180.0), C_SP3))
    for _ in range(n - 3):
        a, b, c = (m.pos(k) for k in atoms[-3:])
        atoms.append(m.atom(place(a, b, c, 1.53, 112.0, 180.0), C_SP3))
    m.chain(*atoms)
    return m.add_hydrogens()


def main():
    for name, build in (("decane", lambda: alkane(10, "N-DECANE")),
                        ("icosane", lambda: alkane(20, "N-ICOSANE")),
                        ("naphthalene", molecules.naphthalene)):
        with open(os.path.join(HERE, "decks", name + ".kl"), "w") as f:
            f.write(build().deck())


if __name__ == "__main__":
    main()
