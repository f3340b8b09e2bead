"""korvel from Python: decks, minimizations, scans and errors, checked
against what korvel-prep, the korvel program and korvel-export give for
the same molecule."""
import csv
import os
import re
import threading

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import rdMolTransforms

import korvel
from conftest import korvel_binary, run


def listed_finals(listing):
    """The FINAL STERIC ENERGY figures of a listing, as printed."""
    return [float(x) for x in re.findall(r"FINAL STERIC ENERGY IS\s+(-?\d+\.\d+)", listing)]


def test_deck_is_korvel_prep_deck(programs, tmp_path):
    # The same SMILES, seed and options give korvel-prep's deck exactly:
    # the module types, numbers and writes with korvel-prep's code.
    deck_file = tmp_path / "ethanol.kl"
    run([programs["KORVEL_PREP"], "--smiles", "CCO", "--title", "ethanol", "--conformers", "2",
         "-o", str(deck_file)])
    mol = korvel.from_smiles("CCO", conformers=2, title="ethanol")
    assert korvel.deck(mol) == deck_file.read_text()


def test_minimize_matches_korvel_program(programs, params, tmp_path):
    # Two conformers of 2-propanol with bond dipoles: the in-process run
    # writes the listing the korvel program writes for the same deck, and
    # the results are read from it.
    mol = korvel.from_smiles("CC(C)O", conformers=2, seed=7)
    res = korvel.minimize(mol, listing=True)
    listing = korvel_binary(programs["KORVEL"], params, res.deck, tmp_path / "run")
    assert res.listing == listing
    finals = listed_finals(listing)
    assert [c.energies["total"] for c in res.conformers] == finals
    assert res.energies == res.conformers[0].energies
    assert set(res.energies) == {"total", *korvel.TERMS, "dipole"}
    assert res.energies["total"] == pytest.approx(sum(v for k, v in res.energies.items() if k != "total"), abs=2e-3)
    dipoles = [float(x) for x in re.findall(r"DIPOLE MOMENT\s+(-?\d+\.\d+) D", listing)]
    assert [res.conformers[0].initial_dipole, res.conformers[0].dipole,
            res.conformers[1].initial_dipole, res.conformers[1].dipole] == dipoles
    assert 1.0 < res.dipole < 2.5  # 2-propanol: 1.58 D in the gas phase


def test_minimize_keeps_atom_order_and_conformers():
    # Atoms shuffled: each keeps its element and neighbours, every
    # conformer is minimized in place, and the numbers do not depend on
    # the order the atoms come in.
    base = korvel.from_smiles("CC(=O)Nc1ccccc1", conformers=2, seed=3)
    order = list(range(base.GetNumAtoms()))
    np.random.default_rng(5).shuffle(order)
    mol = Chem.RenumberAtoms(base, order)
    ids = [c.GetId() for c in mol.GetConformers()]
    res = korvel.minimize(mol)
    assert [a.GetSymbol() for a in res.mol.GetAtoms()] == [a.GetSymbol() for a in mol.GetAtoms()]
    assert [c.GetId() for c in res.mol.GetConformers()] == ids
    for cid in ids:
        before = mol.GetConformer(cid).GetPositions()
        after = res.mol.GetConformer(cid).GetPositions()
        assert np.abs(after - before).max() > 1e-3          # minimized ...
        for b in res.mol.GetBonds():                         # ... with its bonds where they were
            d = np.linalg.norm(after[b.GetBeginAtomIdx()] - after[b.GetEndAtomIdx()])
            assert 0.95 < d < 1.6
    plain = korvel.minimize(base)
    for c, p in zip(res.conformers, plain.conformers):
        assert c.energies["total"] == pytest.approx(p.energies["total"], abs=0.02)


def test_errors_are_exceptions(params):
    no_h = Chem.MolFromSmiles("CCO")
    no_h_3d = Chem.AddHs(no_h)
    from rdkit.Chem import AllChem
    AllChem.EmbedMolecule(no_h_3d, randomSeed=1)
    with pytest.raises(ValueError, match="hydrogens"):
        korvel.minimize(Chem.RemoveHs(no_h_3d))
    with pytest.raises(ValueError, match="no conformer"):
        korvel.minimize(Chem.AddHs(no_h))
    with pytest.raises(ValueError, match="fragments"):
        korvel.minimize(korvel.from_smiles("CCO.O"))
    with pytest.raises(TypeError):
        korvel.minimize("CCO")
    with pytest.raises(ValueError, match="atom 20"):
        korvel.scan(korvel.from_smiles("CCCC"), (0, 1, 2, 20))
    with pytest.raises(ValueError, match="atoms 0 and 2 are not bonded"):
        korvel.scan(korvel.from_smiles("CCCC"), (0, 2, 1, 3))
    # korvel-prep's typing refuses an atom no type covers, naming it.
    with pytest.raises(korvel.KorvelError, match="atom"):
        korvel.minimize(korvel.from_smiles("C[Xe]C"))
    with pytest.raises(korvel.KorvelError, match="not a directory"):
        korvel.minimize(korvel.from_smiles("C"), params="/nonexistent/params")
    # korvel's own refusal of a deck: its exit status and message.
    files = korvel.run_deck("ethane" + " " * 54 + "    x\n")
    assert files.status == 2 and "input_temp.kl" in files.message
    # Bonded atoms on one spot: korvel stops, and the message is korvel's.
    mol = korvel.from_smiles("CC")
    conf = mol.GetConformer()
    conf.SetAtomPosition(1, conf.GetAtomPosition(0))
    with pytest.raises(korvel.KorvelError, match="COINCIDE"):
        korvel.minimize(mol)


def test_scan_equals_korvel_export_csv(programs, tmp_path):
    # The README's butane scan through the three tools, and the same scan
    # from Python: the same points, angles and energies.
    deck_file = tmp_path / "butane.kl"
    run([programs["KORVEL_PREP"], "--smiles", "CCCC", "--title", "butane", "--drive", "1,2,3,4:0:360:30",
         "--driver-option", "2", "-o", str(deck_file)])
    run([programs["KORVEL_RUN"], str(deck_file), "-o", str(tmp_path / "results")])
    run([programs["KORVEL_EXPORT"], str(tmp_path / "results"), "-o", str(tmp_path / "scan.csv")])
    with open(tmp_path / "scan.csv") as f:
        rows = list(csv.DictReader(f))

    mol = korvel.from_smiles("CCCC", title="butane")
    s = korvel.scan(mol, (0, 1, 2, 3), 0, 360, 30)
    assert s.deck == deck_file.read_text()
    assert len(rows) == len(s.angles) == len(s.energies) == s.mol.GetNumConformers()
    assert [float(r["angle1"]) for r in rows] == pytest.approx(list(s.angles), abs=0.05)
    assert [float(r["steric_energy"]) for r in rows] == list(s.energies)
    for column, term in (("torsional", "torsional"), ("vdw_14", "vdw_14"), ("bending", "bending")):
        assert [float(r[column]) for r in rows] == list(s.terms[term])
    # Each point's geometry has the driven angle, and butane's profile:
    # gauche above anti, the syn eclipsed point highest.
    for k, conf in enumerate(s.mol.GetConformers()):
        angle = rdMolTransforms.GetDihedralDeg(conf, 0, 1, 2, 3) % 360
        assert min(abs(angle - s.angles[k] % 360), 360 - abs(angle - s.angles[k] % 360)) < 1.0
    at = {round(a) % 360: k for k, a in enumerate(s.angles)}
    assert round(s.angles[np.argmax(s.energies)]) % 360 == 0
    assert s.energies[at[60]] > s.energies[at[180]] == min(s.energies)


def test_runs_from_threads_agree():
    # Runs are serialised inside the module; threads get their own results.
    mols = [korvel.from_smiles(smi) for smi in ("CCCl", "CC=O", "CCN", "CC(C)C")]
    alone = [korvel.minimize(m).energies["total"] for m in mols]
    together = [None] * len(mols)

    def work(k):
        together[k] = korvel.minimize(mols[k]).energies["total"]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(mols))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone
