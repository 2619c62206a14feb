"""Installing a package without a password with the real stub: extraction
under the progress dialog, the extracted files, the tool's command line."""
import os
import random
import shutil
import zipfile
import zlib

from . import packages as P
from . import wine
from .base import E2ETest, ERROR_CAPTION, PASSWORD_CAPTION, PROGRESS_CAPTION

FILES = [
    P.SourceFile("readme.txt", b"Formula package\r\n" * 40, mtime=1_500_000_000),
    P.SourceFile("formulas/trend.qlx", bytes(range(256)) * 64, mtime=1_400_000_002),
    P.SourceFile("formulas/deep/locked.qlx", b"read-only formula\r\n", mtime=1_300_000_004, readonly=True),
    P.SourceFile("empty.txt", b"", mtime=1_200_000_006),
]


def big_files(count=4, size=6 << 20):
    rng = random.Random(7)
    return [P.SourceFile(f"big{i}.bin", rng.randbytes(size)) for i in range(count)]


class InstallTests(E2ETest):

    def check_installed(self, tool, files, cwd=None):
        folder = self.extraction_folder()
        self.assert_tree_equals(folder, files)
        starts = self.tool_starts()
        self.assertEqual(starts, [(f'"{tool}" /Blitz /Import {wine.winpath(folder)}\\',
                                   cwd or wine.winpath(self.cwd))])
        return folder

    def test_infozip_package_is_extracted_and_imported(self):
        tool = self.one_tool()
        pkg = P.package_infozip(os.path.join(self.work, "pkg.exe"), FILES, self.work)
        self.run_to_end(pkg)
        self.check_installed(tool, FILES)

    def test_python_zipfile_package_and_temp_with_spaces(self):
        folder = self.tool("7.0")
        tool = folder + "\\Quillex.exe"
        self.temp = self.folder("temp with spaces")
        self.world(common=[("7.0", folder)], temp=wine.winpath(self.temp))
        pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"), P.zip_python(FILES))
        self.run_to_end(pkg)
        self.check_installed(tool, FILES)

    def test_bad_crc_shows_one_box_and_starts_nothing(self):
        self.one_tool()
        archive = bytearray(P.zip_python([P.SourceFile("readme.txt", b"A" * 100)], zipfile.ZIP_STORED))
        data_at = archive.index(b"A" * 100)
        archive[data_at + 10] = ord("B")
        expected = zlib.crc32(b"A" * 100)
        got = zlib.crc32(bytes(archive[data_at:data_at + 100]))
        pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"), bytes(archive))
        self.start(pkg)
        self.expect_box("Extraction Error",
                        "readme.txt: CRC32 was supposed to be %08x, was %08x" % (expected, got),
                        [["absent", "Extraction Error", 1000]])
        self.finish()
        self.assertEqual(self.tool_starts(settle=0.3), [])

    def test_progress_shows_the_events_and_reaches_100(self):
        self.one_tool()
        files = big_files()
        pkg = P.package_from_zip(os.path.join(self.work, "big.exe"), P.zip_python(files, zipfile.ZIP_STORED))
        self.start(pkg)
        values = self.drive(["wait", PROGRESS_CAPTION, 20000], ["centred"],
                            ["watch", "1001", "1000", 120000])
        self.finish()
        self.assertEqual(values[1], "yes")
        texts = [l[2:] for l in values[2].splitlines() if l.startswith("t ")]
        positions = [int(l[2:]) for l in values[2].splitlines() if l.startswith("p ")]
        for f in files:
            self.assertIn(f"Extracting {f.name}", texts)
        # Event texts are cut to the monitor's 83 characters; this path is longer.
        self.assertEqual(texts[-1], f"Closing {wine.winpath(pkg)}"[:83])
        self.assertEqual(positions, sorted(positions), "the bar only rises")
        self.assertEqual(positions[-1], 100)
        self.assertTrue(any(0 < p < 100 for p in positions), positions)
        self.assertEqual(len(self.tool_starts()), 1)

    def test_close_requests_do_not_stop_the_extraction(self):
        tool = self.one_tool()
        files = big_files()
        pkg = P.package_from_zip(os.path.join(self.work, "big.exe"), P.zip_python(files, zipfile.ZIP_STORED))
        self.start(pkg)
        self.drive(["wait", PROGRESS_CAPTION, 20000], ["waittext", "1001", "Extracting big0.bin"],
                   ["close"], ["command", "2"], ["key", "self", "0x1B"])
        self.finish(120)
        self.check_installed(tool, files)

    def test_tool_that_cannot_be_started_is_not_reported(self):
        # The tool is valid when located, and replaced by junk while the
        # password is asked, before the launch.
        tool = self.one_tool()
        pkg = P.package_infozip(os.path.join(self.work, "pkg.exe"), FILES[:1], self.work, password="secret")
        self.start(pkg)
        self.drive(["wait", PASSWORD_CAPTION])
        exe = os.path.join(self.work, "tools", "7.0", "Quillex.exe")
        with open(exe, "wb") as f:
            f.write(b"not a program")
        self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", "secret"], ["click", "1"],
                   ["gone", PASSWORD_CAPTION], ["absent", ERROR_CAPTION, 1500])
        self.finish()
        self.assert_tree_equals(self.extraction_folder(), FILES[:1])
        self.assertEqual(self.tool_starts(settle=0), [])
