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
--refit-on-top OLD_PARAMS refits the torsions fitted on top of the saturated
records (C-C-C-X and X-C-C-X, halogens, amine N, thiol S) so that their
A-values and gauche energies come back to those computed with OLD_PARAMS;
the mixed-halogen X-C-C-Y keys take the shift of their neighbours by hand
(params/README.md).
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
    if fname == "db-vdw.klv":
        return 18 + 8 * field
    if fname.startswith("db-tor"):
        return 24 + 8 * field
    return 21 + 8 * field


def key_of(fname, line):
    n = 4 if fname.startswith("db-tor") else 2 if fname == "db-vdw.klv" else 3
    return tuple(int(line[8 + 3 * k:10 + 3 * k]) for k in range(n))


def read_value(params_dir, record):
    fname, key, field = record
    for line in open(os.path.join(params_dir, fname)).read().splitlines()[2:]:
        if len(line) > 20 and key_of(fname, line) == key:
            c = field_columns(fname, field)
            return float(line[c - 1:c + 7])
    raise KeyError((fname, key))


def write_values(params_dir, records, values):
    """Writes each value into the field of its record, in place."""
    by_file = {}
    for (fname, key, field), v in zip(records, values):
        by_file.setdefault(fname, []).append((key, field, v))
    for fname, edits in by_file.items():
        path = os.path.join(params_dir, fname)
        lines = open(path).read().split("\n")
        for i in range(2, len(lines)):
            if len(lines[i]) <= 20:
                continue
            k = key_of(fname, lines[i])
            for key, field, v in edits:
                if k == key:
                    c = field_columns(fname, field)
                    lines[i] = lines[i][:c - 1] + "%8.3f" % v + lines[i][c + 7:]
        with open(path, "w") as f:
            f.write("\n".join(lines))


def scale_of(record):
    fname, _, field = record
    if fname.startswith("db-tor"):
        return TSCALE
    if fname == "db-vdw.klv":
        return (0.005, 0.05)[field]
    return SCALE[field]


def bounds_of(record):
    """Physical bounds: bending constants 0.1-0.9 (the four-ring angle's
    2.5), natural angles 104-116 degrees (the four-ring angle 85-100),
    torsion constants within 2 kcal/mol, the C...C pair's KV 0.02-0.12 and
    RV 3.4-4.3 A."""
    fname, _, field = record
    if fname.startswith("db-tor"):
        return -2.0, 2.0
    if fname == "db-vdw.klv":
        return (0.02, 0.12) if field == 0 else (3.4, 4.3)
    if field in (1, 2, 3):
        return (85.0, 100.0) if fname == "db-ben4.klv" else (104.0, 116.0)
    if field == 4:
        return 0.0, 2.5 if fname == "db-ben4.klv" else 0.9
    return 0.1, 2.5 if fname == "db-ben4.klv" else 0.9


# ---- records fitted on top of the saturated ones ----
# Each quantity: two molecules whose energy difference it is, and the
# torsion record (V1) that carries it. --refit-on-top brings each back to
# the value it had with an earlier set of databases (the one before the
# saturated refit), one secant step at a time.
def on_top_quantities():
    import molecules as M
    x_length = {kmol.F: 1.39, kmol.CL: 1.79, kmol.BR: 1.95, kmol.I: 2.16, kmol.N_SP3: 1.47, kmol.S: 1.82}

    def dihaloethane(x, w):
        m = M.dichloroethane(w)
        m.types[2] = m.types[3] = x
        return m
    q = {}
    for x, name in ((kmol.F, "F"), (kmol.CL, "Cl"), (kmol.BR, "Br"), (kmol.I, "I"), (kmol.N_SP3, "NH2"),
                    (kmol.S, "SH")):
        q["cyclohexyl A-value " + name] = ((M.cyclohexyl(x, x_length[x], True, "AXIAL"),
                                            M.cyclohexyl(x, x_length[x], False, "EQUATORIAL")),
                                           ("db-tor.klv", (1, 1, 1, x), 0))
    for x, name in ((kmol.F, "F"), (kmol.CL, "Cl"), (kmol.BR, "Br")):
        q["1,2-dihaloethane gauche - anti " + name] = ((dihaloethane(x, 70.0), dihaloethane(x, 180.0)),
                                                       ("db-tor.klv", (x, 1, 1, x), 0))
    return q


def refit_on_top(binary, old_params, params):
    def value(params_dir, pair):
        e = [kmol.run(binary, params_dir, m.deck(), len(m.xyz)).energy for m in pair]
        return e[0] - e[1]
    for name, (pair, record) in on_top_quantities().items():
        target = value(old_params, pair)
        v0 = v = read_value(params, record)
        now = value(params, pair)
        for _ in range(3):
            if abs(now - target) < 0.02:
                break
            write_values(params, [record], [v + 0.1])
            slope = (value(params, pair) - now) / 0.1
            if abs(slope) > 1e-3:
                v = round(v + (target - now) / slope, 3)
            write_values(params, [record], [v])
            now = value(params, pair)
        print("%-36s target %7.3f  now %7.3f   %s %s V1 %.3f -> %.3f" % (name, target, now, record[0],
                                                                          record[1], v0, v))


def main():
    root = os.path.dirname(HERE)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--params", default=os.path.join(root, "params"))
    ap.add_argument("--reference", default=os.path.join(os.path.dirname(root), "shared", "reference"))
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--refit-on-top", metavar="OLD_PARAMS",
                    help="instead of the fit: refit the records fitted on top of the saturated ones in "
                         "--params to the values they had with the databases in OLD_PARAMS")
    args = ap.parse_args()
    if args.refit_on_top:
        refit_on_top(os.path.abspath(args.korvel), os.path.abspath(args.refit_on_top), os.path.abspath(args.params))
        return
    rows, _ = validate.read_rows(args.reference)
    rows = [r for r in rows if r["id"] in SATURATED]
    start = np.array([read_value(args.params, r) for r in PARAMETERS])
    s = np.array([scale_of(r) for r in PARAMETERS])
    work = tempfile.mkdtemp(prefix="korvel-fit-")
    for db in kmol.DATABASES:
        shutil.copy(os.path.join(args.params, db), work)
    binary = os.path.abspath(args.korvel)

    def residuals(z, report=False):
        x = start + (z - 1.0) * s
        write_values(work, PARAMETERS, x)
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
    lo, hi = [], []
    for r, x0, sc in zip(PARAMETERS, start, s):
        a, b = bounds_of(r)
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
        write_values(args.params, PARAMETERS, x)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
