#!/usr/bin/env python3
"""The stub depends on its sources and tools alone: a fresh tree configured
elsewhere, built at another time in another time zone, links a padded stub
identical byte for byte to this tree's. Only the stub is built there, with
the tests off (which also shows that such a tree configures and builds).

Run by ctest: check_stub_rebuild.py --cmake CMAKE --source DIR --stub STUB
--generator GEN -- [configure options...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("configure", nargs="*")
    args = parser.parse_args()
    env = dict(os.environ, TZ="Asia/Tokyo")
    env.pop("SOURCE_DATE_EPOCH", None)
    work = tempfile.mkdtemp(prefix="qx-stub-rebuild-")
    try:
        tree = os.path.join(work, "another tree")
        for step in ([args.cmake, "-S", args.source, "-B", tree, "-G", args.generator, "-DBUILD_TESTING=OFF",
                      *args.configure],
                     [args.cmake, "--build", tree, "--target", "QXSetup", "-j4"]):
            result = subprocess.run(step, capture_output=True, text=True, env=env)
            if result.returncode != 0:
                print(result.stdout + result.stderr)
                return 1
        with open(args.stub, "rb") as f:
            ours = f.read()
        with open(os.path.join(tree, "QXSetup.exe"), "rb") as f:
            theirs = f.read()
        if ours != theirs:
            differing = [i for i in range(min(len(ours), len(theirs))) if ours[i] != theirs[i]]
            print(f"the stubs differ: sizes {len(ours)} and {len(theirs)}, {len(differing)} bytes at {differing[:16]}")
            return 1
        print(f"the rebuilt stub is identical ({len(ours)} bytes)")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
