#!/usr/bin/env python3
"""Golden listings: what korvel prints for a fixed set of decks, kept so
that a change meant to leave the arithmetic alone is shown to change
nothing.

decks.txt lists the decks, one path (relative to the source tree) a line;
the expected files of deck NAME.kl are in NAME/: the listing, the punch
file, the coordinate file, the error file, the console (stdout.txt,
stderr.txt) and the exit status (status.txt).

  golden.py check  --korvel BIN [NAME...]   run the decks, compare exactly
  golden.py update --korvel BIN [NAME...]   rewrite the expected files
  golden.py add    --korvel BIN DECK...     list new decks and write theirs

Each deck runs in a fresh temporary directory with the shipped databases,
as a user runs the program. A deliberate change of the output is one
`update`; a new example deck is one `add` (CMake picks up the list when
it next configures, one CTest test per deck).
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
LIST = os.path.join(HERE, "decks.txt")
RUN_FILES = ("output.kl", "outxyz.kl", "xyz_temp.kl", "errout.kl")
CONSOLE = ("stdout.txt", "stderr.txt", "status.txt")


def listed():
    with open(LIST) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def name_of(deck):
    return os.path.splitext(os.path.basename(deck))[0]


def run(korvel, deck):
    """Runs one deck; returns {file name: contents} of everything compared."""
    work = tempfile.mkdtemp(prefix="korvel-golden-")
    try:
        params = os.path.join(ROOT, "params")
        for f in os.listdir(params):
            if f.endswith((".klv", ".zp4")):
                shutil.copy(os.path.join(params, f), work)
        shutil.copy(os.path.join(ROOT, deck), os.path.join(work, "input_temp.kl"))
        p = subprocess.run([korvel], cwd=work, capture_output=True, timeout=1800)
        got = {"stdout.txt": p.stdout, "stderr.txt": p.stderr,
               "status.txt": b"%d\n" % p.returncode}
        for f in RUN_FILES:
            path = os.path.join(work, f)
            got[f] = open(path, "rb").read() if os.path.exists(path) else None
        return got
    finally:
        shutil.rmtree(work)


def write(name, got):
    d = os.path.join(HERE, name)
    os.makedirs(d, exist_ok=True)
    for f, data in got.items():
        path = os.path.join(d, f)
        if data is None:
            if os.path.exists(path):
                os.remove(path)
            continue
        with open(path, "wb") as out:
            out.write(data)


def compare(name, got):
    """The differences of one deck, as text; empty when it matches."""
    d = os.path.join(HERE, name)
    report = []
    for f in RUN_FILES + CONSOLE:
        path = os.path.join(d, f)
        want = open(path, "rb").read() if os.path.exists(path) else None
        if got[f] == want:
            continue
        if want is None or got[f] is None:
            report.append("%s/%s: %s" % (name, f, "not expected" if want is None else "missing"))
            continue
        diff = difflib.unified_diff(want.decode(errors="replace").splitlines(),
                                    got[f].decode(errors="replace").splitlines(),
                                    "expected/" + f, "got/" + f, lineterm="", n=1)
        lines = list(diff)
        report.append("%s/%s differs:\n%s%s" % (name, f, "\n".join(lines[:60]),
                                                "\n..." if len(lines) > 60 else ""))
    return "\n".join(report)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("command", choices=("check", "update", "add"))
    ap.add_argument("--korvel", required=True, help="the korvel binary")
    ap.add_argument("decks", nargs="*", help="deck names (check, update) or paths (add)")
    args = ap.parse_intermixed_args()
    korvel = os.path.abspath(args.korvel)

    if args.command == "add":
        decks = listed()
        for path in args.decks:
            rel = os.path.relpath(os.path.abspath(path), ROOT)
            if name_of(rel) in map(name_of, decks):
                sys.exit("golden.py: a deck named %s is listed already" % name_of(rel))
            decks.append(rel)
            write(name_of(rel), run(korvel, rel))
            print("added", rel)
        with open(LIST, "w") as f:
            f.write("".join(d + "\n" for d in decks))
        return 0

    decks = {name_of(d): d for d in listed()}
    names = args.decks or list(decks)
    unknown = [n for n in names if n not in decks]
    if unknown:
        sys.exit("golden.py: not in decks.txt: " + ", ".join(unknown))
    failed = 0
    for name in names:
        got = run(korvel, decks[name])
        if args.command == "update":
            write(name, got)
            print("updated", name)
            continue
        report = compare(name, got)
        if report:
            failed += 1
            print(report)
        else:
            print("%s: same" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
