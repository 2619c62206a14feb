#!/usr/bin/env python3
"""Times qxpack extract against the floor program and the usual ZIP extractors.

Owns the measuring and the report; relies on the corpora that bench/run.sh
makes (folders big/ and many/, archives big.zip, many.zip, stored.zip and
crypt.zip in one data folder) and on /usr/bin/time for the peak resident size.

  compare.py measure --data D --qxpack Q --floor F [--rounds N] --results R.json
  compare.py stub    --data D --qxpack Q --stub EXE --fake-tool EXE [--driver EXE] [--rounds N] --results R.json
  compare.py profile --data D --qxpack Q --floor F --results R.json
  compare.py goals   --results R.json [--native GOALS.json] [--markdown M.md]
  compare.py report  --results R.json --markdown docs/performance.md --plot docs/performance.png

Every timed command removes and makes its output folder, then runs the tool;
the tools take turns within each round (the order rotates from round to
round), so a slow drift of the machine falls on all of them alike.
"""

import argparse
import datetime
import json
import os
import platform
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # the checkout

PASSWORD = "bench-secret-7"  # the crypt corpus's password (zip -P)

# archive file, source folder its entries came from, password
CORPORA = {
    "big": ("big.zip", "big", None),
    "many": ("many.zip", "many", None),
    "stored": ("stored.zip", "big", None),
    "crypt": ("crypt.zip", "big", PASSWORD),
    # 7z's AES-256 and its traditional encryption of the same tree at the same
    # level: the AES data path against the traditional one, byte for byte.
    "crypt-aes": ("crypt-aes.zip", "big", PASSWORD),
    "crypt-7z": ("crypt-7z.zip", "big", PASSWORD),
    # Many small AES entries: one key derivation (1000 PBKDF2 rounds) each.
    "many-aes": ("many-aes.zip", "many", PASSWORD),
}
# Readers without AES (the floor program knows only the traditional cipher).
NOT_AES = {"unzip", "floor"}


def reads(tool, corpus):
    return not (corpus.endswith("-aes") and tool in NOT_AES)

PEERS = ["unzip", "7z", "bsdtar"]
TOOLS = ["qxpack", "floor"] + PEERS


def tool_command(tool, archive, out, password, paths):
    """The argv that extracts `archive` into the existing folder `out`."""
    if tool == "qxpack":
        cmd = [paths["qxpack"], "extract", archive, out]
        return cmd + (["--password-file", paths["password_file"]] if password else [])
    if tool == "floor":
        return [paths["floor"], archive, out] + (["--password", password] if password else [])
    if tool == "unzip":
        return ["unzip", "-q", "-o"] + (["-P", password] if password else []) + [archive, "-d", out]
    if tool == "7z":
        return ["7z", "x", "-y", "-bd", "-o" + out] + (["-p" + password] if password else []) + [archive]
    if tool == "bsdtar":
        return ["bsdtar", "-xf", archive, "-C", out] + (["--passphrase", password] if password else [])
    raise ValueError(tool)


def timed_run(argv, out, scratch, stdout_file=False, env=None):
    """Runs one timed command: remove and make `out`, run argv under
    /usr/bin/time. Returns (wall seconds, cpu seconds, peak RSS KiB, rc, stderr)."""
    stats = os.path.join(scratch, "time.txt")
    errors = os.path.join(scratch, "stderr.txt")
    q = shlex.quote
    sink = q(os.path.join(scratch, "stdout.txt")) if stdout_file else "/dev/null"
    script = (f"rm -rf {q(out)} && mkdir -p {q(out)} && "
              f"exec /usr/bin/time -f '%e %U %S %M' -o {q(stats)} "
              f"{' '.join(q(a) for a in argv)} >{sink} 2>{q(errors)}")
    start = time.perf_counter()
    rc = subprocess.call(["/bin/sh", "-c", script], env=env)
    wall = time.perf_counter() - start
    cpu, rss = 0.0, 0
    try:
        with open(stats) as f:
            fields = f.read().strip().splitlines()[-1].split()
        cpu, rss = float(fields[1]) + float(fields[2]), int(fields[3])
    except (OSError, IndexError, ValueError):
        pass
    try:
        with open(errors, errors="replace") as f:
            err = f.read()[-2000:]
    except OSError:
        err = ""
    return wall, cpu, rss, rc, err


def tree_size(folder):
    total, files = 0, 0
    for root, _, names in os.walk(folder):
        for n in names:
            total += os.path.getsize(os.path.join(root, n))
            files += 1
    return total, files


def same_tree(source, extracted):
    """True when `extracted` holds exactly the files of `source`, byte for byte."""
    return subprocess.call(["diff", "-r", "-q", source, extracted],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0


def measure(args):
    data = os.path.abspath(args.data)
    scratch = os.path.join(data, "scratch")
    out = os.path.join(scratch, "out")
    os.makedirs(scratch, exist_ok=True)
    paths = {"qxpack": os.path.abspath(args.qxpack), "floor": os.path.abspath(args.floor),
             "password_file": os.path.join(scratch, "password.txt")}
    with open(paths["password_file"], "w") as f:
        f.write(PASSWORD)

    results = load(args.results)
    for stale in ("stub", "wine", "native_goals", "profile", "notes"):
        results.pop(stale, None)
    results["machine"] = machine()
    load_before = os.getloadavg()[0]
    results["scale"] = args.scale
    results["rounds"] = args.rounds
    results["corpora"] = {}
    tools = [t for t in TOOLS if t != "qxpack" or os.access(paths["qxpack"], os.X_OK)]
    if "qxpack" not in tools:
        results["notes"] = results.get("notes", []) + [f"qxpack not found at {paths['qxpack']}"]

    # Warm-up round: loads the archives into the page cache and checks that
    # every tool writes exactly the source files; a tool that does not is
    # reported as failing and not timed on that corpus.
    broken = {}
    for corpus, (archive, tree, password) in CORPORA.items():
        size, files = tree_size(os.path.join(data, tree))
        results["corpora"][corpus] = {
            "archive_bytes": os.path.getsize(os.path.join(data, archive)),
            "bytes": size, "files": files, "tools": {}}
        for tool in tools:
            if not reads(tool, corpus):
                continue
            argv = tool_command(tool, os.path.join(data, archive), out, password, paths)
            wall, cpu, rss, rc, err = timed_run(argv, out, scratch)
            ok = rc == 0 and same_tree(os.path.join(data, tree), os.path.join(out, tree))
            if not ok:
                broken[(corpus, tool)] = f"exit {rc}; output differs or missing. {err.strip()[-300:]}"
                print(f"  {corpus:7} {tool:7} FAILED (rc {rc}) {err.strip()[-200:]}", flush=True)
            else:
                print(f"  {corpus:7} {tool:7} verified ({wall:.2f} s)", flush=True)
    shutil.rmtree(out, ignore_errors=True)

    samples = {(c, t): [] for c in CORPORA for t in tools if reads(t, c)}
    for r in range(args.rounds):
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for corpus, (archive, tree, password) in CORPORA.items():
            for tool in order:
                if (corpus, tool) in broken or not reads(tool, corpus):
                    continue
                argv = tool_command(tool, os.path.join(data, archive), out, password, paths)
                wall, cpu, rss, rc, err = timed_run(argv, out, scratch)
                samples[(corpus, tool)].append({"wall": wall, "cpu": cpu, "rss_kib": rss, "rc": rc})
        print(f"round {r + 1}/{args.rounds} done", flush=True)
    shutil.rmtree(out, ignore_errors=True)

    for (corpus, tool), runs in samples.items():
        entry = {"runs": runs}
        if (corpus, tool) in broken:
            entry["failed"] = broken[(corpus, tool)]
        results["corpora"][corpus]["tools"][tool] = entry
    results["measured_at"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    results["load"] = [load_before, os.getloadavg()[0]]
    save(args.results, results)


# --- the stub under Wine -------------------------------------------------------

FAKE_TOOL_DIR = "drive_c/Program Files/Velmo/Vantrel"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from package_layout import STUB_SIZE  # noqa: E402


def make_package(stub, archive, package, flags=0):
    """stub image + "VLSFX" + flags + archive length (LE uint32) + archive,
    with the archive's offsets made to count from the package's first byte."""
    with open(stub, "rb") as f:
        image = f.read()
    if len(image) != STUB_SIZE:
        raise SystemExit(f"{stub} is {len(image)} bytes, not {STUB_SIZE}")
    length = os.path.getsize(archive)
    with open(package, "wb") as f:
        f.write(image)
        f.write(b"VLSFX" + bytes([flags]) + struct.pack("<I", length))
        with open(archive, "rb") as a:
            shutil.copyfileobj(a, f, 1 << 20)
    subprocess.check_call(["zip", "-q", "-A", package])


# The Wine that runs the Windows programs: the loader and server of the
# Windows tree the stub comes from (32-bit where this machine runs 32-bit
# programs, else 64-bit), named, never the wine wrapper's guess. Set by stub().
WINE = {"loader": "/usr/lib/wine/wine", "server": "/usr/lib/wine/wineserver32", "arch": "win32"}


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               DISPLAY=os.environ.get("DISPLAY", ":99"), WINELOADER=WINE["loader"],
               WINESERVER=WINE["server"], WINEARCH=WINE["arch"])
    return env


def reg_add(env, key, value, data):
    subprocess.check_call([WINE["loader"], "reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Packages timed under Wine: the corpus tree and its archive. "many" is the
# 5,000 small files of the goals at every scale, "one" one file of 200 KB.
WINE_CORPORA = {"big": ("big.zip", "big"), "mixed": ("mixed.zip", "mixed"), "many": ("many5k.zip", "many5k"),
                "one": ("one.zip", "one")}
# The per-entry cost of AES under Wine: the same small files packed by 7z at
# the same level, under AES-256 and plain (archive, tree).
WINE_AES = {"aes": ("small-aes.zip", "small"), "plain": ("small-plain.zip", "small")}
PASSWORD_CAPTION = "Self-Extractor Password"  # the stub's password dialog
PASSWORD_FLAG = 2  # the container header's "ask for a password" flag
# Everything timed under Wine, in table order; "wine-empty" (an empty program)
# only on the one-file package, as the floor of any run's fixed cost.
WINE_TOOLS = ["stub", "qxpack.exe", "nsis-silent", "nsis-page", "qxpack", "wine-empty"]
WINE_LABELS = {"stub": "stub", "qxpack.exe": "qxpack.exe under Wine", "nsis-silent": "NSIS zlib, silent",
               "nsis-page": "NSIS zlib, progress page", "qxpack": "qxpack extract, native",
               "wine-empty": "empty program under Wine"}
# The goals of the stub under Wine, per package: (against, at most, exclusive).
WINE_GOALS = {"big": [("qxpack.exe", 1.3, False), ("nsis-silent", 1.0, True)],
              "mixed": [("qxpack.exe", 1.3, False), ("nsis-silent", 1.0, True)],
              "many": [("qxpack.exe", 1.3, False), ("nsis-silent", 1.0, True)],
              "one": [("nsis-silent", 2.0, False)]}
AES_GOAL = 1.5  # the stub's cost per AES entry against its cost per plain entry


def make_nsis(makensis, tree, exe, scratch):
    """An NSIS installer of the same tree: zlib, every file below the install
    folder as in the archive, the progress page closing by itself when done."""
    script = os.path.join(scratch, "bench.nsi")
    with open(script, "w") as f:
        f.write("Unicode true\nSetCompressor zlib\nName \"bench\"\n"
                f"OutFile \"{exe}\"\nRequestExecutionLevel user\n"
                "InstallDir \"$TEMP\\nsis-bench\"\nAutoCloseWindow true\nPage instfiles\n"
                f"Section\n  SetOutPath \"$INSTDIR\"\n  File /r \"{tree}\"\nSectionEnd\n")
    subprocess.check_call([makensis, "-V1", script], stdout=subprocess.DEVNULL)


def stub(args):
    data = os.path.abspath(args.data)
    scratch = os.path.join(data, "scratch")
    os.makedirs(scratch, exist_ok=True)
    results = load(args.results)
    WINE.update(loader=args.wine_loader, server=args.wineserver, arch=args.wine_arch)
    kinds = results.setdefault("wine", {})
    missing = [p for p in (args.stub, args.fake_tool, args.base_prefix, args.wine_loader) if not os.path.exists(p)]
    if missing:
        kinds[args.wine_arch] = {"skipped": "missing: " + ", ".join(missing)}
        save(args.results, results)
        print(f"the {args.wine_arch} stub under Wine skipped: " + kinds[args.wine_arch]["skipped"])
        return

    # A private prefix: a copy of the set-up one, one fake tool in the fixed
    # folder (so no dialog comes up), TEMP and TMP pointing into our scratch.
    prefix = args.prefix
    if not os.path.isdir(prefix):
        subprocess.call([WINE["server"], "-k"], env=wine_env(args.base_prefix))
        subprocess.check_call(["cp", "-a", args.base_prefix, prefix])
    env = wine_env(prefix)
    tool_dir = os.path.join(prefix, FAKE_TOOL_DIR)
    os.makedirs(tool_dir, exist_ok=True)
    shutil.copy(args.fake_tool, os.path.join(tool_dir, "Quillex.exe"))
    temp = os.path.join(scratch, "wine-temp")
    os.makedirs(temp, exist_ok=True)
    start_wineserver(env)
    win_temp = "Z:" + temp.replace("/", "\\")
    reg_add(env, r"HKCU\Environment", "TEMP", win_temp)
    reg_add(env, r"HKCU\Environment", "TMP", win_temp)
    subprocess.call([WINE["loader"], "reg", "delete", r"HKCU\Software\Velmo", "/f"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    qxpack_exe = args.qxpack_exe if args.qxpack_exe and os.path.exists(args.qxpack_exe) else None
    makensis = shutil.which("makensis")
    nsis_skipped = None
    if makensis and not args.runs_32bit:
        # Debian's makensis makes 32-bit installers only.
        makensis = None
        nsis_skipped = "NSIS installers are 32-bit programs, and this machine runs no 32-bit programs"
        print("NSIS skipped: " + nsis_skipped)
    print(f"the stub under Wine: the {args.wine_arch} build, loader {args.wine_loader}")
    empty = args.empty if args.empty and os.path.exists(args.empty) else None
    if args.probe and os.path.exists(args.probe):
        # The cost of each call the stub makes per buffer and per entry.
        report_file = os.path.join(scratch, "wine_probe.txt")
        subprocess.call([WINE["loader"], os.path.abspath(args.probe), windows_path(report_file)], env=env, cwd=scratch,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        try:
            with open(report_file) as f:
                entry_probe = [line.rstrip("\n").split("\t") for line in f if "\t" in line]
        except OSError:
            entry_probe = []
    else:
        entry_probe = []
    marker = os.path.join(scratch, "fake-tool-started.txt")
    env["QX_FAKE_TOOL_LOG"] = windows_path(marker)
    paths = {"qxpack": os.path.abspath(args.qxpack)}
    out = os.path.join(scratch, "out")
    if args.scale is not None:
        results["scale"] = args.scale
    results.setdefault("measured_at", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))
    entry = {"runs": {}, "fake_tool": args.fake_tool, "stub": args.stub, "rounds": args.rounds,
             "wine": {"arch": args.wine_arch, "loader": args.wine_loader}, "nsis_skipped": nsis_skipped,
             "probe": [[name, float(us)] for name, us in entry_probe],
             "load": [os.getloadavg()[0]]}
    for corpus, (archive, tree) in WINE_CORPORA.items():
        if not os.path.exists(os.path.join(data, archive)):
            continue
        package = os.path.join(data, f"{corpus}-package.exe")
        make_package(args.stub, os.path.join(data, archive), package)
        nsis_exe = os.path.join(data, f"{corpus}-nsis.exe")
        tools = ["stub", "qxpack"] + (["qxpack.exe"] if qxpack_exe else [])
        if makensis:
            make_nsis(makensis, os.path.join(data, tree), nsis_exe, scratch)
            tools += ["nsis-silent", "nsis-page"]
        if empty and corpus == "one":
            tools.append("wine-empty")
        if args.tools:
            tools = [t for t in tools if t in args.tools.split(",")]
        size, files = tree_size(os.path.join(data, tree))
        entry["runs"][corpus] = {"failed": None, "archive_bytes": os.path.getsize(package),
                                 "bytes": size, "files": files,
                                 "folders": sum(len(d) for _, d, _ in os.walk(os.path.join(data, tree)))}
        entry["runs"][corpus].update({t: [] for t in tools})
        for r in range(args.rounds + 1):  # the first round is a warm-up and check
            for tool in tools[r % len(tools):] + tools[:r % len(tools)]:
                check = os.path.join(out, tree)
                if tool == "qxpack":
                    argv = tool_command("qxpack", package, out, None, paths)
                    wall, cpu, rss, rc, err = timed_run(argv, out, scratch)
                elif tool == "qxpack.exe":
                    # Its texts go to a file: Wine writes to /dev/null very slowly.
                    argv = [WINE["loader"], qxpack_exe, "extract", windows_path(package), windows_path(out)]
                    wall, cpu, rss, rc, err = timed_run(argv, out, scratch, stdout_file=True, env=env)
                elif tool.startswith("nsis"):
                    # /D= must come last and unquoted; without /S the progress page shows.
                    argv = [WINE["loader"], nsis_exe] + (["/S"] if tool == "nsis-silent" else []) + \
                           ["/D=" + windows_path(out)]
                    wall, cpu, rss, rc, err = timed_run(argv, out, scratch, env=env)
                elif tool == "wine-empty":
                    wall, cpu, rss, rc, err = timed_run([WINE["loader"], empty], out, scratch, env=env)
                    check = None
                else:
                    wall, rc = run_stub(package, env, temp, marker)
                    cpu, rss, err = 0.0, 0, ""
                    if wall is None:
                        rc = rc or -1
                    folders = [d for d in os.listdir(temp) if os.path.isdir(os.path.join(temp, d))]
                    check = os.path.join(temp, folders[0], tree) if len(folders) == 1 else temp
                ok = rc == 0
                if ok and r == 0 and check:
                    ok = same_tree(os.path.join(data, tree), check)
                if not ok:
                    entry["runs"][corpus]["failed"] = f"{tool}: exit {rc} {err.strip()[-300:]}"
                    print(f"  wine {corpus} {tool} FAILED (rc {rc})", flush=True)
                    break
                if r > 0:
                    entry["runs"][corpus][tool].append({"wall": wall, "cpu": cpu, "rss_kib": rss})
            if entry["runs"][corpus]["failed"]:
                break
            print(f"  wine {corpus} round {r}/{args.rounds} done", flush=True)
        os.remove(package)
    if args.driver and os.path.exists(args.driver):
        entry["aes"] = aes_entries(args, env, data, temp, marker)
    if args.responsiveness and os.path.exists(args.responsiveness):
        entry["responsiveness"] = responsiveness(args, env, data, temp, marker)
    entry["load"].append(os.getloadavg()[0])
    subprocess.call([WINE["server"], "-k"], env=env)
    kinds[args.wine_arch] = entry
    save(args.results, results)


def aes_entries(args, env, data, temp, marker):
    """What the stub pays per AES entry: the same small files packed under
    AES-256 and plain, each package installed by the stub as on the other
    packages (start until the fake tool starts). The AES runs answer the
    password dialog with the end-to-end UI driver, started beside the stub:
    it types the password as soon as the dialog shows (it looks every 20 ms)."""
    archives = {k: os.path.join(data, a) for k, (a, _) in WINE_AES.items()}
    if not all(os.path.exists(a) for a in archives.values()):
        return {"failed": "no AES corpus in " + data}
    tree = os.path.join(data, WINE_AES["aes"][1])
    size, files = tree_size(tree)
    found = {"files": files, "bytes": size, "failed": None, "aes": [], "plain": []}
    packages = {}
    for kind, archive in archives.items():
        packages[kind] = os.path.join(data, f"small-{kind}-package.exe")
        make_package(args.stub, archive, packages[kind], PASSWORD_FLAG if kind == "aes" else 0)
    script = (f'wait "{PASSWORD_CAPTION}" 60000\nsettext "1003" "{PASSWORD}"\nclick "1"\n').encode("latin-1")
    kinds = list(packages)
    for r in range(args.rounds + 1):  # the first round is a warm-up and check
        for kind in kinds[r % 2:] + kinds[:r % 2]:
            driver = None
            if kind == "aes":
                driver = subprocess.Popen([WINE["loader"], os.path.abspath(args.driver)], env=env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                driver.stdin.write(script)
                driver.stdin.close()
            wall, rc = run_stub(packages[kind], env, temp, marker)
            said = b""
            if driver:
                try:
                    said = driver.stdout.read()
                    driver.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    driver.kill()
                driver.stdout.close()
            ok = wall is not None and rc == 0
            if ok and r == 0:
                folders = [d for d in os.listdir(temp) if os.path.isdir(os.path.join(temp, d))]
                ok = len(folders) == 1 and same_tree(tree, os.path.join(temp, folders[0], os.path.basename(tree)))
            if not ok:
                found["failed"] = f"{kind}: exit {rc}; {said.decode('latin-1').strip()[-200:]}"
                print(f"  wine AES {kind} FAILED (rc {rc})", flush=True)
                break
            if r > 0:
                found[kind].append({"wall": wall, "cpu": 0.0, "rss_kib": 0})
        if found["failed"]:
            break
        print(f"  wine AES round {r}/{args.rounds} done", flush=True)
    for path in packages.values():
        os.remove(path)
    return found


def responsiveness(args, env, data, temp, marker):
    """The stub as built and built with other pump intervals, each installing
    the big package while bench/responsiveness.cpp sends its dialog a message
    every 5 ms: the install time, and how long those messages waited."""
    variants = [("as built (10 ms)", args.stub)]
    for variant in args.variant or []:
        label, _, exe = variant.partition("=")
        if os.path.exists(exe):
            variants.append((label, exe))
    packages = {}
    for label, exe in variants:
        packages[label] = os.path.join(data, f"big-package-{len(packages)}.exe")
        make_package(exe, os.path.join(data, "big.zip"), packages[label])
    report = os.path.join(data, "scratch", "responsiveness.txt")
    found = {label: {"wall": [], "median_ms": [], "p90_ms": [], "p99_ms": [], "max_ms": [], "waits": []}
             for label, _ in variants}
    labels = [label for label, _ in variants]
    for r in range(args.rounds + 1):
        for label in labels[r % len(labels):] + labels[:r % len(labels)]:
            if os.path.exists(report):
                os.remove(report)
            probe = subprocess.Popen([WINE["loader"], os.path.abspath(args.responsiveness), windows_path(report), "5"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)  # the probe is waiting for the dialog before the stub starts
            wall, rc = run_stub(packages[label], env, temp, marker)
            try:
                probe.wait(timeout=60)
            except subprocess.TimeoutExpired:
                probe.kill()
            if r == 0 or wall is None or not os.path.exists(report):
                continue
            with open(report) as f:
                values = dict(line.rstrip("\n").split("\t") for line in f if "\t" in line)
            found[label]["wall"].append(wall)
            for key in ("median_ms", "p90_ms", "p99_ms", "max_ms", "waits"):
                found[label][key].append(float(values.get(key, 0)))
        print(f"  responsiveness round {r}/{args.rounds} done", flush=True)
    for path in packages.values():
        os.remove(path)
    return [[label, found[label]] for label in labels]


def windows_path(path):
    """The Windows form of a Linux path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_wineserver(env):
    """A persistent wineserver for the prefix, detached from us: programs then
    start in milliseconds instead of most of a second."""
    subprocess.Popen([WINE["server"], "-p"], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(0.5)


def run_stub(package, env, temp, marker):
    """One install of `package` by the stub: TEMP is emptied first, inside the
    timing like the other tools' output folders; the time runs until the fake
    tool has written its log line, which it does first thing after it starts.
    Returns (seconds or None when the tool never started, the stub's exit code)."""
    if os.path.exists(marker):
        os.remove(marker)
    start = time.perf_counter()
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(temp)
    proc = subprocess.Popen([WINE["loader"], package], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started = None
    deadline = start + 120
    while time.perf_counter() < deadline:
        if os.path.exists(marker):
            started = time.perf_counter() - start
            break
        if proc.poll() is not None:
            # The stub has ended; the tool it started may still be coming up.
            end = time.perf_counter() + 5
            while time.perf_counter() < end and not os.path.exists(marker):
                time.sleep(0.002)
            if os.path.exists(marker):
                started = time.perf_counter() - start
            break
        time.sleep(0.002)
    try:
        rc = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = -9
    return started, rc


# --- profiling qxpack extract ---------------------------------------------------

def profile(args):
    """callgrind on qxpack extract of each corpus (a small scale keeps it to
    seconds), plus the system calls it makes next to the floor's (strace -c):
    where the instructions go, and whether the calls match the 64 KiB plan."""
    data = os.path.abspath(args.data)
    scratch = os.path.join(data, "scratch")
    out = os.path.join(scratch, "out")
    os.makedirs(scratch, exist_ok=True)
    paths = {"qxpack": os.path.abspath(args.qxpack), "floor": os.path.abspath(args.floor),
             "password_file": os.path.join(scratch, "password.txt")}
    with open(paths["password_file"], "w") as f:
        f.write(PASSWORD)
    results = load(args.results)
    prof = {"scale": args.scale, "corpora": {}}
    for corpus, (archive, tree, password) in CORPORA.items():
        text = []
        cg = os.path.join(scratch, f"callgrind.{corpus}")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        argv = tool_command("qxpack", os.path.join(data, archive), out, password, paths)
        subprocess.call(["valgrind", "--tool=callgrind", f"--callgrind-out-file={cg}"] + argv,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for inclusive in ("no", "yes"):
            ann = subprocess.run(["callgrind_annotate", f"--inclusive={inclusive}", cg],
                                 capture_output=True, text=True).stdout.splitlines()
            total = next((l for l in ann if "PROGRAM TOTALS" in l), "").strip()
            rows = [l for l in ann if "%)" in l and "PROGRAM TOTALS" not in l and interesting(l)]
            rows = rows[:args.top]
            text.append(("self" if inclusive == "no" else "inclusive") + " cost, " + total)
            text += [shorten(l) for l in rows]
            text.append("")
        if shutil.which("strace"):
            for tool in ("qxpack", "floor"):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                argv = tool_command(tool, os.path.join(data, archive), out, password, paths)
                st = os.path.join(scratch, "strace.txt")
                subprocess.call(["strace", "-c", "-o", st] + argv,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(st) as f:
                    lines = [l.rstrip() for l in f if l.strip()]
                text.append(f"system calls of {tool} (strace -c, most frequent first):")
                calls = [l.split() for l in lines[2:-2]]
                calls = [c for c in calls if len(c) >= 5 and c[3].isdigit()]
                calls.sort(key=lambda c: -int(c[3]))
                text.append("  " + ", ".join(f"{c[-1]} {c[3]}" for c in calls[:8]))
            text.append("")
        prof["corpora"][corpus] = "\n".join(text)
        print(f"  profiled {corpus}", flush=True)
    shutil.rmtree(out, ignore_errors=True)
    results["profile"] = prof
    save(args.results, results)


def shorten(line):
    """One callgrind_annotate row without the long source paths; a function
    without a symbol (zlib's internal ones) keeps the name of its library."""
    cost, _, rest = line.strip().partition(")")
    where, _, obj = rest.strip().partition(" [")
    name = where.split(":", 1)[1] if where.startswith("???:") or ":" in where.split(" ")[0] else where
    if name.startswith("0x") and obj:
        name += " in " + os.path.basename(obj.rstrip("]"))
    return f"{cost + ')':>26}  {name[:110]}"


def interesting(line):
    """Rows worth showing: not the start-up frames that wrap the whole run."""
    return not any(k in line for k in ("below main", "__libc_start_main", "ld-linux", "_dl_"))


# --- the report ---------------------------------------------------------------

def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = int(line.split()[1]) // 1024
    def first_line(argv):
        try:
            text = subprocess.run(argv, capture_output=True, text=True).stdout
            lines = [l.strip() for l in text.splitlines() if l.strip()]
            return lines[0] if lines else "?"
        except OSError:
            return "?"
    return {
        "nproc": os.cpu_count(), "cpu": cpu, "memory_mib": mem,
        "kernel": platform.release(), "system": first_line(["sh", "-c", ". /etc/os-release; echo $PRETTY_NAME"]),
        "unzip": first_line(["sh", "-c", "unzip -v | head -1"]),
        "7z": first_line(["sh", "-c", "7z | grep -m1 -i 'copyright'"]),
        "bsdtar": first_line(["bsdtar", "--version"]),
        "zip": first_line(["sh", "-c", "zip -v | sed -n 2p"]),
    }


def summary(runs):
    walls = sorted(r["wall"] for r in runs)
    med = statistics.median(walls)
    mad = statistics.median(abs(w - med) for w in walls)
    return {"median": med, "min": walls[0], "max": walls[-1], "mad_pct": 100 * mad / med,
            "cpu": statistics.median(r["cpu"] for r in runs),
            "rss_mib": max(r["rss_kib"] for r in runs) / 1024}


def report(args):
    results = load(args.results)
    m = results.get("machine", {})
    lines = [
        "# Extraction performance",
        "",
        "Made by `bench/run.sh` (see bench/README.md); every figure below comes from the run",
        f"of {results.get('measured_at', '?')}. Do not edit by hand: run the script again.",
        "",
        "## Machine",
        "",
        f"- {m.get('nproc')} processors, {m.get('cpu')}, {m.get('memory_mib')} MiB memory",
        f"- {m.get('system')}, kernel {m.get('kernel')}",
        f"- {m.get('unzip')}; {m.get('7z')}; {m.get('bsdtar')}; archives made by {m.get('zip')}",
    ]
    if results.get("load"):
        lines += [
            "- load average (1 min) at the start and the end of the timing: "
            + " and ".join(f"{x:.1f}" for x in results["load"]) + " (other work on the machine",
            "  shows in the spread; the interleaving spreads it over all tools alike)"]
    lines += ["", "## Method", ""]
    if not results.get("corpora"):
        lines += ["- A goals run (`bench/run.sh --goals`): the native goals by bench/goals.py, the stub under",
                  "  Wine as below; no native corpus rounds.", ""]
    else:
      lines += [
        f"- Corpora at scale {results.get('scale')} (1 = full size): \"big\" five files, three text-like and",
        "  two random; \"many\" small files of 1 to 7 KB in 400 folders; \"stored\" the big files without",
        "  compression (zip -0); \"crypt\" the big files with traditional encryption (zip -P). All others",
        "  at zip -6. The data comes from a seeded generator (bench/corpus.cpp).",
        f"- {results.get('rounds')} interleaved rounds after one warm-up round that also checks every",
        "  tool's output against the source files (diff -r). Each timed command removes and makes",
        "  its output folder, then extracts; times are wall clock of the whole command.",
        "- floor: bench/floor.cpp, the least work with the stub's 64 KiB buffers (central",
        "  directory walk, 64 KiB reads, raw inflate into 64 KiB, CRC-32, decryption,",
        "  64 KiB writes, last-write time). Peers: `unzip -q -o`, `7z x`, `bsdtar -xf`.",
        "- MB/s is uncompressed output (10^6 bytes) over the median. Spread is the median absolute",
        "  deviation in percent of the median. Peak RSS is the largest `/usr/bin/time` maximum",
        "  resident set of any run. CPU is the median user+system time.",
        "",
    ]
    goal_lines = goals_table(results)
    if goal_lines:
        lines += ["## Goals", "", "Every goal of this run in one table (details in the sections below):", ""] + goal_lines
    corpora = results.get("corpora", {})
    if corpora:
        lines += ["## Results", ""]
    plot_rows = []
    verdicts = []
    for corpus, c in corpora.items():
        lines += [f"### {corpus}: {c['files']} files, {c['bytes'] / 1e6:.1f} MB, archive {c['archive_bytes'] / 1e6:.1f} MB",
                  "",
                  "| tool | median s | min to max s | spread | MB/s | x floor | x fastest peer | CPU s | peak RSS MiB |",
                  "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
        sums = {t: summary(e["runs"]) for t, e in c["tools"].items() if e["runs"] and "failed" not in e}
        floor = sums.get("floor", {}).get("median")
        peer_medians = [sums[p]["median"] for p in PEERS if p in sums]
        fastest_peer = min(peer_medians) if peer_medians else None
        row = [corpus]
        for tool in TOOLS:
            e = c["tools"].get(tool)
            if e is None:
                row.append("0")
                continue
            if tool not in sums:
                lines.append(f"| {tool} | failed: {e.get('failed', 'no runs')[:120].replace('|', '/')} | | | | | | | |")
                row.append("0")
                continue
            s = sums[tool]
            mbs = c["bytes"] / 1e6 / s["median"]
            row.append(f"{mbs:.1f}")
            xf = f"{s['median'] / floor:.2f}" if floor else "-"
            xp = f"{s['median'] / fastest_peer:.2f}" if fastest_peer else "-"
            lines.append(f"| {tool} | {s['median']:.3f} | {s['min']:.3f} to {s['max']:.3f} | {s['mad_pct']:.1f} % | "
                         f"{mbs:.0f} | {xf} | {xp} | {s['cpu']:.2f} | {s['rss_mib']:.1f} |")
        plot_rows.append(row)
        lines.append("")
        verdicts += targets(corpus, sums)

    verdicts += aes_targets(corpora)
    if verdicts:
        lines += ["## Targets", "", "qxpack extract against the target; ratios of the medians, and of the fastest runs.",
                  "", "| target | median ratio | fastest-run ratio | met |", "|---|---:|---:|---|"] + verdicts + [""]
    lines += key_cost(results.get("corpora", {}))
    wine_lines, wine_rows = stub_section(results)
    lines += wine_lines
    wine_png = args.plot.replace(".png", "-wine.png")
    if wine_rows:
        lines += [f"![Seconds under Wine per package and program]({os.path.basename(wine_png)})", ""]
    if results.get("profile"):
        lines += ["## Where qxpack extract spends its time", "",
                  "valgrind --tool=callgrind, inclusive cost of each function as a share of all",
                  f"instructions of the run, at corpus scale {results['profile'].get('scale')}:", ""]
        for corpus, text in results["profile"].get("corpora", {}).items():
            lines += [f"### {corpus}", "", "```", text.rstrip(), "```", ""]
    if args.notes and os.path.exists(args.notes):
        with open(args.notes) as f:
            lines += [f.read().rstrip(), ""]
    for note in results.get("notes", []):
        lines.append(f"- Note: {note}")
    lines.append("")
    if plot_rows:
        lines.append(f"![MB/s per archive and tool]({os.path.basename(args.plot)})")
        lines.append("")
    with open(args.markdown, "w") as f:
        f.write("\n".join(lines))
    plot(plot_rows, args.plot)
    plot_wine(wine_rows, wine_png)


def targets(corpus, sums):
    """Each target, judged on the medians; the ratio of the fastest runs is
    given beside it, since load from elsewhere only ever adds time."""
    rows = []
    q = sums.get("qxpack")
    if not q:
        return [f"| qxpack on {corpus} | not measured | | no |"]
    def row(name, other, limit):
        r, rmin = q["median"] / other["median"], q["min"] / other["min"]
        ok = r <= limit if limit >= 1.0 else r < 1.0
        rows.append(f"| {name} | {r:.2f}x | {rmin:.2f}x | {'yes' if ok else '**no**'} |")
    if "floor" in sums:
        row(f"{corpus}: at most 1.05x floor", sums["floor"], 1.05)
    peers = ["unzip", "7z"] + (["bsdtar"] if corpus in ("many", "crypt") else [])
    for p in peers:
        if p in sums:
            row(f"{corpus}: faster than {p}", sums[p], 0.0)
    rows.append(f"| {corpus}: peak RSS at most 4 MiB | {q['rss_mib']:.1f} MiB | | "
                f"{'yes' if q['rss_mib'] <= 4.0 else '**no**'} |")
    return rows


def qxpack_summary(corpora, corpus):
    e = corpora.get(corpus, {}).get("tools", {}).get("qxpack")
    return summary(e["runs"]) if e and e["runs"] and "failed" not in e else None


def aes_targets(corpora):
    """The AES data path against the traditional one: the same tree, packed
    by 7z at the same level under each cipher."""
    aes, traditional = qxpack_summary(corpora, "crypt-aes"), qxpack_summary(corpora, "crypt-7z")
    if not aes or not traditional:
        return []
    r, rmin = aes["median"] / traditional["median"], aes["min"] / traditional["min"]
    return [f"| crypt-aes: at most 1.2x crypt-7z (traditional) | {r:.2f}x | {rmin:.2f}x | "
            f"{'yes' if r <= 1.2 else '**no**'} |"]


def key_cost(corpora):
    """What one AES entry costs beyond a plain one: the key derivation (PBKDF2,
    1000 rounds) and the cipher's set-up, from the many-files corpus."""
    aes, plain = qxpack_summary(corpora, "many-aes"), qxpack_summary(corpora, "many")
    if not aes or not plain:
        return []
    files = corpora["many-aes"]["files"]
    per_entry = (aes["median"] - plain["median"]) / files * 1000
    return ["### Cost of an AES entry", "",
            f"many-aes against many ({files} files): {aes['median']:.2f} s against {plain['median']:.2f} s,",
            f"{per_entry:.2f} ms more per entry, almost all of it the key derivation (PBKDF2-HMAC-SHA1,",
            "1000 rounds, for 66 bytes of key material at AES-256: four rounds of 1000 HMACs).", ""]


def wine_kinds(results):
    """The stub kinds timed under Wine: {"win32": entry, "win64": entry}. A
    results file of an older run holds one kind under "stub"."""
    kinds = results.get("wine")
    if kinds is None and results.get("stub"):
        old = results["stub"]
        kinds = {old.get("wine", {}).get("arch", "win32"): old}
    return kinds or {}


def package_label(r):
    return f"{r['files']} files, {r.get('folders', 0)} folders, {r['bytes'] / 1e6:.1f} MB"


def limit_text(limit, exclusive):
    return f"< {limit:.1f}" if exclusive else f"<= {limit:.1f}"


def wine_goal_rows(kind, s):
    """The goals of one stub kind under Wine as rows of the goals table:
    (goal, shape, ours, against, ratio or None, limit text, holds, ratio of
    the fastest runs or None). Judged on the medians; the fastest runs' ratio
    is beside it, since load from elsewhere only ever adds time, and Wine
    (its programs and wineserver taking turns) feels it most."""
    rows = []
    if s.get("skipped"):
        return [(f"stub {kind}", "every package", "skipped: " + s["skipped"], "", None, "", False, None)]
    for corpus, r in s.get("runs", {}).items():
        shape = f"{corpus} ({package_label(r)})"
        if r.get("failed"):
            rows.append((f"stub {kind}", shape, "failed: " + r["failed"][:120], "", None, "", False, None))
            continue
        sums = {t: summary(r[t]) for t in WINE_TOOLS if r.get(t)}
        for against, limit, exclusive in WINE_GOALS.get(corpus, []):
            if "stub" in sums and against not in sums and against.startswith("nsis") and s.get("nsis_skipped"):
                rows.append((f"stub {kind}", shape, f"{sums['stub']['median']:.3f} s",
                             f"{WINE_LABELS[against]} not timed: {s['nsis_skipped']}", None,
                             limit_text(limit, exclusive), None, None))
                continue
            if "stub" not in sums or against not in sums:
                continue
            ratio = sums["stub"]["median"] / sums[against]["median"]
            rows.append((f"stub {kind}", shape, f"{sums['stub']['median']:.3f} s",
                         f"{sums[against]['median']:.3f} s ({WINE_LABELS[against]})",
                         ratio, limit_text(limit, exclusive), ratio < limit if exclusive else ratio <= limit,
                         sums["stub"]["min"] / sums[against]["min"]))
    aes = s.get("aes")
    if aes:
        shape = f"{aes.get('files', '?')} small files, AES-256 against plain"
        if aes.get("failed") or not aes.get("aes") or not aes.get("plain"):
            rows.append((f"AES {kind}", shape, "failed: " + str(aes.get("failed"))[:120], "", None, "", False, None))
        else:
            cost = aes_cost(aes)
            rows.append((f"AES {kind}", shape, f"{cost['aes_ms']:.2f} ms per AES entry",
                         f"{cost['plain_ms']:.2f} ms per plain entry", cost["ratio"], limit_text(AES_GOAL, False),
                         cost["ratio"] <= AES_GOAL, cost["fastest_ratio"]))
    return rows


def aes_cost(aes):
    """Per-entry costs of the stub from the AES and plain packages' medians."""
    a, p, n = statistics.median(x["wall"] for x in aes["aes"]), statistics.median(x["wall"] for x in aes["plain"]), aes["files"]
    fastest = min(x["wall"] for x in aes["aes"]) / min(x["wall"] for x in aes["plain"])
    return {"aes_s": a, "plain_s": p, "aes_ms": a / n * 1000, "plain_ms": p / n * 1000,
            "extra_ms": (a - p) / n * 1000, "ratio": a / p, "fastest_ratio": fastest}


def goals_table(results):
    """Every goal in one table: the native ratios of bench/goals.py and the
    stub of each kind under Wine, with the run's scale, rounds and load."""
    native = results.get("native_goals") or {}
    kinds = wine_kinds(results)
    if not native and not kinds:
        return []
    lines = []
    if native:
        load = native.get("load", [])
        lines.append(f"- native (bench/goals.py): least of {native.get('rounds')} rounds; load average "
                     + " / ".join(f"{x:.2f}" for x in load) + f" (1, 5, 15 min) on {native.get('cores')} cores"
                     + (" (with --huge)" if native.get("huge") else ""))
    for kind, s in kinds.items():
        if s.get("load"):
            lines.append(f"- the {kind} stub under Wine: corpus scale {results.get('scale')}, medians of "
                         f"{s.get('rounds', '?')} rounds after a checked warm-up; load average (1 min) "
                         + " and ".join(f"{x:.1f}" for x in s["load"]) + " at its start and end")
    lines += ["- ratio: of the medians under Wine (judged on it), of the least runs natively; fastest-run",
              "  ratio: of each side's fastest run (load from elsewhere only ever adds time)",
              "", "| goal | shape | ours | against | ratio | fastest-run ratio | goal ratio | holds |",
              "|---|---|---|---|---:|---:|---|---|"]
    # The native rows' ratio is of the least runs already.
    rows = [tuple(r) + (r[4],) for r in native.get("rows", [])]
    for kind, s in kinds.items():
        rows += wine_goal_rows(kind, s)
    number = lambda x: "-" if x is None else f"{x:.2f}"
    for goal, shape, ours, against, ratio, limit, holds, fastest in rows:
        verdict = "not measured" if holds is None else "yes" if holds else "**no**"
        lines.append(f"| {goal} | {shape} | {ours} | {against} | {number(ratio)} | {number(fastest)} | "
                     f"{limit} | {verdict} |")
    return lines + [""]


def goals(args):
    """Prints (and writes to --markdown) the goals table of a results file,
    with the native rows of bench/goals.py --json folded in."""
    results = load(args.results)
    if args.native:
        results["native_goals"] = load(args.native)
    results.setdefault("machine", machine())
    save(args.results, results)
    lines = ["# Goals", "", f"Measured {results.get('measured_at', '?')} by `bench/run.sh --goals`.", ""]
    lines += goals_table(results)
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


def stub_section(results):
    kinds = wine_kinds(results)
    lines = ["## The stub under Wine, beside NSIS and qxpack.exe", ""]
    if not kinds:
        return lines + ["Not measured in this run.", ""], []
    lines += ["Every program of a stub kind in one private Wine prefix of that kind on one display, the",
              "tools taking turns within each round; medians of the timed rounds after a warm-up round",
              "that checks every output against the source tree (diff -r). The stub: the padded stub with",
              "the container header and the archive (offsets adjusted by `zip -A`), one fake tool in the",
              "fixed folder, timed from its start until the fake tool logs its start (TEMP emptied inside",
              "the timing). qxpack.exe: the Windows console qxpack of the same tree as the stub extracting",
              "the same package (same archive code, no dialog; its texts go to a file). NSIS: Debian's",
              "makensis building an installer of the same tree (`SetCompressor zlib`, `File /r`,",
              "`Page instfiles`, `AutoCloseWindow true`), run with `/S` (silent) and without (its progress",
              "page). NSIS installers are 32-bit programs: beside the 64-bit stub they run in the same",
              "64-bit prefix under the same loader (wine64) and wineserver, which hand them to Wine's",
              "32-bit side of that prefix. qxpack native: `qxpack extract` of the package on Linux.", ""]
    for kind, s in kinds.items():
        if s.get("skipped"):
            lines.append(f"- {kind}: skipped: {s['skipped']}.")
            continue
        load = " and ".join(f"{x:.1f}" for x in s.get("load", []))
        wine = s.get("wine", {})
        lines.append(f"- {kind}: the {wine.get('arch', kind)} build under the loader `{wine.get('loader', '?')}`; "
                     f"load average (1 min) at its start and end: {load}."
                     + (f" NSIS not timed: {s['nsis_skipped']}." if s.get("nsis_skipped") else ""))
    lines += ["",
              "| package | stub kind | " + " | ".join(WINE_LABELS[t] + " s" for t in WINE_TOOLS) +
              " | stub / qxpack.exe | stub / NSIS silent | goals |",
              "|---|---|" + "---:|" * (len(WINE_TOOLS) + 2) + "---|"]
    plot_rows = []
    spread = []
    for kind, s in kinds.items():
        for corpus, r in s.get("runs", {}).items():
            label = f"{corpus} ({package_label(r)})"
            if r.get("failed"):
                lines.append(f"| {label} | {kind} | failed: {r['failed'][:150].replace('|', '/')} |"
                             + " |" * (len(WINE_TOOLS) + 2))
                continue
            med = {t: summary(r[t])["median"] for t in WINE_TOOLS if r.get(t)}
            cells = [f"{med[t]:.3f}" if t in med else "-" for t in WINE_TOOLS]
            stub_s = med.get("stub")
            vs_exe = stub_s / med["qxpack.exe"] if stub_s and med.get("qxpack.exe") else None
            vs_nsis = stub_s / med["nsis-silent"] if stub_s and med.get("nsis-silent") else None
            verdicts = []
            for against, limit, exclusive in WINE_GOALS.get(corpus, []):
                ratio = {"qxpack.exe": vs_exe, "nsis-silent": vs_nsis}[against]
                if ratio is not None:
                    holds = ratio < limit if exclusive else ratio <= limit
                    verdicts.append(f"{limit_text(limit, exclusive)}x {WINE_LABELS[against]}: "
                                    f"{'yes' if holds else '**no**'}")
            row = f"| {label} | {kind} | " + " | ".join(cells)
            row += f" | {vs_exe:.2f}" if vs_exe is not None else " | -"
            row += f" | {vs_nsis:.2f}" if vs_nsis is not None else " | -"
            lines.append(row + " | " + "; ".join(verdicts) + " |")
            plot_rows.append([f"{corpus}-{kind}"] + [f"{med[t]:.4f}" if t in med else "NaN" for t in WINE_TOOLS])
            parts = [f"{WINE_LABELS[t]} {summary(r[t])['min']:.3f} to {summary(r[t])['max']:.3f}"
                     for t in WINE_TOOLS if r.get(t)]
            spread.append(f"- {corpus}, {kind}, fastest to slowest round (s): " + "; ".join(parts) + ".")
    lines += [""] + spread + [""]
    aes_rows = []
    for kind, s in kinds.items():
        aes = s.get("aes")
        if not aes:
            continue
        if aes.get("failed") or not aes.get("aes") or not aes.get("plain"):
            aes_rows.append(f"| {kind} | failed: {str(aes.get('failed'))[:150].replace('|', '/')} | | | | | | |")
            continue
        c = aes_cost(aes)
        aes_rows.append(f"| {kind} | {aes['files']} | {c['plain_s']:.3f} | {c['aes_s']:.3f} | {c['plain_ms']:.2f} | "
                        f"{c['extra_ms']:.2f} | {c['ratio']:.2f} | {'yes' if c['ratio'] <= AES_GOAL else '**no**'} |")
    if aes_rows:
        lines += ["### What an AES entry costs the stub", "",
                  "The same small files (1 to 7 KB, in nested folders) packed by 7z at the same level under",
                  "AES-256 and plain, each installed by the stub as above. The AES package asks for the",
                  "password: the end-to-end UI driver, started beside the stub, types it as soon as the",
                  "dialog shows (it looks every 20 ms), so the AES time includes one dialog. Per entry: the",
                  "package's median over the number of files; the ratio is the cost of an AES entry over",
                  f"that of a plain one (goal <= {AES_GOAL}).", "",
                  "| stub kind | files | plain s | AES s | plain ms per entry | AES - plain ms per entry | "
                  "AES / plain per entry | goal met |", "|---|---:|---:|---:|---:|---:|---:|---|"] + aes_rows + [""]
    for kind, s in kinds.items():
        resp = s.get("responsiveness")
        if resp:
            lines += [f"### Responsiveness of the progress dialog ({kind})", "",
                      "While the stub installs the big package, bench/responsiveness.cpp (another Wine",
                      "process) sends the dialog a WM_NULL every 5 ms with SendMessageTimeout and records how",
                      "long each waits for its answer, which comes only when the stub looks at its queue.",
                      "The stub as built looks at most every 10 ms (GetTickCount); the other rows are the",
                      "same stub built with another interval (0: after every buffer). Medians over the rounds.", "",
                      "| stub | install s | messages answered | median wait ms | 90 % within ms | 99 % within ms | longest ms |",
                      "|---|---:|---:|---:|---:|---:|---:|"]
            for label, v in resp:
                if not v["wall"]:
                    lines.append(f"| {label} | no complete round | | | | | |")
                    continue
                med = {k: statistics.median(v[k]) for k in ("wall", "waits", "median_ms", "p90_ms", "p99_ms")}
                lines.append(f"| {label} | {med['wall']:.3f} | {med['waits']:.0f} | {med['median_ms']:.2f} | "
                             f"{med['p90_ms']:.2f} | {med['p99_ms']:.2f} | {max(v['max_ms']):.1f} |")
            lines.append("")
        if s.get("probe"):
            lines += [f"Cost of the calls behind each buffer and entry under Wine, {kind} (bench/wine_probe.cpp,",
                      "in a window with a text line and a progress bar like the progress dialog's):", "",
                      "| call | microseconds each |", "|---|---:|"]
            lines += [f"| {name} | {us:.1f} |" for name, us in s["probe"]]
            lines.append("")
    return lines, plot_rows


def plot_wine(rows, png):
    """Seconds per package and program under Wine, on a log scale (the
    one-file package takes a tenth of a second, the others seconds)."""
    if not shutil.which("gnuplot") or not rows:
        return
    data = png + ".dat"
    with open(data, "w") as f:
        f.write("package " + " ".join('"' + WINE_LABELS[t] + '"' for t in WINE_TOOLS) + "\n")
        for row in rows:
            f.write(" ".join(row) + "\n")
    script = f"""
set terminal pngcairo size 1000,520 font ",10"
set output '{png}'
set title 'Under Wine: seconds from start to done (lower is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set ylabel 'seconds (log scale)'
set logscale y
set yrange [0.005:*]
set grid ytics
set key outside right top
set datafile missing 'NaN'
set xtics rotate by -30
plot for [i=2:{len(WINE_TOOLS) + 1}] '{data}' using i:xtic(1) title columnheader(i)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)


def plot(rows, png):
    if not shutil.which("gnuplot") or not rows:
        return
    data = png + ".dat"
    with open(data, "w") as f:
        f.write("corpus " + " ".join(TOOLS) + "\n")
        for row in rows:
            f.write(" ".join(row) + "\n")
    script = f"""
set terminal pngcairo size 900,500 font ",10"
set output '{png}'
set title 'Extraction speed (MB/s of output, higher is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set ylabel 'MB/s'
set yrange [0:*]
set grid ytics
set key top right
plot for [i=2:{len(TOOLS) + 1}] '{data}' using i:xtic(1) title columnheader(i)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save(path, results):
    with open(path + ".tmp", "w") as f:
        json.dump(results, f, indent=1)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("measure")
    p.add_argument("--data", required=True)
    p.add_argument("--qxpack", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--results", required=True)
    p = sub.add_parser("stub")
    p.add_argument("--data", required=True)
    p.add_argument("--qxpack", required=True)
    p.add_argument("--stub", required=True)
    p.add_argument("--fake-tool", required=True)
    p.add_argument("--base-prefix", default=os.path.join(REPO, "build", "wine", "bench-base"))
    p.add_argument("--prefix", default=os.path.join(REPO, "build", "wine", "bench"))
    p.add_argument("--qxpack-exe", help="the Windows qxpack, timed under Wine as well")
    p.add_argument("--probe", help="bench/wine_probe.cpp built for Windows")
    p.add_argument("--empty", help="an empty Windows program: the least a run under Wine costs")
    p.add_argument("--responsiveness", help="bench/responsiveness.cpp built for Windows")
    p.add_argument("--variant", action="append",
                   help="LABEL=EXE: a stub built otherwise, for the responsiveness runs")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--results", required=True)
    p.add_argument("--wine-loader", default="/usr/lib/wine/wine", help="the Wine loader of the stub's tree")
    p.add_argument("--wineserver", default="/usr/lib/wine/wineserver32", help="the wineserver of the stub's tree")
    p.add_argument("--wine-arch", default="win32", help="win32 or win64: the prefix architecture")
    p.add_argument("--scale", type=float, help="the corpora's scale, for the report")
    p.add_argument("--driver", help="the end-to-end UI driver: times the AES package against the plain one")
    p.add_argument("--tools", help="comma-separated: time only these programs (of " + ",".join(WINE_TOOLS) + ")")
    p.add_argument("--no-32bit", dest="runs_32bit", action="store_false",
                   help="this machine runs no 32-bit programs: leave out the 32-bit peers (NSIS)")
    p = sub.add_parser("profile")
    p.add_argument("--data", required=True)
    p.add_argument("--qxpack", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--scale", type=float, default=0.02)
    p.add_argument("--top", type=int, default=14)
    p.add_argument("--results", required=True)
    p = sub.add_parser("goals")
    p.add_argument("--results", required=True)
    p.add_argument("--native", help="the rows of bench/goals.py --json, folded into the results")
    p.add_argument("--markdown", help="also write the table here")
    p = sub.add_parser("report")
    p.add_argument("--results", required=True)
    p.add_argument("--markdown", required=True)
    p.add_argument("--plot", required=True)
    p.add_argument("--notes", help="a Markdown file of findings to add after the figures")
    args = parser.parse_args()
    {"measure": measure, "stub": stub, "profile": profile, "goals": goals, "report": report}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
