#!/usr/bin/env python3
"""Writes damaged copies of unit files, for comparing how two builds treat them.

    tests/make_mutants.py OUTDIR COUNT UNIT...

Each unit gets COUNT mutants, named after it, made from a seed of its own
name and the mutant's number (the same every run): bytes flipped anywhere,
a header word or a link-sized word set to an arbitrary value, the file cut
short, bytes appended, or a run of words inside the header's tables set to
values that point elsewhere in the file.
"""
import os
import random
import sys


def mutate(data: bytes, rng: random.Random, k: int) -> bytes:
    m = bytearray(data)
    kind = k % 6
    if kind == 0:
        for _ in range(1 + rng.randrange(8)):
            m[rng.randrange(len(m))] ^= 1 << rng.randrange(8)
    elif kind == 1:
        at = rng.randrange(0, 48, 2) if k % 12 == 1 else rng.randrange(len(m) - 1)
        m[at] = rng.randrange(256)
        m[at + 1] = rng.randrange(256)
    elif kind == 2:
        del m[1 + rng.randrange(len(m)):]
    elif kind == 3:
        m.extend(rng.randrange(256) for _ in range(1 + rng.randrange(300)))
    elif kind == 4:
        # A word somewhere set to a link that stays inside the file.
        for _ in range(1 + rng.randrange(4)):
            at = rng.randrange(len(m) - 1)
            v = rng.randrange(min(len(m), 0x10000))
            m[at] = v & 0xFF
            m[at + 1] = v >> 8
    else:
        # A word set to FFFFh, 0 or a small count.
        at = rng.randrange(len(m) - 1)
        v = rng.choice([0xFFFF, 0, 0xFFF8, 8, 0x8000, 1])
        m[at] = v & 0xFF
        m[at + 1] = v >> 8
    return bytes(m)


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    out, count, units = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    for path in units:
        data = open(path, "rb").read()
        if len(data) < 2:
            continue
        base = os.path.basename(path)
        stem, ext = os.path.splitext(base)
        for k in range(count):
            rng = random.Random(f"{base}#{k}")
            with open(os.path.join(out, f"{stem}.M{k:03d}{ext}"), "wb") as f:
                f.write(mutate(data, rng, k))
    return 0


if __name__ == "__main__":
    sys.exit(main())
