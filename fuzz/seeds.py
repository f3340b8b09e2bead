#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the shipped examples
and parameter databases, and the record formats quoted in src/.

usage: fuzz/seeds.py OUTDIR    (creates OUTDIR/record, OUTDIR/deck, OUTDIR/databases)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATABASES = ["db-atm.klv", "db-vdw.klv", "db-str.klv", "db-cor.klv", "db-ben.klv",
             "db-ben4.klv", "d-ben3.klv", "db-out.klv", "db-tor.klv", "db-tor4.zp4"]


def formats():
    """Format texts of src/: runs of adjacent string literals joined."""
    found = set()
    literal_run = re.compile(r'"((?:[^"\\\n]|\\.)*)"((?:\s*"(?:[^"\\\n]|\\.)*")*)')
    for path in sorted((ROOT / "src").rglob("*.cpp")):
        text = path.read_text()
        for m in literal_run.finditer(text):
            parts = [m.group(1)] + re.findall(r'"((?:[^"\\\n]|\\.)*)"', m.group(2))
            s = "".join(parts)
            if s.startswith("(") and s.endswith(")") and "\\" not in s:
                found.add(s)
    return sorted(found)


def kinds(fmt):
    """Destination letters of the data descriptors, repeats expanded."""
    out = []

    def group(i, reps):
        start = i
        for _ in range(reps):
            i = start
            while i < len(fmt) and fmt[i] != ")":
                i = item(i)
        return i + 1

    def item(i):
        while i < len(fmt) and fmt[i] in " ,/":
            i += 1
        if i >= len(fmt) or fmt[i] == ")":
            return i
        if fmt[i] == "'":
            return fmt.index("'", i + 1) + 1
        m = re.match(r"(\d*)\s*([IFAXHifaxh(])", fmt[i:])
        if not m:
            return len(fmt)
        n = int(m.group(1)) if m.group(1) else 1
        c = m.group(2).upper()
        i += m.end()
        if c == "H":
            return i + n
        if c == "X":
            return i
        if c == "(":
            return group(i, n)
        w = re.match(r"(\d+)(\.\d+)?", fmt[i:])
        width = int(w.group(1)) if w else 1
        i += w.end() if w else 0
        letter = {"I": "i", "F": "f"}.get(c, "abc"[min(width, 3) - 1])
        out.extend(letter * n)
        return i

    group(1, 1)
    return "".join(out[:200])


def main():
    out = pathlib.Path(sys.argv[1])
    for sub in ("record", "deck", "databases"):
        (out / sub).mkdir(parents=True, exist_ok=True)
    decks = sorted((ROOT / "examples").glob("*.kl"))
    for deck in decks:
        (out / "deck" / deck.name).write_bytes(deck.read_bytes())
    for n, name in enumerate(DATABASES):
        (out / "databases" / name).write_bytes(bytes([n]) + (ROOT / "params" / name).read_bytes())
    # Each format with cards from a deck and from a database, in turn.
    card_sources = [d.read_text().splitlines() for d in decks]
    card_sources += [(ROOT / "params" / name).read_text().splitlines() for name in DATABASES]
    for n, fmt in enumerate(formats()):
        cards = card_sources[n % len(card_sources)]
        first = (n * 7) % max(1, len(cards) - 4)
        text = fmt + "\n" + kinds(fmt) + "\n" + "\n".join(cards[first:first + 4]) + "\n"
        (out / "record" / f"format{n:03d}").write_text(text)


if __name__ == "__main__":
    main()
