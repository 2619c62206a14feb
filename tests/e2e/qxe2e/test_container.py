"""The container header of the real stub: which packages it refuses and with
which box, which it accepts, and that the tool is located before the
container is read."""
import os
import shutil

from . import packages as P
from . import wine
from .base import E2ETest, ERROR_CAPTION, EXIT_FAILED, SELECT_CAPTION

NO_ZIP = "Self-Extractor doesn't have a zip file attached."
BAD_SIGNATURE = "Invalid Self-Extractor Signature."
BAD_LENGTH = "Invalid Length (possibly corrupt) SFX File."

FILES = [P.SourceFile("readme.txt", b"container test\r\n")]


class ContainerTests(E2ETest):

    def good_archive(self):
        return P.zip_python(FILES)

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_refused_packages_show_their_box(self):
        stub = P.stub_bytes()
        archive = P.relocate(self.good_archive(), P.STUB_SIZE + P.HEADER_SIZE)
        n = len(archive)
        cases = [
            ("bare stub", stub, NO_ZIP),
            ("one byte", stub + b"V", BAD_SIGNATURE),
            ("four bytes", stub + b"VLSF", BAD_SIGNATURE),
            ("lower-case signature", stub + P.header(0, n, b"vlsfx") + archive, BAD_SIGNATURE),
            ("length one too small", stub + P.header(0, n - 1) + archive, BAD_LENGTH),
            ("length one too large", stub + P.header(0, n + 1) + archive, BAD_LENGTH),
            ("length too large, multi-volume", stub + P.header(1, n - 1) + archive, BAD_LENGTH),
        ]
        self.one_tool()
        for label, data, text in cases:
            with self.subTest(label):
                pkg = self.write("pkg.exe", data)
                self.start(pkg)
                self.expect_box(ERROR_CAPTION, text)
                self.finish(code=EXIT_FAILED)
                self.assertEqual(self.tool_starts(settle=0), [])
                self.assert_nothing_on_disk()
                # Nothing is deleted, whatever the flag byte holds.
                self.assertTrue(os.path.exists(pkg), "the refused package stays")

    def test_length_zero_is_accepted_and_fails_in_extraction(self):
        self.one_tool()
        self.start(self.write("pkg.exe", P.stub_bytes() + P.header(0, 0)))
        # Accepted by the container check: the progress dialog runs, and the
        # extraction reports the missing archive in its own box.
        pkg = os.path.join(self.work, "pkg.exe")
        self.expect_box("Extraction Error",
                        f"Can't locate end of central directory in ZIP file {wine.winpath(pkg)}"[:128])
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0), [])
        self.assert_nothing_on_disk()  # the folder made for the extraction goes again

    def test_ignored_flag_bits_and_renamed_package_in_other_folder(self):
        tool = self.one_tool()
        elsewhere = self.folder("some other folder")
        path = os.path.join(elsewhere, "renamed setup.exe")
        P.package_from_zip(path, self.good_archive(), flags=0xFC)
        self.run_to_end(path)
        starts = self.tool_starts()
        self.assertEqual(len(starts), 1)
        self.assertTrue(starts[0][0].startswith(f'"{tool}" /Blitz /Import '), starts[0][0])

    def test_tool_is_located_before_the_container_is_read(self):
        a, b = self.tool("7.0"), self.tool("10.0")
        self.world(common=[("7.0", a), ("10.0", b)])
        self.start(self.write("pkg.exe", P.stub_bytes()))
        self.no_window(ERROR_CAPTION, 800)
        self.drive(["wait", SELECT_CAPTION], ["click", "1"], ["gone", SELECT_CAPTION])
        self.expect_box(ERROR_CAPTION, NO_ZIP)
        self.finish(code=EXIT_FAILED)
