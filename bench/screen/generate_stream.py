#!/usr/bin/env python3
"""Writes a few MB of board-like ANSI output: coloured text, cursor moves and erases."""
import random
import sys

size = int(sys.argv[2]) if len(sys.argv) > 2 else 4 * 1024 * 1024
rng = random.Random(1994)
words = [b"welcome", b"message", b"files", b"download", b"ZarnBBS", b"sysop", b"area",
         b"\xc4\xc4\xc4\xc4", b"\xb0\xb1\xb2", b"upload", b"bulletin", b"chat"]
out = bytearray()
while len(out) < size:
    r = rng.random()
    if r < 0.55:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
        out += line + b"\r\n"
    elif r < 0.75:
        out += b"\x1b[%d;%dm" % (rng.randint(0, 1), rng.randint(30, 37))
        out += rng.choice(words)
    elif r < 0.85:
        out += b"\x1b[%d;%dH" % (rng.randint(1, 24), rng.randint(1, 80))
    elif r < 0.90:
        out += rng.choice([b"\x1b[K", b"\x1b[2K", b"\x1b[1K", b"\x1b[J"])
    elif r < 0.95:
        out += b"\x1b[%d%s" % (rng.randint(1, 5), rng.choice([b"A", b"B", b"C", b"D"]))
    else:
        out += rng.choice([b"\x1b[s", b"\x1b[u", b"\x1b[4%dm" % rng.randint(0, 7)])
    if rng.random() < 0.002:
        out += b"\x1b[2J"
open(sys.argv[1], "wb").write(bytes(out[:size]))
