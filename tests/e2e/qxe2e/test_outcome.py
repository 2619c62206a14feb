"""How a run ends, as a script or a deployment system sees it: the exit code
(0 the tool was started, 1 the user cancelled, 2 the run failed and a box said
why), the box, and what stays on disk: the extracted files only for a tool
that was started, or that could not start and leaves them for a manual import.
Folders that cannot go at once (a file held by another program, a folder the
tool imports from) are listed under HKCU\\Software\\Velmo and go at a later
run."""
import os
import random
import subprocess
import time
import zipfile

from . import packages as P
from . import wine
from .base import (E2ETest, ERROR_CAPTION, EXIT_CANCELLED, EXIT_FAILED, EXIT_STARTED,
                   PASSWORD_CAPTION, PROGRESS_CAPTION, VELMO)

FILES = [
    P.SourceFile("formulas/trend.qlx", b"trend formula\r\n" * 50, mtime=1_600_000_000),
    P.SourceFile("readme.txt", b"read me\r\n", mtime=1_600_000_100),
]
RIGHT = "open-sesame"
BAD_LENGTH = "Invalid Length (possibly corrupt) SFX File."
WM_SYSCOMMAND, SC_CLOSE = "0x112", "0xF060"
PENDING = "Pending Folders"
DAY = 24 * 3600


def damaged_package(path):
    """a.txt whole, b.txt with a byte changed: the run ends in the
    "Extraction Error" box with a.txt written."""
    good, bad = b"whole file\r\n" * 20, b"damaged file\r\n" * 20
    archive = bytearray(P.zip_python([P.SourceFile("a.txt", good), P.SourceFile("b.txt", bad)],
                                     zipfile.ZIP_STORED))
    at = archive.index(bad)
    archive[at] ^= 0x20
    return P.package_from_zip(path, bytes(archive))


def pending_value(lines):
    """A .reg line that sets the list to `lines` (REG_MULTI_SZ)."""
    data = "".join(l + "\0" for l in lines) + "\0"
    return f'"{PENDING}"=hex(7):' + ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))


class Holder:
    """hold_file.exe holding `path` without delete sharing for `ms`."""

    def __init__(self, path, ms):
        exe = os.path.join(wine.env("QX_TOOLS_DIR"), "hold_file.exe")
        self.proc = subprocess.Popen([wine.loader(), exe, wine.winpath(path), str(ms)], env=wine.wine_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode("latin-1").strip()
        assert line == "held", line

    def wait(self):
        return self.proc.wait(timeout=30)


def big_files():
    """Incompressible, to be stored encrypted: decryption goes a byte at a
    time, so the first entry takes over half a second on any machine, its name
    is drawn (the dialog draws at most ten times a second) and the run is
    still under way when a close sent on seeing it arrives: the dialog is
    closed mid-way."""
    rng = random.Random(11)
    return [P.SourceFile("big0.bin", rng.randbytes(64 << 20)), P.SourceFile("big1.bin", rng.randbytes(16 << 20))]


class OutcomeTests(E2ETest):

    def package(self, password=None):
        return P.package_infozip(os.path.join(self.work, "pkg.exe"), FILES, self.work, password=password)

    def test_each_ending_has_its_exit_code(self):
        tool = self.one_tool()

        def truncated():
            pkg = self.package()
            with open(pkg, "r+b") as f:  # a download cut short
                f.truncate(os.path.getsize(pkg) - 100)
            self.start(pkg)
            self.expect_box(ERROR_CAPTION, BAD_LENGTH)

        def cancelled():
            self.start(self.package(RIGHT))
            self.drive(["wait", PASSWORD_CAPTION], ["click", "2"], ["gone", PASSWORD_CAPTION])

        def started():
            self.start(self.package())

        for label, run, code in (("truncated package", truncated, EXIT_FAILED),
                                 ("cancelled", cancelled, EXIT_CANCELLED),
                                 ("tool started", started, EXIT_STARTED)):
            with self.subTest(label):
                self.fresh_round()
                run()
                self.finish(code=code)
                if code == EXIT_STARTED:
                    folder = self.extraction_folder()
                    self.assert_tree_equals(folder, FILES)
                    self.assertEqual([c for c, _ in self.tool_starts()],
                                     [f'"{tool}" /Blitz /Import {wine.winpath(folder)}\\'])
                else:
                    self.assert_nothing_on_disk()
                    self.assertEqual(self.tool_starts(settle=0.3), [])

    def test_a_tool_that_cannot_start_is_reported_and_its_files_kept(self):
        tool = self.one_tool()
        self.start(self.package(RIGHT))
        self.drive(["wait", PASSWORD_CAPTION])
        # Found and checked before the run; by the launch it is no program any more.
        exe = os.path.join(self.work, "tools", "7.0", "Quillex.exe")
        with open(exe, "wb") as f:
            f.write(b"this is not a program\r\n" * 20)
        self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", RIGHT], ["click", "1"],
                   ["gone", PASSWORD_CAPTION])
        values = self.drive(["waitbox", ERROR_CAPTION, 20000], ["text", "0xFFFF"], ["buttons"])
        text, buttons = values[1], values[2]
        self.assertEqual(buttons, "OK")
        folder = self.extraction_folder()
        head, reason, tail = text.split("\n\n")
        self.assertEqual(head, f"Quillary could not be started:\n{tool}")
        self.assertRegex(reason, r"^\S.* \(system error \d+\)$")
        self.assertEqual(tail, f"The extracted files have been kept in {wine.winpath(folder)}\\ so that "
                               "you can import them yourself.")
        self.drive(["waitbox", ERROR_CAPTION], ["click", "1"], ["gone", ERROR_CAPTION])
        self.finish(code=EXIT_FAILED)
        self.assert_tree_equals(self.extraction_folder(), FILES)
        self.assertEqual(self.tool_starts(settle=0.3), [])

    def test_closing_the_progress_dialog_cancels_the_run(self):
        self.one_tool()
        # An encrypted entry cut off mid-way fails its check as a wrong key
        # could: the cancelled run asks no password again.
        pkg = P.package_from_zip(os.path.join(self.work, "big.exe"),
                                 P.zip_7z(big_files(), self.work, RIGHT, level=0), flags=P.PASSWORD)
        protected = P.package_infozip(os.path.join(self.work, "protected.exe"), big_files()[:1], self.work,
                                      password=RIGHT, store=True)
        enter = [["wait", PASSWORD_CAPTION, 20000], ["settext", "1003", RIGHT], ["click", "1"],
                 ["gone", PASSWORD_CAPTION]]
        for label, package, before, close in (
                ("close request", pkg, enter, ["close"]),
                ("Esc", pkg, enter, ["key", "self", "0x1B"]),
                ("close box or Alt+F4", pkg, enter, ["post", WM_SYSCOMMAND, SC_CLOSE, "0"]),
                ("another maker's package", protected, enter, ["close"])):
            with self.subTest(label):
                self.fresh_round()
                self.start(package)
                self.drive(*before, ["wait", PROGRESS_CAPTION, 20000],
                           ["waittext", "1001", "Extracting big0.bin"], close, ["gone", PROGRESS_CAPTION, 20000])
                self.finish(code=EXIT_CANCELLED)
                self.assert_nothing_on_disk()
                self.assertEqual(self.tool_starts(settle=0.3), [])

    def pending(self):
        """The listed lines, as the stub left them ([] when there is no list)."""
        out = os.path.join(self.work, "velmo.reg")
        subprocess.run([wine.loader(), "regedit", "/E", wine.winpath(out), VELMO], env=wine.wine_env(),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(out, encoding="utf-16") as f:
            text = f.read().replace("\\\n", "")
        for line in text.splitlines():
            if line.startswith(f'"{PENDING}"=hex(7):'):
                data = bytes(int(b, 16) for b in line.split(":", 1)[1].replace(" ", "").split(",") if b)
                return [l for l in data.decode("utf-16-le").split("\0") if l]
        return []

    def entry(self, line):
        kind, seconds, folder = line.split(" ", 2)
        return kind, int(seconds), folder

    def fail_holding_a_file(self, ms):
        """A run that fails with a.txt written; while its box is up another
        program starts holding a.txt for `ms`, then the box is dismissed.
        Returns the run's folder and the holder."""
        self.one_tool()
        self.start(damaged_package(os.path.join(self.work, "damaged.exe")))
        self.drive(["waitbox", "Extraction Error", 20000])
        folder = self.extraction_folder()
        holder = Holder(os.path.join(folder, "a.txt"), ms)
        self.drive(["waitbox", "Extraction Error"], ["click", "1"], ["gone", "Extraction Error"])
        return folder, holder

    def test_a_file_held_for_a_moment_is_waited_for(self):
        _, holder = self.fail_holding_a_file(1500)
        self.finish(code=EXIT_FAILED)
        holder.wait()
        self.assert_nothing_on_disk()
        self.assertEqual(self.pending(), [])

    def test_a_folder_held_for_good_goes_at_the_next_run(self):
        left, holder = self.fail_holding_a_file(6000)
        before = time.time()
        self.finish(code=EXIT_FAILED)
        self.assertEqual(os.listdir(left), ["a.txt"], "only the held file stays")
        [line] = self.pending()
        kind, seconds, folder = self.entry(line)
        self.assertEqual((kind, folder), ("L", wine.winpath(left) + "\\"))
        self.assertLess(abs(seconds - before), 120)
        holder.wait()

        # The next run of any package takes it away, and lists its own
        # folder, which the tool imports from.
        self.start(self.package())
        self.finish()
        self.assertFalse(os.path.exists(left))
        mine = self.extraction_folder()
        self.assert_tree_equals(mine, FILES)
        self.assertEqual([self.entry(l)[::2] for l in self.pending()], [("H", wine.winpath(mine) + "\\")])

    def test_handed_over_folders_go_after_a_day_and_strangers_stay(self):
        folder = self.tool("7.0")
        now = int(time.time())

        def made(*parts):
            path = os.path.join(*parts)
            os.makedirs(os.path.join(path, "sub"))
            with open(os.path.join(path, "sub", "file.txt"), "wb") as f:
                f.write(b"imported")
            return path

        old = made(self.temp, "~QX0A1.TMP")
        young = made(self.temp, "~QX0B2.TMP")
        outside = made(self.work, "outside", "~QX0C3.TMP")  # a run folder's name, not in TEMP
        stranger = made(self.temp, "Keep me")
        lines = [f"H {now - DAY - 600} {wine.winpath(old)}\\",
                 f"H {now - 3600} {wine.winpath(young)}\\",
                 f"L {now - 60} {wine.winpath(outside)}\\",
                 f"L {now - 60} {wine.winpath(stranger)}\\"]
        self.world(common=[("7.0", folder)], raw=[f"[{VELMO}]", pending_value(lines), ""])
        self.start(self.package())
        self.finish()
        self.assertFalse(os.path.exists(old))
        for kept in (young, outside, stranger):
            self.assertTrue(os.path.exists(os.path.join(kept, "sub", "file.txt")), kept)
        mine = [os.path.join(self.temp, e) for e in self.temp_entries() if e.startswith("~QX")
                and os.path.join(self.temp, e) != young]
        self.assertEqual(len(mine), 1, self.temp_entries())
        self.assertEqual([self.entry(l)[::2] for l in self.pending()],
                         [("H", wine.winpath(young) + "\\"), ("H", wine.winpath(mine[0]) + "\\")])
