#!/usr/bin/env python3
"""The release bundles work straight after unpacking: for each CPack
generator given, make the bundle, unpack it into an empty folder, and with
the qxpack inside (no --stub, no QXPACK_STUB) package a small tree once with
each stub kind (the 32-bit default and --stub-kind 64), test the package,
check that `test` names its kind and that it carries the bundle's own stub of
that kind.

Run by ctest: check_bundle.py --cpack CPACK --config CPackConfig.cmake
--generators GEN... [--wine WINE-RUN] [--stub STUB]... Exits 77 (skipped) when
a STUB, a stub the install rules take from another tree, is not there.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

STUB_SIZE = 131072
STUBS = {"32": "QXSetup.exe", "64": "QXSetup64.exe"}  # each kind's name in a bundle


def unpack(bundle, dest):
    if bundle.endswith(".tar.gz"):
        with tarfile.open(bundle) as t:
            t.extractall(dest)
    elif bundle.endswith(".zip"):
        with zipfile.ZipFile(bundle) as z:
            z.extractall(dest)
    elif bundle.endswith(".deb"):
        subprocess.run(["dpkg-deb", "-x", bundle, dest], check=True)
    else:
        raise AssertionError(f"unknown bundle {bundle}")


def find_one(top, name):
    found = [os.path.join(d, f) for d, _, files in os.walk(top) for f in files if f == name]
    assert len(found) == 1, f"{name} in the bundle: {found}"
    return found[0]


def check(generator, args, work):
    out = os.path.join(work, generator)
    result = subprocess.run([args.cpack, "-G", generator, "--config", args.config, "-B", out],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    bundles = [p for p in glob.glob(os.path.join(out, "qxpack*")) if os.path.isfile(p)]
    assert len(bundles) == 1, f"{generator} made {bundles}"
    root = os.path.join(work, generator + "-unpacked")
    os.makedirs(root)
    unpack(bundles[0], root)
    tool = find_one(root, "qxpack.exe" if args.wine else "qxpack")
    stubs = {kind: find_one(root, name) for kind, name in STUBS.items()}
    for stub in stubs.values():
        assert os.path.getsize(stub) == STUB_SIZE, "the bundled stub is the padded one"
    assert find_one(root, "publishing.md")
    if not args.wine:
        assert os.access(tool, os.X_OK), "qxpack is executable"
        # Installed layout: bin/qxpack beside share/qxpack/QXSetup.exe and QXSetup64.exe.
        for stub in stubs.values():
            assert os.path.dirname(stub) == os.path.join(os.path.dirname(os.path.dirname(tool)), "share", "qxpack")
    tree = os.path.join(work, "tree", "formulas")
    os.makedirs(tree, exist_ok=True)
    with open(os.path.join(tree, "one.txt"), "wb") as f:
        f.write(b"a formula\r\n" * 100)
    env = {k: v for k, v in os.environ.items() if k not in ("QXPACK_STUB", "QXPACK_STUB64")}
    run = (lambda cmd: subprocess.run(args.wine + cmd, capture_output=True, text=True, env=env, cwd=work))
    for kind, stub in stubs.items():
        package = os.path.join(work, f"{generator}-{kind}.exe")
        made = run([tool, "create", "-o", package, "--quiet", tree] + ([] if kind == "32" else ["--stub-kind", kind]))
        assert made.returncode == 0, made.stdout + made.stderr
        tested = run([tool, "test", package])
        assert tested.returncode == 0 and "No errors" in tested.stdout, tested.stdout + tested.stderr
        assert f": stub: {kind}-bit (PE32" in tested.stdout, f"test names the {kind}-bit stub: {tested.stdout}"
        with open(package, "rb") as p, open(stub, "rb") as s:
            assert p.read(STUB_SIZE) == s.read(), f"the package carries the bundle's {kind}-bit stub"
    print(f"{generator}: {os.path.basename(bundles[0])} makes working packages with both stubs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--generators", nargs="+", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--stub", action="append", default=[],
                        help="a stub the install rules take from another tree")
    args = parser.parse_args()
    args.wine = [args.wine] if args.wine else []
    for stub in args.stub:
        if not os.path.exists(stub):
            print(f"no stub {stub} to bundle: build the Windows tree it comes from first")
            return 77
    work = tempfile.mkdtemp(prefix="qx-bundle-")
    try:
        for generator in args.generators:
            if generator == "DEB" and not shutil.which("dpkg-deb"):
                print("DEB: dpkg-deb missing, not checked")
                continue
            try:
                check(generator, args, work)
            except AssertionError as error:
                print(f"FAILED {generator}: {error}")
                return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
