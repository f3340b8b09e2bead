"""Conformer ensembles from the module and from korvel-export."""
import math

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import rdMolAlign, rdMolTransforms

import korvel
from conftest import run


def heavy_rms(mol, i, j):
    heavy = Chem.RemoveHs(mol)
    return rdMolAlign.GetBestRMS(Chem.Mol(heavy, confId=i), Chem.Mol(heavy, confId=j))


def check_ensemble(ens):
    n = len(ens.conf_ids)
    assert n == ens.mol.GetNumConformers() >= 1
    assert list(ens.energies) == sorted(ens.energies)
    assert ens.relative[0] == 0 and ens.relative.max() <= ens.window
    assert ens.populations.sum() == pytest.approx(1.0)
    rt = korvel._core.gas_constant() * ens.temperature
    assert ens.populations == pytest.approx(np.exp(-ens.relative / rt) / np.exp(-ens.relative / rt).sum())
    assert sum(ens.duplicates) + n <= len(ens.minimized.conformers)
    for i in range(n):
        for j in range(i):
            assert heavy_rms(ens.mol, i, j) >= ens.rmsd


def test_heptane_lowest_is_all_anti():
    ens = korvel.ensemble(korvel.from_smiles("CCCCCCC", conformers=40, seed=42))
    check_ensemble(ens)
    assert len(ens.conf_ids) > 1
    conf = ens.mol.GetConformer(0)
    for k in range(4):
        angle = abs(rdMolTransforms.GetDihedralDeg(conf, k, k + 1, k + 2, k + 3))
        assert angle > 160, f"C{k + 1}-C{k + 4} dihedral {angle:.1f} in the lowest conformer"
    # The all-anti chain is the most populated.
    assert ens.populations[0] == ens.populations.max()


def test_cyclohexanol_lowest_is_equatorial(tmp_path):
    ens = korvel.ensemble(korvel.from_smiles("OC1CCCCC1", conformers=20, seed=5), temperature=300)
    check_ensemble(ens)

    def ring_o_dihedral(conf):
        # O-C1-C2-C3: about 180 degrees equatorial, about 60 axial.
        return abs(rdMolTransforms.GetDihedralDeg(conf, 0, 1, 2, 3))

    assert ring_o_dihedral(ens.mol.GetConformer(0)) > 150
    axial = [k for k in range(len(ens.conf_ids)) if ring_o_dihedral(ens.mol.GetConformer(k)) < 90]
    if axial:
        # The A-value of OH is 0.6-1.0 kcal/mol.
        assert 0.2 < ens.relative[axial[0]] < 2.0
    path = tmp_path / "cyclohexanol.sdf"
    ens.to_sdf(str(path))
    written = [m for m in Chem.SDMolSupplier(str(path), removeHs=False)]
    assert [int(m.GetProp("ENSEMBLE_RANK")) for m in written] == list(range(1, len(ens.conf_ids) + 1))
    assert [float(m.GetProp("BOLTZMANN_POPULATION")) for m in written] == pytest.approx(ens.populations, abs=1e-6)


def test_window_and_threshold():
    mol = korvel.from_smiles("CCCCCCC", conformers=12, seed=2)
    wide = korvel.ensemble(mol, rmsd=0.0, window=100)
    # Without a threshold only conformers on top of each other are one.
    assert len(wide.conf_ids) + sum(wide.duplicates) == 12
    narrow = korvel.ensemble(mol, window=0.0)
    assert len(narrow.conf_ids) == 1 and narrow.populations[0] == 1.0
    with pytest.raises(ValueError):
        korvel.ensemble(mol, temperature=0)


def test_korvel_export_ensemble(programs, tmp_path):
    # korvel-prep's conformers through korvel-run, reduced by korvel-export
    # --ensemble: the same ensemble as the module makes of the same
    # conformers.
    deck = tmp_path / "cyclohexanol.kl"
    run([programs["KORVEL_PREP"], "--smiles", "OC1CCCCC1", "--title", "cyclohexanol", "--conformers", "12",
         "--seed", "5", "-o", str(deck)])
    run([programs["KORVEL_RUN"], str(deck), "-o", str(tmp_path / "results")])
    out = tmp_path / "ensemble.sdf"
    run([programs["KORVEL_EXPORT"], str(tmp_path / "results"), "--ensemble", "--rmsd", "0.3", "--window", "6",
         "--temperature", "298.15", "-o", str(out)])
    written = [m for m in Chem.SDMolSupplier(str(out), removeHs=False)]

    ens = korvel.ensemble(korvel.from_smiles("OC1CCCCC1", conformers=12, seed=5, title="cyclohexanol"))
    assert [float(m.GetProp("STERIC_ENERGY_KCAL")) for m in written] == pytest.approx(list(ens.energies), abs=1e-4)
    assert [float(m.GetProp("BOLTZMANN_POPULATION")) for m in written] == pytest.approx(ens.populations, abs=1e-6)
    assert [int(m.GetProp("ENSEMBLE_DUPLICATES")) for m in written] == ens.duplicates
    for m in written:
        assert m.GetProp("ENSEMBLE_SIZE") == str(len(written))
    # A format other than SDF is refused.
    p = __import__("subprocess").run([programs["KORVEL_EXPORT"], str(tmp_path / "results"), "--ensemble", "-o",
                                      str(tmp_path / "e.xyz")], capture_output=True, text=True)
    assert p.returncode == 2 and "--ensemble writes SDF" in p.stderr
    assert not math.isnan(ens.energies[0])
