"""Installing a package without a password with the real stub: extraction
under the progress dialog, the extracted files, the tool's command line."""
import io
import os
import random
import shutil
import struct
import unittest
import zipfile
import zlib

from . import packages as P
from . import wine
from .base import E2ETest, ERROR_CAPTION, EXIT_FAILED, PASSWORD_CAPTION, PROGRESS_CAPTION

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

    def test_times_in_a_zone_east_of_utc(self):
        # Info-ZIP records local DOS times; in January Berlin is UTC+1, so the
        # stub must take the zone's bias off again for the files to match.
        tool = self.one_tool()
        winter = [P.SourceFile("winter.txt", b"january\r\n", mtime=1_579_082_400)]  # 2020-01-15 10:00 UTC
        pkg = P.package_infozip(os.path.join(self.work, "pkg.exe"), winter, self.work, tz="Europe/Berlin")
        self.start(pkg, tz="Europe/Berlin")
        self.finish()
        self.check_installed(tool, winter)

    def test_attributes_from_the_archive(self):
        # The low byte of the external attributes, whatever the host system.
        self.one_tool()
        cases = [("plain.txt", 0x00), ("ro.txt", 0x01), ("hidden.txt", 0x02), ("system.txt", 0x04),
                 ("archive.txt", 0x20), ("ro-hidden.txt", 0x03)]
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            for name, attr in cases:
                info = zipfile.ZipInfo(name, (2021, 6, 1, 12, 0, 0))
                info.create_system = 3  # "made on Unix": the low byte counts all the same
                info.external_attr = (0o100644 << 16) | attr
                z.writestr(info, name.encode())
        self.run_to_end(P.package_from_zip(os.path.join(self.work, "pkg.exe"), buf.getvalue()))
        folder = self.extraction_folder()
        for name, attr in cases:
            with self.subTest(name):
                path = os.path.join(folder, name)
                self.assertEqual(not (os.stat(path).st_mode & 0o222), bool(attr & 0x01), "read-only")
                try:
                    dos = int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16)
                except OSError:
                    dos = 0
                self.assertEqual(bool(dos & 0x02), bool(attr & 0x02), "hidden")
                self.assertEqual(bool(dos & 0x04), bool(attr & 0x04), "system")

    def test_extraction_failures_show_one_box_and_start_nothing(self):
        self.one_tool()
        pkg = os.path.join(self.work, "pkg.exe")
        good = P.SourceFile("first.txt", b"written before the failure\r\n")
        stored = bytearray(P.zip_python([P.SourceFile("readme.txt", b"A" * 100)], zipfile.ZIP_STORED))
        data_at = stored.index(b"A" * 100)
        stored[data_at + 10] = ord("B")
        crc_text = "readme.txt: CRC32 was supposed to be %08x, was %08x" % (
            zlib.crc32(b"A" * 100), zlib.crc32(bytes(stored[data_at:data_at + 100])))
        deflated_data = b"formula " * 500
        deflated = bytearray(P.zip_python([P.SourceFile("deflated.txt", deflated_data)]))
        name_len, extra_len = struct.unpack_from("<HH", deflated, 26)
        deflated[30 + name_len + extra_len + 2] ^= 0xFF  # inside the entry's compressed data
        # Info-ZIP's -P encrypts the entries; the package does not ask for a password.
        encrypted = P.zip_infozip([good, P.SourceFile("locked.txt", b"secret")], self.folder("enc"),
                                  password="abcd")
        # (label, archive, offsets moved for the package, start of the text shown)
        cases = [
            ("bad CRC", bytes(stored), True, crc_text),
            ("damaged deflate data", bytes(deflated), True,
             "deflated.txt: CRC32 was supposed to be %08x, was " % zlib.crc32(deflated_data)),
            ("encrypted, no password flag", encrypted, True,
             "Attempt to extract an object without decryption engine"),
            # (Python's zipfile compresses every entry with the method given.)
            ("method 12", P.zip_python([good, P.SourceFile("b.txt", b"bz" * 50)], zipfile.ZIP_BZIP2), True,
             "Attempt to decompress without a decompressor: first.txt is compressed with method 12 (bzip2)"),
            ("method 14", P.zip_python([good], zipfile.ZIP_LZMA), True,
             "Attempt to decompress without a decompressor: first.txt is compressed with method 14 (LZMA)"),
            ("offsets counted from the archive", P.zip_python([good]), False,
             f"Bad record in central directory of ZIP file {wine.winpath(pkg)}"[:128]),
        ]
        for label, archive, relocated, text in cases:
            with self.subTest(label):
                self.fresh_round()
                if relocated:
                    P.package_from_zip(pkg, archive)
                else:
                    P.package(pkg, archive)
                self.start(pkg)
                shown = self.drive(["waitbox", "Extraction Error"], ["text", "0xFFFF"], ["buttons"],
                                   ["click", "1"], ["gone", "Extraction Error"],
                                   ["absent", "Extraction Error", 800])
                self.assertTrue(shown[1].startswith(text), (shown[1], text))
                self.assertLessEqual(len(shown[1]), 128)
                self.assertEqual(shown[2], "OK")
                self.finish(code=EXIT_FAILED)
                self.assertEqual(self.tool_starts(settle=0.3), [])
                self.assert_nothing_on_disk()

    def test_entries_before_a_failure_are_written_then_removed(self):
        self.one_tool()
        good = P.SourceFile("first.txt", b"written before the failure\r\n")
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            z.writestr(zipfile.ZipInfo(good.name, (2020, 1, 1, 0, 0, 0)), good.data, zipfile.ZIP_STORED)
            z.writestr(zipfile.ZipInfo("b.txt", (2020, 1, 1, 0, 0, 0)), b"bz" * 50, zipfile.ZIP_BZIP2)
        pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"), buf.getvalue())
        self.start(pkg)
        self.drive(["waitbox", "Extraction Error"])
        with open(os.path.join(self.extraction_folder(), "first.txt"), "rb") as f:
            self.assertEqual(f.read(), good.data)
        self.expect_box("Extraction Error",
                        "Attempt to decompress without a decompressor: b.txt is compressed with method 12 (bzip2)")
        self.finish(code=EXIT_FAILED)
        # No tool reads the folder: it goes, with what the run wrote.
        self.assert_nothing_on_disk()
        self.assertEqual(self.tool_starts(settle=0.3), [])

    def test_deflate64_package_installs(self):
        # 7z's Deflate64: a file past the 64 KiB window whose matches reach
        # beyond 32 KiB and run past 258 bytes, a small one and an empty one.
        tool = self.one_tool()
        block = random.Random(64).randbytes(50000)
        files = [P.SourceFile("long.bin", block + block + b"A" * 100000 + block[:40000], mtime=1_500_000_000),
                 P.SourceFile("sub/small.txt", b"formula\r\n" * 30, mtime=1_500_000_002),
                 P.SourceFile("empty.txt", b"", mtime=1_500_000_004)]
        archive = P.zip_7z_plain(files, self.work, method="Deflate64")
        methods = {i.compress_type for i in zipfile.ZipFile(io.BytesIO(archive)).infolist() if i.file_size}
        self.assertEqual(methods, {9}, "7z wrote Deflate64")
        self.run_to_end(P.package_from_zip(os.path.join(self.work, "pkg.exe"), archive))
        self.check_installed(tool, files)

    def test_empty_archive_starts_the_tool_on_an_empty_folder(self):
        tool = self.one_tool()
        pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"), P.zip_python([]))
        self.run_to_end(pkg)
        folder = self.check_installed(tool, [])
        self.assertEqual(os.listdir(folder), [])

    def test_names_leaving_the_folder_are_not_written(self):
        self.one_tool()
        good = P.SourceFile("good.txt", b"stays inside\r\n")
        bad_names = ["../up.txt", "..\\upback.txt", "sub/../../up2.txt", "/rooted.txt", "\\rootedback.txt",
                     "C:/drive.txt", "Z:\\zdrive.txt"]
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            for name in bad_names[:3]:
                z.writestr(zipfile.ZipInfo(name), b"escaped")
            z.writestr(zipfile.ZipInfo(good.name, (2020, 1, 1, 0, 0, 0)), good.data)
            for name in bad_names[3:]:
                z.writestr(zipfile.ZipInfo(name), b"escaped")
        pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"), buf.getvalue())
        self.start(pkg)
        # How a refused name is reported is the extractor's own choice: dismiss
        # whatever boxes come until the run ends. Names are judged before
        # anything is written: the folder is empty while the first box is up;
        # the run then removes it.
        boxes = 0
        for _ in range(len(bad_names) + 1):
            if not self.program.running():
                break
            try:
                self.drive(["waitbox", "Extraction Error", 3000])
            except wine.DriverError:
                break
            if boxes == 0:
                self.assertEqual(os.listdir(self.extraction_folder()), [])
            boxes += 1
            self.drive(["waitbox", "Extraction Error"], ["click", "1"], ["gone", "Extraction Error"])
        self.finish(code=EXIT_FAILED if boxes else 0)
        self.assertGreater(boxes, 0)
        self.assert_nothing_on_disk()
        # Where each name would land if it were taken as it stands.
        drive_c = wine.drive_c()
        for landing in (os.path.join(self.temp, "up.txt"), os.path.join(self.temp, "upback.txt"),
                        os.path.join(self.temp, "up2.txt"), "/rooted.txt", "/rootedback.txt",
                        os.path.join(drive_c, "drive.txt"), "/zdrive.txt"):
            self.assertFalse(os.path.exists(landing), landing)

    @unittest.skipUnless(os.environ.get("QX_QXPACK"), "QX_QXPACK not set")
    def test_qxpack_package_is_installed(self):
        tool = self.one_tool()
        files = [P.SourceFile("pack/a.qlx", b"made by the packer\r\n" * 20, mtime=1_580_000_000),
                 P.SourceFile("pack/b.qlx", bytes(range(256)) * 8, mtime=1_580_000_010)]
        pkg = P.package_qxpack(os.path.join(self.work, "pkg.exe"), files, self.work)
        self.run_to_end(pkg)
        self.check_installed(tool, files)

    @unittest.skipUnless(os.environ.get("QX_QXPACK"), "QX_QXPACK not set")
    def test_qxpack_protected_package_is_installed(self):
        tool = self.one_tool()
        files = [P.SourceFile("pack/a.qlx", b"protected by the packer\r\n" * 20, mtime=1_580_000_000)]
        pkg = P.package_qxpack(os.path.join(self.work, "pkg.exe"), files, self.work, password="packer-pw")
        self.start(pkg)
        self.drive(["wait", "Self-Extractor Password"], ["settext", "1003", "packer-pw"], ["click", "1"],
                   ["gone", "Self-Extractor Password"])
        self.finish()
        self.check_installed(tool, files)

    def test_progress_shows_the_events_and_reaches_100(self):
        tool = self.one_tool()
        # The dialog draws at most ten times a second, so a short entry may
        # pass unseen. The entries are stored encrypted: decryption goes a
        # byte at a time, so the first one takes over half a second on any
        # machine and its name is drawn while it is decoded.
        files = [P.SourceFile("big0.bin", random.Random(3).randbytes(64 << 20))] + big_files()[1:]
        pkg = P.package_from_zip(os.path.join(self.work, "big.exe"),
                                 P.zip_7z(files, self.work, "watch-pw", level=0), flags=P.PASSWORD)
        self.start(pkg)
        values = self.drive(["wait", PASSWORD_CAPTION, 20000], ["settext", "1003", "watch-pw"], ["click", "1"],
                            ["wait", PROGRESS_CAPTION, 20000], ["centred"],
                            ["watch", "1001", "1000", 120000])
        self.finish()
        self.assertEqual(values[4], "yes")
        texts = [l[2:] for l in values[5].splitlines() if l.startswith("t ")]
        positions = [int(l[2:]) for l in values[5].splitlines() if l.startswith("p ")]
        self.assertIn(f"Extracting {files[0].name}", texts)
        # What is drawn is what the run reports, in its order, some states
        # passed over; event texts are cut to the monitor's 83 characters
        # (this path is longer). The names come from the package's listing.
        reported = (["Reading directory"] + [f"Directory entry: {f.name}" for f in files] +
                    ["Done", f"Opening {wine.winpath(pkg)}"[:83]] +
                    [t for f in files for t in (f"Extracting {f.name}", "Done")] +
                    [f"Closing {wine.winpath(pkg)}"[:83]])
        rest = iter(reported)
        drawn = texts[1:] if texts[:1] == [""] else texts  # the line is empty until the first text
        self.assertTrue(all(t in rest for t in drawn), (texts, reported))
        self.assertEqual(texts[-1], reported[-1])
        self.assertEqual(positions, sorted(positions), "the bar only rises")
        self.assertEqual(positions[-1], 100)
        self.assertTrue(any(0 < p < 100 for p in positions), positions)
        self.check_installed(tool, files)  # every entry, whether its name was seen or not
