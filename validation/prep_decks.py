#!/usr/bin/env python3
"""Writes the validation decks of the heteroatom groups typed by korvel-prep
(aromatic heterocycles, nitro, sulfoxide, conjugated carbonyls, perfluoro
carbons, aniline) from their SMILES, into decks/NAME.kl.

Usage: python3 validation/prep_decks.py [--prep PATH]   (default: build/tools/prep/korvel-prep)

The decks are korvel-prep's own: heavy atoms first in SMILES order, then the
hydrogens, with the estimated constant cards the databases lack. validate.py
measures them by those atom numbers (see RECIPES). Conformations that are
not minima are held by the dihedral driver (option 2, one point). Rerun after
changing the typing rules or the databases; the decks are committed so that
validate.py needs only korvel.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (SMILES, extra korvel-prep arguments)
DECKS = {
    "pyridine": ("c1ccncc1", []),
    "furan": ("c1ccoc1", []),
    "thiophene": ("c1ccsc1", []),
    "pyrrole": ("c1cc[nH]c1", []),
    "nitromethane": ("C[N+](=O)[O-]", []),
    "nitrobenzene": ("O=[N+]([O-])c1ccccc1", []),
    "dimethyl-sulfoxide": ("CS(C)=O", []),
    "acrolein": ("C=CC=O", ["--drive", "1,2,3,4:180:180:0", "--driver-option", "2"]),
    "benzaldehyde": ("O=Cc1ccccc1", ["--drive", "1,2,3,4:0:0:0", "--driver-option", "2"]),
    "benzaldehyde-perpendicular": ("O=Cc1ccccc1", ["--drive", "1,2,3,4:90:90:0", "--driver-option", "2"]),
    "benzonitrile": ("N#Cc1ccccc1", []),
    "hexafluoroethane": ("FC(F)(F)C(F)(F)F", []),
    "hexafluoroacetone": ("FC(F)(F)C(=O)C(F)(F)F", []),
    "aniline": ("Nc1ccccc1", []),
}


def main():
    root = os.path.dirname(HERE)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prep", default=os.path.join(root, "build", "tools", "prep", "korvel-prep"))
    args = ap.parse_args()
    out = os.path.join(HERE, "decks")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (smiles, extra) in DECKS.items():
            deck = os.path.join(work, name + ".kl")
            p = subprocess.run([args.prep, "--smiles", smiles, "--title", name.upper()] + extra + ["-o", deck],
                               capture_output=True, text=True)
            if p.returncode != 0:
                sys.exit("%s: korvel-prep failed: %s" % (name, p.stderr.strip()))
            with open(deck) as f, open(os.path.join(out, name + ".kl"), "w") as g:
                g.write(f.read())


if __name__ == "__main__":
    main()
