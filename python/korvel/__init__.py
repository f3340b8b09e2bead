"""korvel from Python: molecular mechanics on RDKit molecules.

korvel runs in this process (no files, no subprocess): the molecule is
typed and written as a deck by korvel-prep's code, korvel's stages run on
it with their listing kept in memory, and the results come back in the
caller's atom order with the numbers korvel prints.

    from rdkit import Chem
    import korvel

    mol = korvel.from_smiles("CCCC", conformers=3)
    res = korvel.minimize(mol)          # every conformer minimized
    res.energies["total"], res.dipole
    scan = korvel.scan(mol, (0, 1, 2, 3), 0, 360, 15)
    ens = korvel.ensemble(korvel.from_smiles("OC1CCCCC1", conformers=20))

Molecules need explicit hydrogens (Chem.AddHs(mol, addCoords=True)) and at
least one conformer. Atom numbers are RDKit's, from 0. Energies are in
kcal/mol, dipole moments in debye, angles in degrees. What korvel refuses
raises KorvelError with korvel's message.
"""
from __future__ import annotations

import dataclasses
import math
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

import rdkit

from . import _core

if rdkit.__version__ != _core.rdkit_version:
    raise ImportError(f"korvel was built with RDKit {_core.rdkit_version}, but this Python's rdkit is "
                      f"{rdkit.__version__}; molecules cannot cross between them (use the Python of that RDKit, "
                      "Debian's /usr/bin/python3 with python3-rdkit, or rebuild korvel)")

__all__ = [
    "KorvelError", "Result", "ConformerResult", "Scan", "Ensemble", "TERMS",
    "from_smiles", "deck", "run_deck", "minimize", "scan", "ensemble", "params_dir",
]

#: korvel's refusals and stops (a RuntimeError). `status` is korvel's exit
#: status when a run ended on it, `listing` the listing when there is one.
KorvelError = _core.KorvelError

#: The terms of a steric energy summary, in the listing's order; an energy
#: dict also holds "total" and, when the job computes one, "dipole" or
#: "charge".
TERMS = ("compression", "bending", "stretch_bend", "vdw_14", "vdw_other", "torsional")

_ELECTROSTATICS = ("dipoles", "charges", "off")


def params_dir(params: Optional[str] = None) -> str:
    """The parameter databases used: `params`, else the installed
    share/korvel/params, else the source tree's params/."""
    return _core.params_dir(params or "")


def from_smiles(smiles: str, conformers: int = 1, seed: int = 42, title: Optional[str] = None) -> Chem.Mol:
    """A molecule from SMILES with explicit hydrogens and `conformers`
    ETKDG conformers, embedded as korvel-prep --smiles embeds them (same
    atom order, same seed gives the same conformers)."""
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        raise ValueError(f"SMILES {smiles!r} cannot be read")
    if conformers < 1:
        raise ValueError("conformers must be 1 or more")
    mol = Chem.AddHs(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = seed
    params.numThreads = 1
    ids = list(AllChem.EmbedMultipleConfs(mol, conformers, params))
    if not ids:
        # Long chains defeat the eigenvalue start; random coordinates reach
        # a geometry within the same bounds.
        params.useRandomCoords = True
        ids = list(AllChem.EmbedMultipleConfs(mol, conformers, params))
    if not ids:
        raise KorvelError(f"SMILES {smiles!r}: ETKDG found no 3D geometry")
    mol.SetProp("_Name", title if title else Chem.MolToSmiles(Chem.RemoveHs(mol)))
    return mol


def _title(mol: Chem.Mol, title: Optional[str]) -> str:
    if title:
        return title
    if mol.HasProp("_Name") and mol.GetProp("_Name").strip():
        return mol.GetProp("_Name")
    try:
        return Chem.MolToSmiles(Chem.RemoveHs(mol))
    except Exception:  # noqa: BLE001 - an unsanitizable molecule keeps a plain title
        return "molecule"


def _conf_ids(mol: Chem.Mol, conf_ids: Optional[Sequence[int]]) -> List[int]:
    if not isinstance(mol, Chem.Mol):
        raise TypeError(f"expected an rdkit.Chem.Mol, not {type(mol).__name__}")
    have = [c.GetId() for c in mol.GetConformers()]
    if not have:
        raise ValueError("the molecule has no conformer (embed it, e.g. korvel.from_smiles or AllChem.EmbedMolecule)")
    if conf_ids is None:
        return have
    ids = [int(c) for c in conf_ids]
    for c in ids:
        if c not in have:
            raise ValueError(f"the molecule has no conformer {c} (it has {have})")
    if not ids:
        raise ValueError("conf_ids names no conformer")
    return ids


def _drive(spec, mol: Chem.Mol, name: str):
    if spec is None:
        return None
    try:
        atoms, start, end, step = spec
        atoms = [int(a) for a in atoms]
    except (TypeError, ValueError):
        raise ValueError(f"{name}: give ((a, b, c, d), start, end, step)") from None
    if len(atoms) != 4 or len(set(atoms)) != 4:
        raise ValueError(f"{name}: a dihedral names four different atoms, not {atoms}")
    n_atoms = mol.GetNumAtoms()
    for a in atoms:
        if not 0 <= a < n_atoms:
            raise ValueError(f"{name}: atom {a} is not an atom of the molecule (0 to {n_atoms - 1})")
    for a, b in zip(atoms, atoms[1:]):
        if mol.GetBondBetweenAtoms(a, b) is None:
            raise ValueError(f"{name}: atoms {a} and {b} are not bonded, so {tuple(atoms)} is not a torsion")
    if step == 0:
        raise ValueError(f"{name}: the step must not be 0")
    return (atoms, float(start), float(end), float(step))


def _make_deck(mol, conf_ids, title, electrostatics, print_option, initial_only, drive, drive2,
               driver_option, params) -> Tuple[str, List[List[int]]]:
    if electrostatics not in _ELECTROSTATICS:
        raise ValueError(f"electrostatics must be one of {_ELECTROSTATICS}, not {electrostatics!r}")
    if not 0 <= int(print_option) <= 4:
        raise ValueError("print_option must be 0 to 4")
    if driver_option not in (1, 2):
        raise ValueError("driver_option must be 1 (restrain only) or 2 (also turn the group rigidly)")
    return _core.make_deck(mol.ToBinary(), conf_ids, _title(mol, title), electrostatics, int(print_option),
                           bool(initial_only), _drive(drive, mol, "drive"), _drive(drive2, mol, "drive2"),
                           int(driver_option), params or "")


def deck(mol: Chem.Mol, *, conf_ids: Optional[Sequence[int]] = None, title: Optional[str] = None,
         electrostatics: str = "dipoles", print_option: int = 2, initial_only: bool = False,
         drive=None, drive2=None, driver_option: int = 1, params: Optional[str] = None) -> str:
    """The typed korvel deck of a molecule, one job per conformer, as
    korvel-prep writes it (constants the databases lack estimated as the
    job's own cards). drive: ((a, b, c, d), start, end, step), atoms from 0."""
    ids = _conf_ids(mol, conf_ids)
    return _make_deck(mol, ids, title, electrostatics, print_option, initial_only, drive, drive2,
                      driver_option, params)[0]


@dataclasses.dataclass
class RunFiles:
    """The run files of one in-process run of a deck."""
    status: int
    message: str
    listing: str
    punch: str
    coordinates: str
    console: str
    errors: str


def run_deck(deck_text: str, params: Optional[str] = None) -> RunFiles:
    """Runs a deck (any deck korvel reads) in process and returns its run
    files as texts; korvel's exit status is `status` (0: a normal end)."""
    out = _core.run(deck_text, params or "")
    return RunFiles(out.status, out.message, out.listing, out.punch, out.coordinates, out.console, out.errors)


def _error(message: str, files: Optional[RunFiles] = None) -> Exception:
    e = KorvelError(message)
    e.status = files.status if files else None
    e.listing = files.listing if files else None
    return e


def _run_jobs(deck_text: str, n_jobs: int, params: Optional[str]):
    files = run_deck(deck_text, params)
    jobs = _core.parse_listing(files.listing)
    if files.status != 0:
        raise _error(files.message.strip() or f"korvel ended with status {files.status}", files)
    if len(jobs) != n_jobs:
        raise _error(f"korvel's listing holds {len(jobs)} jobs, the deck {n_jobs}", files)
    for job in jobs:
        if not job["finals"]:
            why = job["errors"][0] if job["errors"] else "no minimized geometry in the listing"
            raise _error(f"{job['title'].strip()}: {why.strip()}", files)
        if any(f["energy"] is None for f in job["finals"]):
            raise _error(f"{job['title'].strip()}: the listing ends inside a final report", files)
    return files, jobs


def _place(conf, coordinates, deck_to_input):
    for d, xyz in enumerate(coordinates):
        conf.SetAtomPosition(deck_to_input[d], xyz)


@dataclasses.dataclass
class ConformerResult:
    """One minimized conformer: its id in the molecule, its final and
    initial steric energy terms (kcal/mol) and dipole moments (debye)."""
    conf_id: int
    energies: Dict[str, float]
    initial_energies: Optional[Dict[str, float]]
    dipole: Optional[float]
    initial_dipole: Optional[float]


@dataclasses.dataclass
class Result:
    """A minimization. `mol` is a copy of the molecule given, every
    conformer minimized in place (same ids, same atom order); `energies`
    and `dipole` are those of the first conformer, `conformers` holds
    each; `listing` is korvel's listing when it was asked for."""
    mol: Chem.Mol
    energies: Dict[str, float]
    dipole: Optional[float]
    conformers: List[ConformerResult]
    deck: str
    listing: Optional[str] = None


def minimize(mol: Chem.Mol, *, conf_ids: Optional[Sequence[int]] = None, title: Optional[str] = None,
             electrostatics: str = "dipoles", listing: bool = False, params: Optional[str] = None) -> Result:
    """Minimizes every conformer of `mol` (or those of `conf_ids`) with
    korvel, one job each."""
    ids = _conf_ids(mol, conf_ids)
    text, maps = _make_deck(mol, ids, title, electrostatics, 2, False, None, None, 1, params)
    files, jobs = _run_jobs(text, len(ids), params)
    out = Chem.Mol(mol)
    results = []
    for cid, job, m in zip(ids, jobs, maps):
        final = job["finals"][-1]
        _place(out.GetConformer(cid), final["coordinates"], m)
        results.append(ConformerResult(cid, final["energy"], job["initial"], final["dipole"], job["initial_dipole"]))
    first = results[0]
    if len(ids) == 1:
        out.SetDoubleProp("KORVEL_STERIC_ENERGY_KCAL", first.energies["total"])
    return Result(out, first.energies, first.dipole, results, text, files.listing if listing else None)


@dataclasses.dataclass
class Scan:
    """A dihedral drive: one minimized point per driven angle.

    angles: (n,) array, or (n, 2) for two driven dihedrals (degrees, as
    korvel prints them); energies: (n,) final steric energies; terms: each
    energy term as an (n,) array; dipoles: (n,) (NaN without one); mol: the
    molecule with one conformer per point (ids 0 to n-1, caller's order);
    dihedrals: the driven atoms (from 0)."""
    angles: np.ndarray
    energies: np.ndarray
    terms: Dict[str, np.ndarray]
    dipoles: np.ndarray
    mol: Chem.Mol
    dihedrals: List[Tuple[int, int, int, int]]
    deck: str
    listing: Optional[str] = None


def scan(mol: Chem.Mol, dihedral: Sequence[int], start: float = 0.0, end: float = 360.0, step: float = 15.0, *,
         dihedral2=None, driver_option: int = 2, conf_id: int = -1, title: Optional[str] = None,
         electrostatics: str = "dipoles", listing: bool = False, params: Optional[str] = None) -> Scan:
    """Drives the dihedral a-b-c-d (atoms from 0) from start to end in
    steps of step degrees with korvel's dihedral driver, minimizing at each
    point. dihedral2: ((a, b, c, d), start, end, step) for a grid.
    driver_option 2 also turns the group rigidly to each angle, 1 only
    restrains it."""
    cid = mol.GetConformer(conf_id).GetId() if mol.GetNumConformers() else None
    ids = _conf_ids(mol, None if cid is None else [cid])
    drive = (tuple(dihedral), start, end, step)
    text, maps = _make_deck(mol, ids, title, electrostatics, 2, False, drive, dihedral2, driver_option, params)
    files, jobs = _run_jobs(text, 1, params)
    finals = jobs[0]["finals"]
    m = maps[0]
    out = Chem.Mol(mol)
    out.RemoveAllConformers()
    for k, final in enumerate(finals):
        conf = Chem.Conformer(mol.GetConformer(ids[0]))
        conf.SetId(k)
        _place(conf, final["coordinates"], m)
        out.AddConformer(conf, assignId=False)
    two = dihedral2 is not None
    angles = np.array([[a for _, a in f["fixed"]] for f in finals], dtype=float)
    if not two:
        angles = angles.reshape(-1)
    names = ["total"] + list(TERMS) + [k for k in ("dipole", "charge") if k in finals[0]["energy"]]
    terms = {k: np.array([f["energy"].get(k, math.nan) for f in finals], dtype=float) for k in names}
    dipoles = np.array([math.nan if f["dipole"] is None else f["dipole"] for f in finals], dtype=float)
    driven = [tuple(int(a) for a in dihedral)] + ([tuple(int(a) for a in dihedral2[0])] if two else [])
    return Scan(angles, terms["total"], terms, dipoles, out, driven, text, files.listing if listing else None)


@dataclasses.dataclass
class Ensemble:
    """A conformer ensemble: the distinct minimized conformers within the
    energy window, by energy. mol holds them as conformers 0 to n-1;
    conf_ids are their ids in the molecule given; energies and relative in
    kcal/mol; populations are Boltzmann fractions at `temperature`;
    duplicates counts the conformers found to be the same as each."""
    mol: Chem.Mol
    conf_ids: List[int]
    energies: np.ndarray
    relative: np.ndarray
    populations: np.ndarray
    duplicates: List[int]
    terms: List[Dict[str, float]]
    dipoles: List[Optional[float]]
    rmsd: float
    window: float
    temperature: float
    minimized: Result

    def to_sdf(self, path: str) -> None:
        """Writes the ensemble as an SDF, by energy, with the properties
        korvel-export --ensemble writes."""
        with Chem.SDWriter(path) as w:
            for k in range(len(self.conf_ids)):
                m = Chem.Mol(self.mol, confId=k)
                m.SetProp("ENSEMBLE_RANK", str(k + 1))
                m.SetProp("ENSEMBLE_SIZE", str(len(self.conf_ids)))
                m.SetProp("STERIC_ENERGY_KCAL", f"{self.energies[k]:.4f}")
                m.SetProp("RELATIVE_ENERGY_KCAL", f"{self.relative[k]:.4f}")
                m.SetProp("BOLTZMANN_POPULATION", f"{self.populations[k]:.6f}")
                m.SetProp("ENSEMBLE_TEMPERATURE_K", f"{self.temperature:.2f}")
                m.SetProp("ENSEMBLE_DUPLICATES", str(self.duplicates[k]))
                w.write(m, confId=k)


def ensemble(mol: Chem.Mol, *, conf_ids: Optional[Sequence[int]] = None, rmsd: float = 0.3, window: float = 6.0,
             temperature: float = 298.15, title: Optional[str] = None, electrostatics: str = "dipoles",
             params: Optional[str] = None) -> Ensemble:
    """Minimizes every conformer (korvel.from_smiles(smiles, conformers=N)
    makes them), then keeps the distinct ones: a conformer whose heavy-atom
    RMSD to a kept one of lower energy, after the best alignment over the
    symmetry-equivalent atom orders, is below `rmsd` (A) is a duplicate;
    those more than `window` kcal/mol above the lowest are left out; the
    rest get Boltzmann populations at `temperature` (K)."""
    if not rmsd >= 0 or not window >= 0:
        raise ValueError("rmsd and window must be 0 or more")
    if not temperature > 0:
        raise ValueError("temperature must be above 0 K")
    res = minimize(mol, conf_ids=conf_ids, title=title, electrostatics=electrostatics, params=params)
    ids = [c.conf_id for c in res.conformers]
    energies = [c.energies["total"] for c in res.conformers]
    kept = _core.ensemble(res.mol.ToBinary(), ids, energies, float(rmsd), float(window), float(temperature))
    out = Chem.Mol(res.mol)
    out.RemoveAllConformers()
    for k, member in enumerate(kept):
        conf = Chem.Conformer(res.mol.GetConformer(ids[member["index"]]))
        conf.SetId(k)
        out.AddConformer(conf, assignId=False)
    chosen = [res.conformers[m["index"]] for m in kept]
    return Ensemble(
        mol=out,
        conf_ids=[c.conf_id for c in chosen],
        energies=np.array([m["energy"] for m in kept]),
        relative=np.array([m["relative"] for m in kept]),
        populations=np.array([m["population"] for m in kept]),
        duplicates=[m["duplicates"] for m in kept],
        terms=[c.energies for c in chosen],
        dipoles=[c.dipole for c in chosen],
        rmsd=rmsd, window=window, temperature=temperature, minimized=res,
    )
