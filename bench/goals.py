#!/usr/bin/env python3
"""Side-by-side ratios for the native reading goals: qxpack against a peer on
the shapes where users wait, each measured in one run on the same archive.

  aes     6,000 small AES-256 files (made by 7z): qxpack extract / 7z x
  big     one entry of 256 MB (--huge: also 3.5 GB): qxpack extract / bsdtar -x
  deep    5,000 entries at depth 64, consecutive entries in different folders
          (interleaved) against the same tree grouped: interleaved / grouped
  names   100,000 entries with 404-byte names: qxpack test / unzip -t
  memory  200,000 entries: qxpack test's peak RSS against 4 MiB + 100 bytes an entry

Archives are made by independent writers (7z, Python's zipfile, Info-ZIP zip)
into --work and kept there between runs, except the 3.5 GB one: --huge needs
about 7.5 GB free, and removes its archive and output when it is done. Each
figure is the least of --rounds runs (wall clock); the machine's load is
printed with the table. --json also writes the rows for compare.py goals.

Usage: bench/goals.py [--qxpack build/native-bench/qxpack] [--work DIR]
                      [--rounds 3] [--only aes,big,...] [--huge] [--json FILE]
"""
import json
import argparse
import os
import random
import shutil
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "bench-password"


def run_timed(argv, out=None):
    """Wall seconds and peak RSS (KiB) of one run; out: a folder made afresh.
    The peak comes from /usr/bin/time: a child forked from this process
    would start with its resident size (the peak survives exec), and this
    process holds the names of the archives it made."""
    if out:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    stats = os.path.join(os.path.dirname(out or argv[-1]), ".time-%d" % os.getpid())
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    with open(stats) as f:
        rss = int(f.read().split()[-1])
    os.remove(stats)
    if proc.returncode != 0:
        err = proc.stderr.decode(errors="replace")
        raise SystemExit(f"{argv[0]} failed ({proc.returncode}): {err.strip()[:400]}")
    return seconds, rss


def best(argv, rounds, out=None):
    runs = [run_timed(argv, out) for _ in range(rounds)]
    return min(r[0] for r in runs), max(r[1] for r in runs)


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    """entries: (name, bytes) pairs, written in the order given."""
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", method, compresslevel=6) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data, compress_type=method)
    os.replace(tmp, path)


def text_bytes(rng, size):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"formula", b"series", b"value", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def make_aes(work):
    path = os.path.join(work, "aes.zip")
    if os.path.exists(path):
        return path
    tree = os.path.join(work, "aes-tree")
    rng = random.Random(6000)
    for i in range(6000):
        folder = os.path.join(tree, "f%02d" % (i % 40))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%04d.txt" % i), "wb") as f:
            f.write(text_bytes(rng, rng.randint(500, 4000)))
    subprocess.run(["7z", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD, "-bd", "-y", path + ".part", "."],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL)
    os.replace(path + ".part", path)
    return path


def make_big(work, size, name):
    path = os.path.join(work, name)
    if os.path.exists(path):
        return path
    source = os.path.join(work, name + ".src")
    os.makedirs(source, exist_ok=True)
    rng = random.Random(size)
    block = text_bytes(rng, 1 << 20)
    with open(os.path.join(source, "big.bin"), "wb") as f:
        for i in range(size >> 20):
            # Text with a little noise: deflate works, but not on one repeated block.
            f.write(block[i % 997:] + block[:i % 997])
    subprocess.run(["zip", "-q", "-6", path + ".part", "big.bin"], cwd=source, check=True)
    shutil.rmtree(source)
    os.replace(path + ".part", path)
    return path


def deep_names(count, depth, interleaved):
    """count files in `depth`-deep chains; interleaved: each next file in another chain."""
    chains = 50
    names = []
    for i in range(count):
        chain = i % chains if interleaved else i * chains // count
        folder = "/".join("c%02d" % chain if d == 0 else "d%02d" % d for d in range(depth))
        names.append("%s/file%05d.txt" % (folder, i))
    return names


def make_deep(work, interleaved):
    path = os.path.join(work, "deep-%s.zip" % ("interleaved" if interleaved else "grouped"))
    if not os.path.exists(path):
        write_zip(path, [(n, b"x" * 64) for n in deep_names(5000, 64, interleaved)])
    return path


def make_names(work, count, length, name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        entries = []
        for i in range(count):
            stem = "n%06d_" % i
            entries.append((stem + "a" * (length - len(stem) - 4) + ".txt", b""))
        write_zip(path, entries, zipfile.ZIP_STORED)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qxpack", default=os.path.join(ROOT, "build", "native-bench", "qxpack"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "goals"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="aes,big,deep,names,memory")
    parser.add_argument("--huge", action="store_true", help="also the 3.5 GB entry (about 7.5 GB of disk)")
    parser.add_argument("--json", help="also write the rows and the load here")
    args = parser.parse_args()
    qxpack = os.path.abspath(args.qxpack)
    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "out")
    pw = os.path.join(args.work, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    only = set(args.only.split(","))
    rows = []

    def ratio(goal, what, ours, peer, limit, peer_name):
        rows.append((goal, what, "%.3f s" % ours, "%.3f s (%s)" % (peer, peer_name), ours / peer, limit))

    if "aes" in only:
        a = make_aes(args.work)
        ours, _ = best([qxpack, "extract", "--quiet", "--password-file", pw, a, out], args.rounds, out)
        peer, _ = best(["7z", "x", "-y", "-bd", "-p" + PASSWORD, "-o" + out, a], args.rounds, out)
        ratio("aes", "6,000 small AES-256 files", ours, peer, 1.0, "7z x")
    if "big" in only:
        sizes = [(256 << 20, "big-256m.zip", "one 256 MB entry")]
        if args.huge:
            sizes.append((3584 << 20, "big-3.5g.zip", "one 3.5 GB entry"))
        for size, name, what in sizes:
            huge = size > 1 << 30
            if huge:
                # The source, then the archive beside the extracted entry.
                free = shutil.disk_usage(args.work).free
                if free < 7.5 * (1 << 30):
                    rows.append(("big", what, "not run: %.1f GB free in %s, needs 7.5" % (free / (1 << 30), args.work),
                                 "", None, 1.0))
                    continue
            b = make_big(args.work, size, name)
            try:
                ours, _ = best([qxpack, "extract", "--quiet", b, out], args.rounds, out)
                peer, _ = best(["bsdtar", "-xf", b, "-C", out], args.rounds, out)
            finally:
                if huge:
                    os.remove(b)
                    shutil.rmtree(out, ignore_errors=True)
            ratio("big", what, ours, peer, 1.0, "bsdtar")
    if "deep" in only:
        i = make_deep(args.work, True)
        g = make_deep(args.work, False)
        ours, _ = best([qxpack, "extract", "--quiet", i, out], args.rounds, out)
        peer, _ = best([qxpack, "extract", "--quiet", g, out], args.rounds, out)
        ratio("deep", "depth 64, 5,000 entries: interleaved", ours, peer, 1.5, "grouped")
    if "names" in only:
        n = make_names(args.work, 100000, 404, "names-404.zip")
        ours, _ = best([qxpack, "test", "--quiet", n], args.rounds)
        peer, _ = best(["unzip", "-tqq", n], args.rounds)
        ratio("names", "100,000 names of 404 bytes", ours, peer, 3.0, "unzip -t")
    if "memory" in only:
        m = make_names(args.work, 200000, 40, "entries-200k.zip")
        _, rss = best([qxpack, "test", "--quiet", m], 1)
        limit_kib = 4 * 1024 + 200000 * 100 / 1024
        rows.append(("memory", "peak RSS, 200,000 entries", "%.1f MiB" % (rss / 1024),
                     "%.1f MiB (4 MiB + 100 B/entry)" % (limit_kib / 1024), rss / limit_kib, 1.0))

    shutil.rmtree(out, ignore_errors=True)
    load = os.getloadavg()
    print("load average %.2f %.2f %.2f on %d cores; least of %d rounds" % (load + (os.cpu_count(), args.rounds)))
    print()
    print("| goal | shape | qxpack | against | ratio | goal ratio | holds |")
    print("|---|---|---|---|---|---|---|")
    table = []
    for goal, what, ours, peer, r, limit in rows:
        holds = None if r is None else r <= limit
        table.append((goal, what, ours, peer, r, "<= %.1f" % limit, holds))
        print("| %s | %s | %s | %s | %s | <= %.1f | %s |" % (goal, what, ours, peer, "-" if r is None else "%.2f" % r,
                                                           limit, {None: "not measured", True: "yes", False: "no"}[holds]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"rows": table, "load": list(load), "cores": os.cpu_count(), "rounds": args.rounds,
                       "huge": args.huge}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
