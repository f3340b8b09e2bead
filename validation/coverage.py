#!/usr/bin/python3
"""Coverage of real compounds: the NCI set of Debian's rdkit-data package
from SMILES to minimized SDF.

The set is first_5K.smi, filtered to the molecules a user of korvel would
try: one fragment, only C, H, N, O, S, F, Cl, Br, I, at most 50 heavy
atoms, no net charge. korvel-prep writes one deck of them all, korvel-run
runs every job (minimization included), korvel-export writes the SDF, and
every bond of every exported molecule is checked against its normal range
(the sum of the covalent radii, Cordero et al. 2008, shortened by Pauling's
0.71 log10(order) for multiple bonds, within TOLERANCE).

Prints: molecules in the filtered set, the fraction korvel-prep writes, the
fraction that runs end to end (status ok and every bond in range), the
refusal classes of korvel-prep with their counts, and the failures after
prep by kind.

Needs RDKit's Python bindings (/usr/bin/python3) and the built tools:
  /usr/bin/python3 validation/coverage.py --build build [--jobs 2] [--limit N]
"""
import argparse
import collections
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")

NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
ELEMENTS = {"C", "H", "N", "O", "S", "F", "Cl", "Br", "I"}
# Single-bond covalent radii (A), Cordero et al., Dalton Trans. 2008, 2832;
# carbon by hybridisation.
RADII = {"H": 0.31, "N": 0.71, "O": 0.66, "F": 0.57, "S": 1.05, "Cl": 1.02, "Br": 1.20, "I": 1.39}
CARBON = {3: 0.69, 2: 0.73, 1: 0.76}  # by RDKit hybridisation sp, sp2, sp3
TOLERANCE = 0.17


def radius(atom):
    if atom.GetSymbol() == "C":
        h = atom.GetHybridization()
        return {Chem.HybridizationType.SP: 0.69, Chem.HybridizationType.SP2: 0.73}.get(h, 0.76)
    return RADII.get(atom.GetSymbol(), 1.5)


def bond_range(bond):
    a, b = bond.GetBeginAtom(), bond.GetEndAtom()
    order = bond.GetBondTypeAsDouble()
    # S(VI) and S(IV) to oxygen (sulfones, sulfonates, sulfates,
    # sulfoxides): S=O 1.43-1.49, S-O 1.55-1.60 (methyl methanesulfonate).
    hyper = [x for x in (a, b) if x.GetSymbol() == "S" and x.GetDegree() >= 3]
    other = b if hyper and hyper[0].GetIdx() == a.GetIdx() else a
    if hyper and other.GetSymbol() == "O":
        ref = 1.45 if order > 1 or other.GetDegree() == 1 else 1.57
        return ref - TOLERANCE, ref + TOLERANCE
    if order > 1:
        ra = RADII.get(a.GetSymbol(), 0.76) if a.GetSymbol() != "C" else 0.76
        rb = RADII.get(b.GetSymbol(), 0.76) if b.GetSymbol() != "C" else 0.76
        ref = ra + rb - 0.71 * math.log10(order)
    else:
        ref = radius(a) + radius(b)
    return ref - TOLERANCE, ref + TOLERANCE


def selected(smiles):
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        return False
    if len(Chem.GetMolFrags(mol)) != 1:
        return False
    if any(a.GetSymbol() not in ELEMENTS for a in mol.GetAtoms()):
        return False
    if mol.GetNumHeavyAtoms() > 50:
        return False
    return Chem.GetFormalCharge(mol) == 0


def refusal_class(block):
    """A short class for one refusal message of korvel-prep."""
    first = block[0]
    if "no korvel atom type" in first and len(block) > 1:
        m = re.match(r"\s*atom \d+ (\w+) bonded to [^:]*: (.*)", block[1])
        if m:
            return f"typing {m.group(1)}: {m.group(2)}"
    text = first.split(": ", 1)[-1] if ": " in first else first
    text = re.sub(r"\d+", "N", text)
    return text[:140]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build", help="build directory with korvel and the tools")
    ap.add_argument("--params", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "params"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--limit", type=int, default=0, help="only the first N molecules of the filtered set")
    ap.add_argument("--keep", help="keep the work files in this directory")
    ap.add_argument("--reuse", action="store_true",
                    help="with --keep: reuse the deck, results and SDF written there before (only the checks run)")
    a = ap.parse_args()
    prep = os.path.join(a.build, "tools/prep/korvel-prep")
    run = os.path.join(a.build, "tools/run/korvel-run")
    export = os.path.join(a.build, "tools/export/korvel-export")
    korvel = os.path.join(a.build, "korvel")

    with open(NCI) as f:
        rows = [l.split() for l in f if l.strip()]
    chosen = [(r[0], r[1] if len(r) > 1 else str(i + 1)) for i, r in enumerate(rows) if selected(r[0])]
    if a.limit:
        chosen = chosen[: a.limit]
    total = len(chosen)

    work = a.keep or tempfile.mkdtemp(prefix="korvel-coverage-")
    os.makedirs(work, exist_ok=True)
    smi = os.path.join(work, "nci.smi")
    with open(smi, "w") as f:
        for s, ident in chosen:
            f.write(f"{s} NCI-{ident}\n")
    deck = os.path.join(work, "nci.kl")
    prep_log = os.path.join(work, "prep-stderr.txt")
    if not (a.reuse and os.path.exists(deck) and os.path.exists(prep_log)):
        p = subprocess.run([prep, smi, "--params", a.params, "-o", deck], capture_output=True, text=True)
        with open(prep_log, "w") as f:
            f.write(p.stderr)
    with open(prep_log) as f:
        prep_err = f.read()
    blocks = []
    for line in prep_err.splitlines():
        if line.startswith("korvel-prep: refused:"):
            blocks.append([line[len("korvel-prep: refused: "):]])
        elif blocks and line.startswith("  "):
            blocks[-1].append(line)
    classes = collections.Counter(refusal_class(b) for b in blocks)
    with open(deck + ".map.json") as f:
        jobs = json.load(f)["jobs"]
    written = len(jobs)

    results = os.path.join(work, "results")
    sdf = os.path.join(work, "nci.sdf")
    if not (a.reuse and os.path.exists(os.path.join(results, "summary.csv")) and os.path.exists(sdf)):
        subprocess.run([run, deck, "-o", results, "-j", str(a.jobs), "--force", "--korvel", korvel,
                        "--params", a.params], capture_output=True, text=True)
        subprocess.run([export, results, "-f", "sdf", "-o", sdf], capture_output=True, text=True)
    status = {}
    estimated = collections.Counter()
    with open(os.path.join(results, "summary.csv")) as f:
        for r in csv.DictReader(f):
            status[int(r["job"])] = r["status"]
            if r.get("estimated"):
                estimated[int(r["job"])] = int(r["estimated"])
    bad_bonds = collections.Counter()
    bond_ok = {}
    supplier = Chem.SDMolSupplier(sdf, sanitize=False, removeHs=False)
    for k, mol in enumerate(supplier):
        job = k + 1
        if mol is None:
            bond_ok[job] = False
            continue
        if mol.HasProp("KORVEL_JOB_NUMBER"):
            job = int(mol.GetProp("KORVEL_JOB_NUMBER"))
        try:
            mol.UpdatePropertyCache(strict=False)
            Chem.SetHybridization(mol)
        except Exception:
            pass
        conf = mol.GetConformer()
        ok = True
        for b in mol.GetBonds():
            lo, hi = bond_range(b)
            d = (conf.GetAtomPosition(b.GetBeginAtomIdx()) - conf.GetAtomPosition(b.GetEndAtomIdx())).Length()
            if not lo <= d <= hi:
                ok = False
                pair = "-".join(sorted([b.GetBeginAtom().GetSymbol(), b.GetEndAtom().GetSymbol()]))
                bad_bonds[f"{pair} order {b.GetBondTypeAsDouble():g}"] += 1
        bond_ok[job] = ok
    end_to_end = sum(1 for j in jobs if status.get(j["job"]) == "ok" and bond_ok.get(j["job"], False))
    after = collections.Counter()
    for j in jobs:
        s = status.get(j["job"], "missing")
        if s != "ok":
            after[f"korvel-run status {s}"] += 1
        elif not bond_ok.get(j["job"], False):
            after["a bond outside its normal range"] += 1

    print(f"NCI first_5K.smi filtered (one fragment, C H N O S F Cl Br I, <= 50 heavy atoms, neutral): {total}")
    print(f"korvel-prep writes:  {written} ({100.0 * written / max(total, 1):.1f}%)")
    print(f"run end to end ok:   {end_to_end} ({100.0 * end_to_end / max(total, 1):.1f}%)")
    with_est = sum(1 for j in jobs if j.get("estimated"))
    print(f"jobs with estimated constants: {with_est} of {written}; estimates per such job "
          f"{sum(len(j.get('estimated', [])) for j in jobs) / max(with_est, 1):.1f}")
    print(f"refused by korvel-prep: {len(blocks)}")
    for c, n in classes.most_common():
        print(f"  {n:5d}  {c}")
    if after:
        print("failed after prep:")
        for c, n in after.most_common():
            print(f"  {n:5d}  {c}")
    if bad_bonds:
        print("bonds out of range (bond kinds):")
        for c, n in bad_bonds.most_common(15):
            print(f"  {n:5d}  {c}")
    if not a.keep:
        print(f"(work files in {work})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
