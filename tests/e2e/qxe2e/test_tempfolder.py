"""The temporary extraction folder the real stub makes in TEMP."""
import os
import re

from . import packages as P
from . import wine
from .base import E2ETest, ERROR_CAPTION, EXIT_FAILED

NO_TEMP = "Unable to create temporary folder for extraction."


class TempFolderTests(E2ETest):

    def setUp(self):
        super().setUp()
        self.pkg = P.package_from_zip(os.path.join(self.work, "pkg.exe"),
                                      P.zip_python([P.SourceFile("t.txt", b"temp\n")]))

    def test_each_run_gets_a_fresh_folder_and_no_reserved_file(self):
        self.one_tool()
        folders = []
        for _ in range(2):
            self.run_to_end(self.pkg)
        entries = self.temp_entries()
        # Only folders stay: the file that reserved each name is gone.
        self.assertEqual(len(entries), 2, entries)
        for e in entries:
            self.assertRegex(e, re.compile(r"^~QX[0-9A-F]{1,4}\.TMP$", re.I))
            self.assertTrue(os.path.isdir(os.path.join(self.temp, e)))
            folders.append(wine.winpath(os.path.join(self.temp, e)) + "\\")
        imported = sorted(cmd.split(" /Import ", 1)[1] for cmd, _ in self.tool_starts(count=2))
        self.assertEqual(imported, sorted(folders))

    def test_two_runs_at_once_get_two_folders(self):
        self.one_tool()
        first = self.start(self.pkg)
        second = self.start(self.pkg)
        self.assertEqual((first.wait(30), second.wait(30)), (0, 0))
        folders = self.temp_entries()
        self.assertEqual(len(folders), 2, folders)
        self.assertEqual(sorted(c.split(" /Import ", 1)[1] for c, _ in self.tool_starts(count=2)),
                         sorted(wine.winpath(os.path.join(self.temp, f)) + "\\" for f in folders))

    def test_unusable_temp_is_reported(self):
        tool = self.tool("7.0")
        missing = wine.winpath(os.path.join(self.work, "missing"))
        too_long = "C:\\" + "\\".join(["x" * 60] * 5)  # 307 characters
        for label, temp in (("missing folder", missing), ("longer than the buffer", too_long)):
            with self.subTest(label):
                self.world(common=[("7.0", tool)], temp=temp)
                self.start(self.pkg)
                self.expect_box(ERROR_CAPTION, NO_TEMP)
                self.finish(code=EXIT_FAILED)
                self.assertFalse(os.path.exists(os.path.join(self.work, "missing")))
                self.assertEqual(self.tool_starts(settle=0), [])
