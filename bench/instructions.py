#!/usr/bin/env python3
"""Instructions korvel's minimizer executes on a deck, counted by valgrind.

    python3 bench/instructions.py --build build-bench [--build build-other ...] [--deck DECK]

Runs `korvel_minimize_times` (built by the bench preset) of each build under
valgrind's callgrind and prints the instructions it executed (callgrind's
"Ir"), and for more than one build each one's change against the first.
The count repeats exactly for the same binary and input whatever else the
machine is doing, so two builds can be compared on a shared or throttled
machine where CPU times of a few per cent are lost in the noise. It is not a
time: a division or a cache miss counts as one instruction, and valgrind
does not run AVX-512, so the vector kernels run their AVX2 forms.

The deck is by default the NCI decks of bench/nci joined into one deck of
35 jobs (molecules of 8-100 atoms written by korvel-prep); --deck takes any
deck korvel reads, such as the one `nci_vs_rdkit.py --keep DIR` leaves.
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def joined_nci_deck(path):
    """The decks of bench/nci as one deck: each deck's closing blank card is
    dropped but the last one's."""
    decks = sorted((ROOT / "bench" / "nci").glob("*.kl"),
                   key=lambda p: int(re.sub(r"\D", "", p.stem) or 0))
    cards = []
    for deck in decks:
        lines = deck.read_text().splitlines()
        while lines and not lines[-1].strip():
            lines.pop()
        cards.extend(lines)
    cards.append("")
    path.write_text("\n".join(cards) + "\n")
    return len(decks)


def instructions(binary, deck):
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(binary), str(deck),
         str(ROOT / "params")],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=ROOT)
    found = re.search(r"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not found:
        sys.exit(f"{binary} under callgrind failed:\n{run.stderr[-2000:]}")
    return int(found.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", action="append", required=True,
                    help="a build directory with korvel_minimize_times (repeat to compare)")
    ap.add_argument("--deck", help="the deck (default: the NCI decks of bench/nci as one deck)")
    args = ap.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is not installed (Debian: apt-get install valgrind)")
    with tempfile.TemporaryDirectory(prefix="korvel-instructions-") as tmp:
        deck = pathlib.Path(args.deck).resolve() if args.deck else pathlib.Path(tmp) / "nci.kl"
        if not args.deck:
            print(f"deck: the {joined_nci_deck(deck)} NCI decks of bench/nci")
        first = None
        for build in args.build:
            binary = pathlib.Path(build).resolve() / "korvel_minimize_times"
            if not binary.exists():
                sys.exit(f"no {binary}: build the bench preset's korvel_minimize_times")
            n = instructions(binary, deck)
            change = "" if first is None else f"  {100.0 * (n - first) / first:+.1f}%"
            first = n if first is None else first
            print(f"{build}: {n:,} instructions{change}")


if __name__ == "__main__":
    main()
