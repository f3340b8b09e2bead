#!/usr/bin/env python3
"""Force-field validation: runs korvel on the decks of decks/, measures each
reference quantity and prints computed against experiment.

Usage: validate.py --korvel PATH [--params DIR] [--reference DIR] [--plot FILE]

Reference rows come from the experimental tables of the shared reference
directory (default: ../shared/reference next to the repository; skipped with
a note when it is absent) and from reference.csv here. Every row must have
a measurement below;
a row outside its tolerance class fails the run unless exceptions.csv
explains it. Exit status 0 when every row passes or is explained, 1
otherwise. Standard library only; the plot uses matplotlib when it is
installed and is written as SVG by hand otherwise.
"""
import argparse
import csv
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kmol  # noqa: E402

# Tolerance classes: bond lengths, bond angles, dihedral and fold angles
# (flat coordinates: a small energy moves them several degrees), energies,
# dipole moments.
TOLERANCE = {"length": 0.01, "angle": 1.5, "dihedral": 5.0, "energy": 0.4, "dipole": 0.3}
UNIT = {"length": "A", "angle": "deg", "dihedral": "deg", "energy": "kcal/mol", "dipole": "D"}


def twist(w):
    """A dihedral folded into 0..90 degrees (the twist of a two-fold rotor)."""
    w = abs(w) % 180.0
    return min(w, 180.0 - w)


def inversion(res, n, c, h1, h2):
    """The angle (degrees) between the bond c-n and the plane of h1-n-h2:
    the pyramidality of an amino group."""
    x = res.xyz
    v = kmol.sub(x[n - 1], x[c - 1])
    normal = kmol.cross(kmol.sub(x[h1 - 1], x[n - 1]), kmol.sub(x[h2 - 1], x[n - 1]))
    return math.degrees(math.asin(abs(kmol.dot(v, normal)) / (kmol.norm(v) * kmol.norm(normal))))


# Measurements by row id: each gets a function of the job results by deck
# name (atom numbers as in molecules.py).
RECIPES = {
    "V01": lambda j: j["ethylene"].r(1, 2),
    "V02": lambda j: j["ethylene"].a(3, 1, 4),
    "V03": lambda j: j["propene"].r(1, 2),
    "V04": lambda j: j["propene"].r(2, 3),
    "V05": lambda j: j["propene"].a(1, 2, 3),
    "V06": lambda j: (j["butadiene"].r(1, 2) + j["butadiene"].r(3, 4)) / 2,
    "V07": lambda j: j["butadiene"].r(2, 3),
    "V08": lambda j: j["butadiene"].a(1, 2, 3),
    "V09": lambda j: abs(j["butadiene-gauche"].w(1, 2, 3, 4)),
    "V10": lambda j: j["butadiene-gauche"].energy - j["butadiene"].energy,
    "V11": lambda j: j["benzene"].r(1, 2),
    "V12": lambda j: j["benzene"].r(1, 7),
    "V13": lambda j: twist(j["biphenyl"].w(2, 1, 7, 8)),
    "V14": lambda j: j["biphenyl"].r(1, 7),
    "V15": lambda j: twist(j["styrene"].w(2, 1, 7, 8)),
    "V16": lambda j: j["allene"].r(1, 2),
    "V17": lambda j: j["allene"].a(4, 1, 5),
    "V18": lambda j: j["butatriene"].r(1, 2),
    "V19": lambda j: j["butatriene"].r(2, 3),
    "V20": lambda j: j["cyclopropene"].r(1, 2),
    "V21": lambda j: j["cyclopropene"].r(1, 3),
    "V22": lambda j: j["cyclopropene"].a(1, 3, 2),
    "V23": lambda j: j["cyclopropene"].a(4, 1, 2),
    "V24": lambda j: j["cyclopropene"].a(6, 3, 7),
    "V25": lambda j: j["methylenecyclopropane"].r(1, 4),
    "V26": lambda j: j["methylenecyclopropane"].r(1, 2),
    "V27": lambda j: j["methylenecyclopropane"].r(2, 3),
    "V28": lambda j: j["cyclobutene"].r(1, 2),
    "V29": lambda j: j["cyclobutene"].r(2, 3),
    "V30": lambda j: j["cyclobutene"].r(3, 4),
    "V31": lambda j: j["cyclobutene"].a(1, 2, 3),
    "V32": lambda j: j["cyclobutane"].r(1, 2),
    "V33": lambda j: j["cyclobutane"].a(1, 2, 3),
    "V34": lambda j: 180.0 - abs(j["cyclobutane"].w(2, 1, 3, 4)),
    # rows of the shared reference tables
    "C30": lambda j: abs(j["toluene-methyl-0"].energy - j["toluene-methyl-90"].energy),
    "C31": lambda j: j["biphenyl-planar"].energy - j["biphenyl"].energy,
    "C32": lambda j: j["biphenyl-perpendicular"].energy - j["biphenyl"].energy,
    "C35": lambda j: abs(j["cyclopentane-envelope"].energy - j["cyclopentane-twist"].energy),
    "C36": lambda j: j["cyclopentane-planar"].energy - min(j["cyclopentane-envelope"].energy,
                                                           j["cyclopentane-twist"].energy),
    "C37": lambda j: j["cyclobutane-planar"].energy - j["cyclobutane"].energy,
    # saturated hydrocarbon rows
    "A01": lambda j: j["ethane-eclipsed"].energy - j["ethane"].energy,
    "A02": lambda j: j["propane-eclipsed"].energy - j["propane"].energy,
    "A03": lambda j: j["isobutane-eclipsed"].energy - j["isobutane"].energy,
    "A04": lambda j: j["neopentane-eclipsed"].energy - j["neopentane"].energy,
    "A05": lambda j: j["butane-gauche"].energy - j["butane-anti"].energy,
    "A06": lambda j: j["butane-syn"].energy - j["butane-anti"].energy,
    "A07": lambda j: j["butane-120"].energy - j["butane-anti"].energy,
    "A08": lambda j: j["pentane-tg"].energy - j["pentane-tt"].energy,
    "A09": lambda j: j["pentane-gg"].energy - j["pentane-tt"].energy,
    "A10": lambda j: j["cyclohexane-twist"].energy - j["cyclohexane-chair"].energy,
    "A11": lambda j: j["cyclohexane-half-chair"].energy - j["cyclohexane-chair"].energy,
    "A12": lambda j: j["methylcyclohexane-axial"].energy - j["methylcyclohexane-equatorial"].energy,
    "A13": lambda j: (min(j["ethylcyclohexane-axial-%d" % w].energy for w in (60, 180, 300))
                      - min(j["ethylcyclohexane-equatorial-%d" % w].energy for w in (60, 180, 300))),
    "A20": lambda j: j["ethane"].r(1, 2),
    "A21": lambda j: j["ethane"].r(1, 6),
    "A22": lambda j: j["propane"].r(1, 2),
    "A23": lambda j: j["propane"].a(1, 2, 3),
    "A24": lambda j: j["isobutane"].r(1, 2),
    "A25": lambda j: j["isobutane"].a(2, 1, 3),
    "A26": lambda j: j["neopentane"].r(1, 2),
    "A27": lambda j: j["cyclohexane-chair"].r(1, 2),
    "A28": lambda j: j["cyclohexane-chair"].a(1, 2, 3),
    "A29": lambda j: abs(j["cyclohexane-chair"].w(1, 2, 3, 4)),
    "A30": lambda j: sum(j["cyclopentane-twist"].r(k, k % 5 + 1) for k in range(1, 6)) / 5,
    "A31": lambda j: abs(j["butane-gauche"].w(1, 2, 3, 4)),
    "A32": lambda j: j["ethane"].a(6, 1, 2),
    "A33": lambda j: j["propane"].a(7, 2, 8),
    # heteroatom rows
    "C23": lambda j: j["ethanol-gauche"].energy - j["ethanol-trans"].energy,
    "C24": lambda j: j["methanol-eclipsed"].energy - j["methanol"].energy,
    "C25": lambda j: j["dimethyl-ether-eclipsed"].energy - j["dimethyl-ether"].energy,
    "C27": lambda j: j["acetaldehyde-staggered"].energy - j["acetaldehyde"].energy,
    "C28": lambda j: j["acetone-staggered"].energy - j["acetone"].energy,
    "C29": lambda j: j["methylamine-eclipsed"].energy - j["methylamine"].energy,
    "C33": lambda j: j["dichloroethane-gauche"].energy - j["dichloroethane-anti"].energy,
    "C38": lambda j: j["chlorocyclohexane-axial"].energy - j["chlorocyclohexane-equatorial"].energy,
    "C40": lambda j: j["cyclohexanol-axial"].energy - j["cyclohexanol-equatorial"].energy,
    "G34": lambda j: j["methanol"].r(1, 2),
    "G35": lambda j: j["dimethyl-ether"].r(1, 2),
    "G37": lambda j: j["acetaldehyde"].r(2, 3),
    "G38": lambda j: j["acetaldehyde"].a(1, 2, 3),
    "G39": lambda j: j["propanal"].r(3, 4),
    "G40": lambda j: j["propanal"].r(2, 3),
    "G41": lambda j: j["propanal"].a(1, 2, 3),
    "G42": lambda j: j["propanal"].a(2, 3, 4),
    "G43": lambda j: j["acetone"].r(1, 2),
    "G45": lambda j: j["methylamine"].r(1, 2),
    "G46": lambda j: j["chloromethane"].r(1, 2),
    "G47": lambda j: j["vinyl-chloride"].r(1, 3),
    "G48": lambda j: j["vinyl-chloride"].r(1, 2),
    "D01": lambda j: j["methanol"].dipole,
    "D02": lambda j: j["dimethyl-ether"].dipole,
    "D03": lambda j: j["acetone"].dipole,
    "D04": lambda j: j["methylamine"].dipole,
    "D05": lambda j: j["chloromethane"].dipole,
    "D06": lambda j: j["fluoromethane"].dipole,
    "D07": lambda j: j["acetonitrile"].dipole,
    "D08": lambda j: j["fluorobenzene"].dipole,
    # heteroatom groups typed by korvel-prep (decks of prep_decks.py: heavy
    # atoms in SMILES order, then the hydrogens)
    "N01": lambda j: (j["pyridine"].r(3, 4) + j["pyridine"].r(4, 5)) / 2,
    "N02": lambda j: j["pyridine"].dipole,
    "N03": lambda j: (j["furan"].r(3, 4) + j["furan"].r(4, 5)) / 2,
    "N04": lambda j: (j["furan"].r(2, 3) + j["furan"].r(5, 1)) / 2,
    "N05": lambda j: j["furan"].r(1, 2),
    "N06": lambda j: j["furan"].dipole,
    "N07": lambda j: (j["thiophene"].r(3, 4) + j["thiophene"].r(4, 5)) / 2,
    "N08": lambda j: (j["thiophene"].r(2, 3) + j["thiophene"].r(5, 1)) / 2,
    "N09": lambda j: j["thiophene"].dipole,
    "N10": lambda j: (j["pyrrole"].r(3, 4) + j["pyrrole"].r(4, 5)) / 2,
    "N11": lambda j: (j["pyrrole"].r(2, 3) + j["pyrrole"].r(5, 1)) / 2,
    "N12": lambda j: (j["nitromethane"].r(2, 3) + j["nitromethane"].r(2, 4)) / 2,
    "N13": lambda j: j["nitromethane"].r(1, 2),
    "N14": lambda j: j["nitromethane"].dipole,
    "N15": lambda j: j["nitrobenzene"].dipole,
    "N16": lambda j: j["dimethyl-sulfoxide"].dipole,
    "N17": lambda j: j["acrolein"].r(2, 3),
    "N18": lambda j: j["acrolein"].r(3, 4),
    "N19": lambda j: j["acrolein"].r(1, 2),
    "N20": lambda j: j["acrolein"].a(2, 3, 4),
    "N21": lambda j: j["benzaldehyde-perpendicular"].energy - j["benzaldehyde"].energy,
    "N22": lambda j: j["benzonitrile"].dipole,
    "N23": lambda j: j["hexafluoroethane"].r(2, 5),
    "N24": lambda j: j["hexafluoroacetone"].r(2, 5),
    "N25": lambda j: inversion(j["aniline"], 1, 2, 8, 9),
}


def read_rows(reference_dir):
    """Rows as dicts with id, molecule, smiles, kind, quantity, value, source."""
    rows, notes = [], []
    if reference_dir and os.path.isdir(reference_dir):
        for name in sorted(os.listdir(reference_dir)):
            if not name.endswith(".csv"):
                continue
            with open(os.path.join(reference_dir, name), newline="") as f:
                for r in csv.DictReader(f):
                    if "value_kcal_mol" in r:
                        kind, value = "energy", r["value_kcal_mol"]
                    elif "dipole_debye" in r:
                        kind, value = "dipole", r["dipole_debye"]
                    else:
                        kind = "length" if r.get("unit") == "A" else "angle"
                        value = r["value"]
                    rows.append(dict(id=r["id"], molecule=r["molecule"], smiles=r["smiles"], kind=kind,
                                     quantity=r.get("quantity", "dipole moment"), value=float(value),
                                     source=r.get("source", "")))
    else:
        notes.append("shared reference directory %s not found: its rows are not checked" % reference_dir)
    with open(os.path.join(HERE, "reference.csv"), newline="") as f:
        for r in csv.DictReader(f):
            rows.append(dict(id=r["id"], molecule=r["molecule"], smiles=r["smiles"], kind=r["kind"],
                             quantity=r["quantity"], value=float(r["value"]), source=r["source"]))
    return rows, notes


def read_exceptions():
    with open(os.path.join(HERE, "exceptions.csv"), newline="") as f:
        return {r["id"]: r["reason"] for r in csv.DictReader(f)}


class Jobs:
    """Runs each deck of decks/ once, on first use."""
    def __init__(self, binary, params):
        self.binary, self.params, self.done = binary, params, {}

    def __getitem__(self, name):
        if name not in self.done:
            with open(os.path.join(HERE, "decks", name + ".kl")) as f:
                text = f.read()
            natoms = int(text.splitlines()[0][60:65])
            self.done[name] = kmol.run(self.binary, self.params, text, natoms)
        return self.done[name]


def plot(path, results):
    kinds = [k for k in ("length", "angle", "dihedral", "energy", "dipole") if any(r["kind"] == k for r in results)]
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        if not path.endswith(".svg"):
            path = os.path.splitext(path)[0] + ".svg"
            print("note: matplotlib is not installed; the plot is written as %s" % path)
        return svg_plot(path, results, kinds)
    fig, axes = plt.subplots(1, len(kinds), figsize=(4.2 * len(kinds), 4.2))
    for ax, kind in zip(axes if len(kinds) > 1 else [axes], kinds):
        pts = [r for r in results if r["kind"] == kind]
        xs, ys = [r["value"] for r in pts], [r["computed"] for r in pts]
        lo, hi = min(xs + ys), max(xs + ys)
        pad = (hi - lo) * 0.05 or 0.1
        ax.plot([lo - pad, hi + pad], [lo - pad, hi + pad], color="grey", lw=0.8)
        ax.scatter(xs, ys, s=14, c=["tab:red" if r["status"] != "ok" else "tab:blue" for r in pts])
        for r in pts:
            ax.annotate(r["id"], (r["value"], r["computed"]), fontsize=6)
        ax.set_title("%s (%s)" % (kind, UNIT[kind]))
        ax.set_xlabel("experiment")
        ax.set_ylabel("korvel")
    fig.tight_layout()
    fig.savefig(path)


def svg_plot(path, results, kinds):
    size, gap = 300, 40
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="10">' % (len(kinds) * (size + gap) + gap, size + 2 * gap)]
    for n, kind in enumerate(kinds):
        pts = [r for r in results if r["kind"] == kind]
        vals = [r["value"] for r in pts] + [r["computed"] for r in pts]
        lo, hi = min(vals), max(vals)
        pad = (hi - lo) * 0.05 or 0.1
        lo, hi = lo - pad, hi + pad
        x0, y0 = gap + n * (size + gap), gap

        def sx(v): return x0 + (v - lo) / (hi - lo) * size

        def sy(v): return y0 + size - (v - lo) / (hi - lo) * size
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>' % (x0, y0, size, size))
        out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="grey"/>' % (sx(lo), sy(lo), sx(hi), sy(hi)))
        out.append('<text x="%d" y="%d">%s (%s): korvel against experiment</text>' % (x0, y0 - 8, kind, UNIT[kind]))
        out.append('<text x="%d" y="%d">%.3g</text><text x="%d" y="%d" text-anchor="end">%.3g</text>'
                   % (x0, y0 + size + 14, lo, x0 + size, y0 + size + 14, hi))
        for r in pts:
            colour = "blue" if r["status"] == "ok" else "red"
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (sx(r["value"]), sy(r["computed"]), colour))
            out.append('<text x="%.1f" y="%.1f" font-size="7">%s</text>' % (sx(r["value"]) + 4, sy(r["computed"]) - 3, r["id"]))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    root = os.path.dirname(HERE)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--korvel", required=True, help="the korvel binary")
    ap.add_argument("--params", default=os.path.join(root, "params"))
    ap.add_argument("--reference", default=os.path.join(os.path.dirname(root), "shared", "reference"))
    ap.add_argument("--plot", help="write computed against experiment to this file (.svg, or .png with matplotlib)")
    args = ap.parse_args()

    rows, notes = read_rows(args.reference)
    exceptions = read_exceptions()
    jobs = Jobs(os.path.abspath(args.korvel), args.params)
    results, failures = [], []
    for row in rows:
        recipe = RECIPES.get(row["id"])
        if recipe is None:
            failures.append("%s (%s, %s): no measurement for this row"
                            % (row["id"], row["molecule"], row["quantity"]))
            continue
        try:
            computed = recipe(jobs)
        except kmol.RunError as e:
            failures.append("%s (%s): %s" % (row["id"], row["molecule"], e))
            continue
        err = computed - row["value"]
        tol = TOLERANCE[row["kind"]]
        if abs(err) <= tol:
            status = "ok" if row["id"] not in exceptions else "ok (listed as exception)"
        elif row["id"] in exceptions:
            status = "explained"
        else:
            status = "FAIL"
            failures.append("%s (%s, %s): computed %.3f, experiment %.3f, outside %.3g"
                            % (row["id"], row["molecule"], row["quantity"], computed, row["value"], tol))
        results.append(dict(row, computed=computed, error=err, status=status))

    print("%-4s %-26s %-44s %9s %9s %8s  %s" % ("id", "molecule", "quantity", "korvel", "exp.", "error", "status"))
    for kind in ("length", "angle", "dihedral", "energy", "dipole"):
        for r in (r for r in results if r["kind"] == kind):
            print("%-4s %-26s %-44s %9.3f %9.3f %+8.3f  %s" % (r["id"], r["molecule"][:26], r["quantity"][:44],
                                                             r["computed"], r["value"], r["error"], r["status"]))
    print()
    print("RMS error by kind (tolerance):")
    for kind in ("length", "angle", "dihedral", "energy", "dipole"):
        errs = [r["error"] for r in results if r["kind"] == kind]
        if errs:
            print("  %-9s %7.3f %-8s over %2d rows (%g)" % (kind, math.sqrt(sum(e * e for e in errs) / len(errs)),
                                                            UNIT[kind], len(errs), TOLERANCE[kind]))
    for r in results:
        if r["status"] == "explained":
            print("explained: %s: %s" % (r["id"], exceptions[r["id"]]))
    for n in notes:
        print("note: " + n)
    if args.plot and results:
        plot(args.plot, results)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
