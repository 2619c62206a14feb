#!/usr/bin/env python3
"""wine_aes: the stub under Wine against qxpack.exe on protected packages of
the benchmark's trees (AES-256 and the traditional cipher, by 7z at the same
level), timed from the stub's start until the fake tool logs its start, the
password typed by the end-to-end driver at once. Runs inside the end-to-end
environment of the win32 tree (its prefix started), with the benchmark data
folder made by bench/run.sh:

  ctest --test-dir build/win32 -R e2e.prefix-start
  env <the environment of e2e.password: ctest -N -V -R e2e.password> \\
      BENCH_DATA=build/bench/data-1 ROUNDS=3 [ARCHIVES="crypt-aes.zip ..."] \\
      python3 bench/wine_aes.py

Prints one line per package and program: the median of ROUNDS runs."""
import os
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from qxe2e import packages as P  # noqa: E402
from qxe2e import wine  # noqa: E402
from qxe2e.base import E2ETest, PASSWORD_CAPTION  # noqa: E402

PASSWORD = "bench-secret-7"
ARCHIVES = os.environ.get("ARCHIVES", "crypt-aes.zip crypt-7z.zip many-aes.zip many-7z.zip").split()


class WineAes(E2ETest):
    def test_time_protected_packages(self):
        data = os.environ["BENCH_DATA"]
        rounds = int(os.environ.get("ROUNDS", "3"))
        qxpack_exe = os.path.join(os.path.dirname(wine.env("QX_STUB")), "qxpack.exe")
        password_file = os.path.join(self.work, "pw.txt")
        with open(password_file, "w") as f:
            f.write(PASSWORD)
        tool = self.one_tool()
        for archive in ARCHIVES:
            path = os.path.join(data, archive)
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                package = P.package_from_zip(os.path.join(self.work, "pkg.exe"), f.read(), flags=P.PASSWORD)
            stub, console = [], []
            for _ in range(rounds):
                self.fresh_round()
                started = time.monotonic()
                self.start(package)
                self.drive(["wait", PASSWORD_CAPTION, 60000], ["settext", "1003", PASSWORD], ["click", "1"])
                self.assertEqual(len(self.tool_starts(settle=600)), 1)
                stub.append(time.monotonic() - started)
                self.finish(600)
                out = os.path.join(self.work, "out")
                subprocess.run(["rm", "-rf", out], check=True)
                os.makedirs(out)
                started = time.monotonic()
                subprocess.run([os.path.join(os.path.dirname(__file__), "..", "tests", "harness", "wine-run"),
                                qxpack_exe, "extract", wine.winpath(package), wine.winpath(out), "--password-file",
                                wine.winpath(password_file)], check=True, stdout=subprocess.DEVNULL,
                               env=wine.wine_env())
                console.append(time.monotonic() - started)
            print(f"{archive}: stub {statistics.median(stub):.2f} s, qxpack.exe {statistics.median(console):.2f} s "
                  f"(tool {tool})", file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main()
