#!/usr/bin/env python3
"""Joint least-squares fit of the saturated hydrocarbon records (types 1
and 5: C-C-C, C-C-H and H-C-H bending and stretch-bend, the alkane
torsions, and the cyclobutane ring records) against every saturated row of
the validation set at once.

Usage: fit_alkanes.py --korvel PATH [--write] [--reference DIR]

Each evaluation writes the trial values into a scratch copy of params/,
runs the saturated decks of decks/ and forms the residuals (computed -
experiment) / scale, with scales of 0.1 kcal/mol for energies, 0.003 A
for lengths, 0.4 degrees for angles and 1.5 degrees for dihedrals, so that
no row can be traded far outside its tolerance for another. It needs
numpy and scipy. --write puts the fitted values into params/.
"""
import argparse
import os
import shutil
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kmol  # noqa: E402
import validate  # noqa: E402

# (file, key types, field): field 0 K(B), 1-3 theta0 J=1..3, 4 K(SB) for
# bending files; 0-2 V1..V3 for torsion files.
PARAMETERS = [
    ("db-ben.klv", (1, 1, 1), 0), ("db-ben.klv", (1, 1, 1), 1), ("db-ben.klv", (1, 1, 1), 2),
    ("db-ben.klv", (1, 1, 1), 3), ("db-ben.klv", (1, 1, 1), 4),
    ("db-ben.klv", (1, 1, 5), 0), ("db-ben.klv", (1, 1, 5), 1), ("db-ben.klv", (1, 1, 5), 2),
    ("db-ben.klv", (1, 1, 5), 3), ("db-ben.klv", (1, 1, 5), 4),
    ("db-ben.klv", (5, 1, 5), 0), ("db-ben.klv", (5, 1, 5), 1), ("db-ben.klv", (5, 1, 5), 2),
    ("db-tor.klv", (1, 1, 1, 1), 0), ("db-tor.klv", (1, 1, 1, 1), 1), ("db-tor.klv", (1, 1, 1, 1), 2),
    ("db-tor.klv", (1, 1, 1, 5), 2), ("db-tor.klv", (5, 1, 1, 5), 2),
    ("db-ben4.klv", (1, 1, 1), 0), ("db-ben4.klv", (1, 1, 1), 3), ("db-ben4.klv", (1, 1, 1), 4),
    ("db-tor4.zp4", (1, 1, 1, 1), 2),
    ("db-vdw.klv", (1, 1), 0), ("db-vdw.klv", (1, 1), 1),
]
# typical size of each parameter: the fit moves them in these units
SCALE = {0: 0.05, 1: 1.0, 2: 1.0, 3: 1.0, 4: 0.05}
TSCALE = 0.1
RESIDUAL_SCALE = {"energy": 0.1, "length": 0.003, "angle": 0.4, "dihedral": 1.5}
SATURATED = [r for r in ("A%02d" % k for k in range(1, 40))] + ["C35", "C36", "C37", "V32", "V33", "V34"]


def field_columns(fname, field):
    """1-based first column of an F8.3 field."""
    if fname == "db-atm.klv":
        return 31 + 8 * field
    if fname == "db-vdw.klv":
        return 18 + 8 * field
    if fname.startswith("db-tor"):
        return 24 + 8 * field
    return 21 + 8 * field


def key_of(fname, line, index=None):
    if fname == "db-atm.klv":
        return (index,)
    n = 4 if fname.startswith("db-tor") else 2 if fname == "db-vdw.klv" else 3
    return tuple(int(line[8 + 3 * k:10 + 3 * k]) for k in range(n))


def read_value(path, fname, key, field):
    first = 1 if fname == "db-atm.klv" else 2
    for i, line in enumerate(open(path).read().splitlines()):
        if i >= first and len(line) > 20 and key_of(fname, line, i) == key:
            c = field_columns(fname, field)
            return float(line[c - 1:c + 7])
    raise KeyError((fname, key))


def write_values(params_dir, values):
    by_file = {}
    for (fname, key, field), v in zip(PARAMETERS, values):
        by_file.setdefault(fname, []).append((key, field, v))
    for fname, edits in by_file.items():
        path = os.path.join(params_dir, fname)
        lines = open(path).read().split("\n")
        for i in range(1 if fname == "db-atm.klv" else 2, len(lines)):
            line = lines[i]
            if len(line) <= 20:
                continue
            k = key_of(fname, line, i)
            for key, field, v in edits:
                if k == key:
                    c = field_columns(fname, field)
                    line = line[:c - 1] + "%8.3f" % v + line[c + 7:]
            lines[i] = line
        with open(path, "w") as f:
            f.write("\n".join(lines))


def scales():
    return np.array([(TSCALE if f.startswith("db-tor") else (0.02, 0.004)[fld] if f == "db-atm.klv"
                      else (0.005, 0.05)[fld] if f == "db-vdw.klv" else SCALE[fld])
                     for f, _, fld in PARAMETERS])


def main():
    root = os.path.dirname(HERE)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--params", default=os.path.join(root, "params"))
    ap.add_argument("--reference", default=os.path.join(os.path.dirname(root), "shared", "reference"))
    ap.add_argument("--write", action="store_true")
    args = ap.parse_args()
    rows, _ = validate.read_rows(args.reference)
    rows = [r for r in rows if r["id"] in SATURATED]
    start = np.array([read_value(os.path.join(args.params, f), f, k, fld) for f, k, fld in PARAMETERS])
    s = scales()
    work = tempfile.mkdtemp(prefix="korvel-fit-")
    for db in kmol.DATABASES:
        shutil.copy(os.path.join(args.params, db), work)
    binary = os.path.abspath(args.korvel)

    def residuals(z, report=False):
        x = start + (z - 1.0) * s
        write_values(work, x)
        jobs = validate.Jobs(binary, work)
        out = []
        for r in rows:
            try:
                c = validate.RECIPES[r["id"]](jobs)
            except kmol.RunError:
                c = r["value"] + 50 * RESIDUAL_SCALE[r["kind"]]
            out.append((c - r["value"]) / RESIDUAL_SCALE[r["kind"]])
            if report:
                print("%-4s %-20s %-40s %9.3f %9.3f %+8.3f" % (r["id"], r["molecule"][:20], r["quantity"][:40],
                                                                 c, r["value"], c - r["value"]))
        return np.array(out)

    print("before:")
    # the search variable is 1 at the start values (the finite-difference
    # step is relative to it): x = start + (z - 1) * scale
    residuals(np.ones(len(start)), report=True)
    # physical bounds: bending constants 0.1-0.9 (the four-ring angle's
    # 2.5), natural angles 104-116 degrees (the four-ring angle 85-100),
    # torsion constants within 2 kcal/mol, the hydrogen radius 1.40-1.62
    lo, hi = [], []
    for (f, _, fld), x0, sc in zip(PARAMETERS, start, s):
        if f.startswith("db-tor"):
            a, b = -2.0, 2.0
        elif f == "db-atm.klv":
            a, b = ((1.40, 1.62) if _ == (5,) else (1.8, 2.1)) if fld == 0 else (0.03, 0.06)
        elif f == "db-vdw.klv":
            a, b = (0.02, 0.12) if fld == 0 else {(1, 1): (3.4, 4.3), (1, 5): (2.9, 3.9), (5, 5): (2.8, 3.4)}[_]
        elif fld in (1, 2, 3):
            a, b = (85.0, 100.0) if f == "db-ben4.klv" else (104.0, 116.0)
        else:
            a, b = 0.0 if fld == 4 else 0.1, 2.5 if f == "db-ben4.klv" else 0.9
        lo.append((a - x0) / sc + 1.0)
        hi.append((b - x0) / sc + 1.0)
    fit = least_squares(residuals, np.ones(len(start)), diff_step=0.05, max_nfev=120, verbose=1,
                        bounds=(lo, hi))
    x = np.round(start + (fit.x - 1.0) * s, 3)
    print("after:")
    residuals((x - start) / s + 1.0, report=True)
    for (f, k, fld), a, b in zip(PARAMETERS, start, x):
        print("%-12s %-14s field %d: %8.3f -> %8.3f" % (f, k, fld, a, b))
    if args.write:
        write_values(args.params, x)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
