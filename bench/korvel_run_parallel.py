#!/usr/bin/env python3
"""Benchmark of korvel-run: a deck of 200 jobs (the undriven example decks
over and over) run once whole by korvel and then by korvel-run with -j 1
and -j 2. Checks that every job's final steric energy is the one of the
whole-deck run and prints the wall-clock times.

    cmake --preset bench && cmake --build build-bench --target korvel-run korvel
    python3 bench/korvel_run_parallel.py [--build build-bench] [--jobs 200]
"""
import argparse
import csv
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def job_cards(path):
    lines = path.read_text().split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build-bench"))
    ap.add_argument("--jobs", type=int, default=200)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    korvel = build / "korvel"
    runner = build / "tools" / "run" / "korvel-run"
    for p in (korvel, runner):
        if not p.exists():
            sys.exit(f"{p} is missing; build the bench preset first")

    decks = [p for p in sorted((ROOT / "examples").glob("*.kl")) if "drive" not in p.name]
    jobs = [job_cards(decks[i % len(decks)]) for i in range(args.jobs)]
    with tempfile.TemporaryDirectory(prefix="korvel-bench-") as tmp:
        tmp = pathlib.Path(tmp)
        deck = tmp / "many.kl"
        deck.write_text("".join(jobs) + "\n")

        whole = tmp / "whole"
        whole.mkdir()
        for db in (ROOT / "params").iterdir():
            if db.suffix in (".klv", ".zp4"):
                shutil.copy(db, whole / db.name)
        shutil.copy(deck, whole / "input_temp.kl")
        t0 = time.monotonic()
        subprocess.run([str(korvel)], cwd=whole, check=True, stdout=subprocess.DEVNULL)
        t_whole = time.monotonic() - t0
        expected = re.findall(r"FINAL STERIC ENERGY IS\s+(\S+)", (whole / "output.kl").read_text())
        if len(expected) != args.jobs:
            sys.exit(f"the whole-deck run reported {len(expected)} final energies for {args.jobs} jobs")

        times = {}
        for j in (1, 2):
            out = tmp / f"res-j{j}"
            t0 = time.monotonic()
            subprocess.run([str(runner), str(deck), "-o", str(out), "-j", str(j)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[j] = time.monotonic() - t0
            with open(out / "summary.csv", newline="") as f:
                got = [row["final_energy"] for row in csv.DictReader(f)]
            if got != expected:
                bad = [i + 1 for i, (a, b) in enumerate(zip(got, expected)) if a != b]
                sys.exit(f"-j {j}: final energies differ from the whole-deck run (jobs {bad[:10]}, "
                         f"{len(got)} vs {len(expected)} jobs)")

    print(f"{args.jobs} jobs; final energies identical to one run of the whole deck")
    print(f"korvel, whole deck:   {t_whole:7.2f} s")
    print(f"korvel-run -j 1:      {times[1]:7.2f} s")
    print(f"korvel-run -j 2:      {times[2]:7.2f} s   (speed-up {times[1] / times[2]:.2f})")


if __name__ == "__main__":
    main()
