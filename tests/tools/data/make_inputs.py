#!/usr/bin/env python3
"""Writes the example decks' molecules as input files for korvel-prep's
tests: examples_v2000.sdf, examples_v3000.sdf and examples.xyz, one record
per example deck in the order below, atoms in deck order.

Run from any directory: python3 tests/tools/data/make_inputs.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples")
NAMES = ["butane", "cyclopropane", "cyclobutane", "cyclohexane", "isobutane", "propene",
         "trans-2-butene", "toluene"]
# The double bonds (deck numbering); toluene's ring as one Kekule structure.
DOUBLE = {"propene": [(1, 2)], "trans-2-butene": [(2, 3)], "toluene": [(1, 2), (3, 4), (5, 6)]}
ELEMENT = {1: "C", 2: "C", 22: "C", 5: "H"}


def ints(card):
    return [int(card[k:k + 5]) for k in range(0, len(card), 5) if card[k:k + 5].strip()]


def read_deck(path):
    cards = open(path).read().split("\n")
    title, natoms = cards[0][:60].strip(), int(cards[0][60:65])
    ncon, natt = int(cards[1][0:5]), int(cards[1][25:30])
    pos = 2
    bonds = []
    for card in cards[pos:pos + ncon]:
        chain = ints(card)
        bonds += [tuple(sorted(chain[k:k + 2])) for k in range(len(chain) - 1)]
    pos += ncon
    pairs = []
    for card in cards[pos:pos + (natt + 7) // 8]:
        pairs += ints(card)
    bonds += [tuple(sorted(pairs[k:k + 2])) for k in range(0, len(pairs), 2)]
    pos += (natt + 7) // 8
    atoms = []
    for card in cards[pos:pos + (natoms + 1) // 2]:
        for off in (0, 40):
            if len(card) >= off + 35 and card[off:off + 35].strip():
                x, y, z = (float(card[off + 10 * k:off + 10 * k + 10]) for k in range(3))
                atoms.append((ELEMENT[int(card[off + 30:off + 35])], x, y, z))
    return title, atoms, bonds


def v2000(name, title, atoms, bonds):
    out = [title, "  korvelpr01012500003D", ""]
    out.append("%3d%3d  0  0  0  0  0  0  0  0999 V2000" % (len(atoms), len(bonds)))
    for el, x, y, z in atoms:
        out.append("%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0" % (x, y, z, el))
    for a, b in bonds:
        out.append("%3d%3d%3d  0" % (a, b, 2 if (a, b) in DOUBLE.get(name, []) else 1))
    out += ["M  END", "$$$$"]
    return out


def v3000(name, title, atoms, bonds):
    out = [title, "  korvelpr01012500003D", ""]
    out.append("  0  0  0     0  0            999 V3000")
    out.append("M  V30 BEGIN CTAB")
    out.append("M  V30 COUNTS %d %d 0 0 0" % (len(atoms), len(bonds)))
    out.append("M  V30 BEGIN ATOM")
    for k, (el, x, y, z) in enumerate(atoms, 1):
        out.append("M  V30 %d %s %.5f %.5f %.5f 0" % (k, el, x, y, z))
    out.append("M  V30 END ATOM")
    out.append("M  V30 BEGIN BOND")
    for k, (a, b) in enumerate(bonds, 1):
        out.append("M  V30 %d %d %d %d" % (k, 2 if (a, b) in DOUBLE.get(name, []) else 1, a, b))
    out += ["M  V30 END BOND", "M  V30 END CTAB", "M  END", "$$$$"]
    return out


def xyz(title, atoms):
    return [str(len(atoms)), title] + ["%-2s %10.5f %10.5f %10.5f" % a for a in atoms]


def main():
    files = {"examples_v2000.sdf": [], "examples_v3000.sdf": [], "examples.xyz": []}
    for name in NAMES:
        title, atoms, bonds = read_deck(os.path.join(EXAMPLES, name + ".kl"))
        files["examples_v2000.sdf"] += v2000(name, title, atoms, bonds)
        files["examples_v3000.sdf"] += v3000(name, title, atoms, bonds)
        files["examples.xyz"] += xyz(title, atoms)
    for fname, lines in files.items():
        with open(os.path.join(HERE, fname), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
