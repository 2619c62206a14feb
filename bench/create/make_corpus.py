#!/usr/bin/env python3
"""Makes the corpus for the create benchmark: COUNT files in nested folders,
about SIZE_MB in all, two thirds text-like (compressible), one third random.
Deterministic for a given seed. Usage: make_corpus.py DIR [COUNT] [SIZE_MB]"""
import os
import random
import sys

root = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
size_mb = int(sys.argv[3]) if len(sys.argv) > 3 else 300
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
average = size_mb * 1024 * 1024 // count
for i in range(count):
    folder = os.path.join(root, f"set{i % 20:02d}", f"group{i % 7}")
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(average // 4, average * 7 // 4)
    if i % 3 == 2:
        data = os.urandom(size)
    else:
        line = b" ".join(rng.choice(words) for _ in range(4000)) + b"\n"
        chunks = []
        total = 0
        while total < size:
            start = rng.randrange(len(line) // 2)
            piece = line[start:start + rng.randint(200, len(line) // 2)]
            chunks.append(piece)
            total += len(piece)
        data = b"".join(chunks)[:size]
    with open(os.path.join(folder, f"file{i:05d}.txt"), "wb") as f:
        f.write(data)
