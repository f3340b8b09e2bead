#!/usr/bin/python3
"""korvel from Python, as in a notebook: n-butane and cyclohexanol from
SMILES, minimized; the butane C1-C2-C3-C4 dihedral driven through a full
turn and plotted; the conformers of cyclohexanol.

    PYTHONPATH=build-release/python /usr/bin/python3 examples/python_conformers.py [OUTDIR]

Writes OUTDIR/butane-scan.png and OUTDIR/cyclohexanol.sdf (OUTDIR: the
current directory by default).
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from rdkit.Chem import rdMolTransforms  # noqa: E402

import korvel  # noqa: E402


def main(outdir):
    os.makedirs(outdir, exist_ok=True)

    # Prepare and minimize: explicit hydrogens and an ETKDG conformer.
    butane = korvel.from_smiles("CCCC", title="n-butane")
    cyclohexanol = korvel.from_smiles("OC1CCCCC1", title="cyclohexanol")
    for mol in (butane, cyclohexanol):
        res = korvel.minimize(mol)
        terms = ", ".join(f"{k} {v:.3f}" for k, v in res.energies.items() if k != "total")
        dipole = f"{res.dipole:.2f} D" if res.dipole is not None else "none"
        print(f"{mol.GetProp('_Name')}: steric energy {res.energies['total']:.4f} kcal/mol ({terms}); dipole {dipole}")

    # The butane dihedral (atoms 0-1-2-3 of the SMILES) from 0 to 360
    # degrees in steps of 10, the group turned rigidly to each angle.
    scan = korvel.scan(butane, (0, 1, 2, 3), 0, 360, 10, driver_option=2)
    # korvel prints the angles between -180 and 180: unwrapped, the turn
    # runs from 0 to 360.
    angles = np.rad2deg(np.unwrap(np.deg2rad(scan.angles)))
    relative = scan.energies - scan.energies.min()
    anti = relative[abs(angles - 180).argmin()]
    gauche = relative[abs(angles - 60).argmin()]
    print(f"butane scan: {len(scan.angles)} points, gauche {gauche - anti:.2f} kcal/mol above anti, "
          f"syn barrier {relative.max():.2f} kcal/mol")
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(angles, relative, "o-", label="steric energy")
    ax.plot(angles, scan.terms["torsional"] - scan.terms["torsional"].min(), "--", label="torsional term")
    ax.set_xlabel("C1-C2-C3-C4 dihedral (degrees)")
    ax.set_ylabel("energy above the minimum (kcal/mol)")
    ax.set_xticks(range(0, 361, 60))
    ax.legend()
    ax.set_title("n-butane, korvel dihedral driver")
    fig.tight_layout()
    png = os.path.join(outdir, "butane-scan.png")
    fig.savefig(png, dpi=100)
    print(f"plot: {png}")

    # Cyclohexanol's conformers: 20 embedded, each minimized, duplicates
    # (heavy-atom RMSD below 0.3 A) removed, populations at 298 K.
    ens = korvel.ensemble(korvel.from_smiles("OC1CCCCC1", conformers=20, title="cyclohexanol"))
    print(f"cyclohexanol: {len(ens.conf_ids)} distinct conformers of {len(ens.minimized.conformers)}")
    for k in range(len(ens.conf_ids)):
        o_c1_c2_c3 = abs(rdMolTransforms.GetDihedralDeg(ens.mol.GetConformer(k), 0, 1, 2, 3))
        position = "equatorial" if o_c1_c2_c3 > 120 else "axial"
        print(f"  {k + 1}: {ens.relative[k]:6.3f} kcal/mol  {ens.populations[k]:6.1%}  OH {position}")
    sdf = os.path.join(outdir, "cyclohexanol.sdf")
    ens.to_sdf(sdf)
    print(f"ensemble: {sdf}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
