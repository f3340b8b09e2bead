#!/usr/bin/python3
"""korvel against RDKit's MMFF94 on real molecules, side by side in one run.

A fixed sample of the NCI set of Debian's rdkit-data (first_5K.smi, the
filter of validation/coverage.py: one fragment, C H N O S F Cl Br I, at
most 50 heavy atoms, no charge), at most 100 atoms with hydrogens, drawn
with a fixed seed. Each molecule is embedded once by RDKit (ETKDG, seed
42) and written to one SDF; korvel-prep and RDKit both start from those
coordinates. The sample keeps the first molecules, in the seeded order,
that MMFF94 can type and that korvel-prep and korvel-run take end to end
(status ok).

Measured, CPU time of whole processes:
  (a) RDKit: one Python process reading the SDF, setting up MMFF94 and
      minimizing every molecule (also timed per molecule inside it);
  (b) korvel-run -j 1 on the deck (its whole process tree);
  (c) korvel alone on the same deck, all jobs in one run;
  (d) korvel's minimization alone per molecule (korvel_minimize_times,
      stage 1 untimed, the minimizer timed by its CPU clock).
Printed: the CPU ratios korvel/RDKit overall and per size class (up to 30,
31-60, 61-100 atoms), korvel-run's overhead per job ((b)-(c))/jobs with the
part of it spent before any job runs (the deck cut into jobs, the job
directories made: korvel-run --slurm-script), and the wall time of
korvel-run -j 2 against -j 1. Both read the ten databases through the
formatter once: korvel alone reads every file for every job but replays
the first reading while the text is unchanged, korvel-run's workers read
them before the first job. The final energies of (b) are checked against
those of (c).

    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVEL_BENCH=ON \\
          -DKORVEL_TOOLS=ON -DKORVEL_TESTS=OFF
    cmake --build build-bench -j2 --target korvel korvel-prep korvel-run korvel_minimize_times
    /usr/bin/python3 bench/nci_vs_rdkit.py --build build-bench [--size 300] [--repeat 3] [--keep DIR]
"""
import argparse
import csv
import json
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "validation"))

CLASSES = ((1, 30), (31, 60), (61, 100))


def class_of(atoms):
    for lo, hi in CLASSES:
        if lo <= atoms <= hi:
            return f"{lo}-{hi}" if lo > 1 else f"<={hi}"
    return None


def run_measured(cmd, cwd=None, stdout=subprocess.DEVNULL):
    """Runs cmd; returns (exit status, CPU seconds of its process tree, wall seconds)."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    p.stderr.close()
    if p.returncode not in (0, 1):
        sys.exit(f"{cmd[0]} failed ({p.returncode}): {err.decode(errors='replace')[-2000:]}")
    return p.returncode, usage.ru_utime + usage.ru_stime, wall


def rdkit_worker(sdf, out):
    """(a): one process, MMFF94 set up and minimized for every molecule."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    rows = []
    for mol in Chem.SDMolSupplier(sdf, removeHs=False):
        t0 = time.process_time()
        props = AllChem.MMFFGetMoleculeProperties(mol)
        ff = AllChem.MMFFGetMoleculeForceField(mol, props)
        t1 = time.process_time()
        more = ff.Minimize(maxIts=100000)
        t2 = time.process_time()
        rows.append({"name": mol.GetProp("_Name"), "atoms": mol.GetNumAtoms(), "setup": t1 - t0,
                     "minimize": t2 - t1, "converged": more == 0, "energy": ff.CalcEnergy()})
    with open(out, "w") as f:
        json.dump(rows, f)


def embed_candidates(count, seed):
    from rdkit import Chem, RDLogger
    from rdkit.Chem import AllChem
    import coverage
    RDLogger.DisableLog("rdApp.*")
    with open(coverage.NCI) as f:
        rows = [l.split() for l in f if l.strip()]
    chosen = [(r[0], r[1] if len(r) > 1 else str(i + 1)) for i, r in enumerate(rows) if coverage.selected(r[0])]
    random.Random(seed).shuffle(chosen)
    mols = []
    for smiles, ident in chosen:
        if len(mols) >= count:
            break
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if mol.GetNumAtoms() > CLASSES[-1][1] or not AllChem.MMFFHasAllMoleculeParams(mol):
            continue
        if AllChem.EmbedMolecule(mol, randomSeed=42) != 0:
            continue
        mol.SetProp("_Name", f"NCI-{ident}")
        mols.append(mol)
    return mols


def write_sdf(mols, path):
    from rdkit import Chem
    w = Chem.SDWriter(str(path))
    for m in mols:
        w.write(m)
    w.close()


def prep(tools, sdf, deck):
    subprocess.run([str(tools["prep"]), str(sdf), "--params", str(ROOT / "params"), "-o", str(deck)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not deck.exists():
        sys.exit(f"korvel-prep wrote no deck from {sdf}")
    with open(str(deck) + ".map.json") as f:
        return json.load(f)["jobs"]


def summary(results):
    with open(results / "summary.csv", newline="") as f:
        return list(csv.DictReader(f))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build-bench"))
    ap.add_argument("--size", type=int, default=300, help="molecules in the sample (default 300)")
    ap.add_argument("--seed", type=int, default=24, help="seed of the sample (default 24)")
    ap.add_argument("--repeat", type=int, default=1, help="measure each this many times, keep the least")
    ap.add_argument("--keep", help="keep the work files in this directory")
    ap.add_argument("--rdkit-worker", nargs=2, metavar=("SDF", "OUT"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.rdkit_worker:
        rdkit_worker(*args.rdkit_worker)
        return

    build = pathlib.Path(args.build).resolve()
    tools = {"korvel": build / "korvel", "prep": build / "tools/prep/korvel-prep",
             "run": build / "tools/run/korvel-run", "times": build / "korvel_minimize_times"}
    for p in tools.values():
        if not p.exists():
            sys.exit(f"{p} is missing; build korvel, korvel-prep, korvel-run and korvel_minimize_times "
                     f"(-DKORVEL_BENCH=ON -DKORVEL_TOOLS=ON) first")
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="korvel-nci-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    params = ROOT / "params"

    # The sample: candidates in seeded order, kept while prep and a run
    # take them end to end.
    mols = embed_candidates(int(args.size * 1.6) + 20, args.seed)
    write_sdf(mols, work / "candidates.sdf")
    cand_jobs = prep(tools, work / "candidates.sdf", work / "candidates.kl")
    shutil.rmtree(work / "cand-res", ignore_errors=True)
    run_measured([str(tools["run"]), str(work / "candidates.kl"), "-o", str(work / "cand-res"), "-j", "2"])
    ok = {j["title"] for j, row in zip(cand_jobs, summary(work / "cand-res")) if row["status"] == "ok"}
    sample = [m for m in mols if m.GetProp("_Name") in ok][: args.size]
    if len(sample) < args.size:
        print(f"note: only {len(sample)} molecules of {len(mols)} candidates run end to end", file=sys.stderr)
    sdf = work / "sample.sdf"
    write_sdf(sample, sdf)
    deck = work / "sample.kl"
    jobs = prep(tools, sdf, deck)
    names = [m.GetProp("_Name") for m in sample]
    if [j["title"] for j in jobs] != names:
        sys.exit("korvel-prep did not write every molecule of the sample, in order")
    n = len(names)

    # Each measurement --repeat times, interleaved, the least kept: on a
    # shared machine the least is the one least disturbed.
    rd_out = work / "rdkit.json"
    whole = work / "whole"
    shutil.rmtree(whole, ignore_errors=True)
    whole.mkdir()
    for db in params.iterdir():
        if db.suffix in (".klv", ".zp4"):
            shutil.copy(db, whole / db.name)
    shutil.copy(deck, whole / "input_temp.kl")
    inf = float("inf")
    cpu_rdkit, cpu_whole, wall_whole = inf, inf, inf
    cpu_run, wall_run = {1: inf, 2: inf}, {1: inf, 2: inf}
    rd_runs = []
    for _ in range(args.repeat):
        # (a) RDKit in one process.
        _, cpu, _ = run_measured(["/usr/bin/python3", __file__, "--rdkit-worker", str(sdf), str(rd_out)])
        cpu_rdkit = min(cpu_rdkit, cpu)
        rd_runs.append(json.loads(rd_out.read_text()))
        # (c) korvel alone on the whole deck.
        _, cpu, wall = run_measured([str(tools["korvel"])], cwd=whole)
        cpu_whole, wall_whole = min(cpu_whole, cpu), min(wall_whole, wall)
        expected = re.findall(r"FINAL STERIC ENERGY IS\s+(\S+)", (whole / "output.kl").read_text())
        # (b) korvel-run -j 1 and -j 2.
        for j in (1, 2):
            res = work / f"res-j{j}"
            shutil.rmtree(res, ignore_errors=True)
            status, cpu, wall = run_measured([str(tools["run"]), str(deck), "-o", str(res), "-j", str(j)])
            cpu_run[j], wall_run[j] = min(cpu_run[j], cpu), min(wall_run[j], wall)
            rows = summary(res)
            bad = [r["title"] for r in rows if r["status"] != "ok"]
            if status != 0 or bad:
                sys.exit(f"korvel-run -j {j}: jobs not ok: {bad[:10]}")
            got = [f"{float(r['final_energy']):.4f}" for r in rows]
            if len(expected) != n or got != [f"{float(e):.4f}" for e in expected]:
                sys.exit(f"korvel-run -j {j}: final energies differ from the whole-deck run")
    # korvel-run's own work before any job runs: the decks cut into jobs
    # and their directories made (the batch script written instead of a
    # run).
    cpu_plan = inf
    for _ in range(args.repeat):
        res = work / "res-plan"
        shutil.rmtree(res, ignore_errors=True)
        _, cpu, _ = run_measured([str(tools["run"]), str(deck), "-o", str(res), "--slurm-script",
                                  str(work / "plan.sbatch")])
        cpu_plan = min(cpu_plan, cpu)
    rd = rd_runs[0]
    for other in rd_runs[1:]:
        for r, o in zip(rd, other):
            r["setup"], r["minimize"] = min(r["setup"], o["setup"]), min(r["minimize"], o["minimize"])

    # (d) korvel's minimization alone.
    mins = None
    for _ in range(args.repeat):
        p = subprocess.run([str(tools["times"]), str(deck), str(params)], capture_output=True, text=True, check=True)
        got = [line.split() for line in p.stdout.splitlines()]
        if len(got) != n:
            sys.exit(f"korvel_minimize_times timed {len(got)} of {n} jobs: {p.stderr[-1000:]}")
        if mins is None:
            mins = got
        else:
            for m, g in zip(mins, got):
                m[3] = str(min(float(m[3]), float(g[3])))

    # The table.
    atoms = [int(m[1]) for m in mins]
    by_class = {}
    for i in range(n):
        c = class_of(atoms[i])
        s = by_class.setdefault(c, {"n": 0, "korvel": 0.0, "rd_min": 0.0, "rd_all": 0.0})
        s["n"] += 1
        s["korvel"] += float(mins[i][3])
        s["rd_min"] += rd[i]["minimize"]
        s["rd_all"] += rd[i]["setup"] + rd[i]["minimize"]
    unconverged = sum(1 for r in rd if not r["converged"])

    print(f"sample: {n} molecules of the NCI set (seed {args.seed}), atoms median {statistics.median(atoms):.0f}, "
          f"range {min(atoms)}-{max(atoms)}; RDKit MMFF94 unconverged: {unconverged}")
    print(f"work files: {work}")
    print()
    print("CPU time of whole processes                 seconds   / RDKit")
    print(f"  (a) RDKit MMFF94, one Python process   {cpu_rdkit:9.2f}")
    print(f"  (b) korvel-run -j 1                    {cpu_run[1]:9.2f}   {cpu_run[1] / cpu_rdkit:6.2f}")
    print(f"  (c) korvel, one deck of all jobs       {cpu_whole:9.2f}   {cpu_whole / cpu_rdkit:6.2f}")
    print(f"korvel-run overhead per job ((b)-(c))/{n}: {(cpu_run[1] - cpu_whole) / n * 1000:.2f} ms "
          f"(of which cutting the deck and making the job directories: {cpu_plan / n * 1000:.2f} ms)")
    print(f"wall: korvel-run -j 1 {wall_run[1]:.2f} s, -j 2 {wall_run[2]:.2f} s "
          f"(ratio {wall_run[2] / wall_run[1]:.2f}); korvel whole deck {wall_whole:.2f} s")
    print()
    print("minimization alone, CPU seconds per size class (atoms with hydrogens)")
    print("  class     mols   (d) korvel   RDKit min   ratio   RDKit setup+min   ratio")
    tot = {"n": 0, "korvel": 0.0, "rd_min": 0.0, "rd_all": 0.0}
    for lo, hi in CLASSES:
        c = class_of(lo)
        s = by_class.get(c)
        if not s:
            continue
        for k in tot:
            tot[k] += s[k]
        print(f"  {c:8s} {s['n']:5d}   {s['korvel']:10.3f}  {s['rd_min']:10.3f}  {s['korvel'] / s['rd_min']:6.2f}"
              f"   {s['rd_all']:15.3f}  {s['korvel'] / s['rd_all']:6.2f}")
    print(f"  {'all':8s} {tot['n']:5d}   {tot['korvel']:10.3f}  {tot['rd_min']:10.3f}  "
          f"{tot['korvel'] / tot['rd_min']:6.2f}   {tot['rd_all']:15.3f}  {tot['korvel'] / tot['rd_all']:6.2f}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
