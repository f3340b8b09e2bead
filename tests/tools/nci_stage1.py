#!/usr/bin/env python3
"""Every deck korvel-prep writes runs through korvel's stage 1 with no
constant that "MUST BE READ IN".

Takes a fixed sample of the NCI compound set of Debian's rdkit-data
package (every STEP-th line of first_5K.smi, so the sample never changes),
lets korvel-prep write a deck of every molecule it accepts (initial energy
only), runs korvel on that deck with the shipped databases and checks that
korvel ends normally, that neither the listing nor the error file holds a
"MUST BE READ IN" line, and that every job reached its initial steric
energy. Also checks that every job's map entry lists its estimated
constants, and that prep wrote something for a good share of the sample.

Usage: nci_stage1.py --prep PREP --korvel KORVEL --params DIR [--step N]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--prep", required=True)
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--params", required=True)
    ap.add_argument("--step", type=int, default=15)
    a = ap.parse_args()
    a.prep, a.korvel, a.params = (os.path.abspath(x) for x in (a.prep, a.korvel, a.params))
    if not os.path.exists(NCI):
        print(f"{NCI} is missing: install Debian's rdkit-data package", file=sys.stderr)
        return 1
    with open(NCI) as f:
        lines = [l for l in f.read().splitlines() if l.strip()]
    sample = lines[:: a.step]
    with tempfile.TemporaryDirectory(prefix="korvel-nci-") as tmp:
        smi = os.path.join(tmp, "sample.smi")
        with open(smi, "w") as f:
            for line in sample:
                parts = line.split()
                f.write(f"{parts[0]} NCI-{parts[1] if len(parts) > 1 else '?'}\n")
        deck = os.path.join(tmp, "sample.kl")
        p = subprocess.run([a.prep, smi, "--initial-only", "--params", a.params, "-o", deck],
                           capture_output=True, text=True)
        if p.returncode not in (0, 1) or not os.path.exists(deck):
            print("korvel-prep failed:", p.returncode, p.stderr[-3000:], file=sys.stderr)
            return 1
        refused = p.stderr.count("korvel-prep: refused:")
        # A refusal may never come from stage 1 or the tables: those would
        # be decks prep could not complete.
        bad = [l for l in p.stderr.splitlines() if "korvel's stage 1" in l or "still lacks" in l]
        with open(deck + ".map.json") as f:
            jobs = json.load(f)["jobs"]
        print(f"sample {len(sample)}, decks written {len(jobs)}, refused {refused}")
        failures = []
        for j in jobs:
            if "estimated" not in j:
                failures.append(f"job {j['job']} ({j['title']}): no \"estimated\" list in the map")
        run = os.path.join(tmp, "run")
        os.mkdir(run)
        for name in os.listdir(a.params):
            if name.endswith(".klv") or name.endswith(".zp4"):
                os.symlink(os.path.join(os.path.abspath(a.params), name), os.path.join(run, name))
        shutil.copy(deck, os.path.join(run, "input_temp.kl"))
        k = subprocess.run([a.korvel], cwd=run, capture_output=True, text=True)
        if k.returncode != 0:
            failures.append(f"korvel exit status {k.returncode}: {k.stderr[-2000:]}")
        with open(os.path.join(run, "output.kl"), errors="replace") as f:
            listing = f.read()
        with open(os.path.join(run, "errout.kl"), errors="replace") as f:
            errout = f.read()
        for where, text in (("output.kl", listing), ("errout.kl", errout)):
            for line in text.splitlines():
                if "MUST BE READ IN" in line:
                    failures.append(f"{where}: {line.strip()}")
        energies = listing.count("INITIAL STERIC ENERGY IS")
        if energies != len(jobs):
            failures.append(f"{energies} initial steric energies for {len(jobs)} jobs")
        for line in bad:
            failures.append(f"prep: {line}")
        if len(jobs) < len(sample) // 4:
            failures.append(f"only {len(jobs)} of {len(sample)} molecules written")
        for f_ in failures[:40]:
            print("FAIL:", f_)
        if failures:
            print(f"{len(failures)} failures", file=sys.stderr)
            return 1
        print("every deck ran through stage 1 with all its constants")
        return 0


if __name__ == "__main__":
    sys.exit(main())
