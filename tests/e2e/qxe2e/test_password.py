"""Protected packages with the real stub: the password dialog, its length
check, a wrong password asked again with the warning line, and cancelling."""
import os

from . import packages as P
from . import wine
from .base import E2ETest, ERROR_CAPTION, EXIT_CANCELLED, PASSWORD_CAPTION, PROGRESS_CAPTION

LENGTH_CAPTION = "Password Length Error"
LENGTH_TEXT = "Password must be between 4 and 20 characters"
FILES = [
    P.SourceFile("secret.qlx", b"protected formula\r\n" * 100, mtime=1_550_000_000),
    P.SourceFile("sub/notes.txt", b"notes\r\n", mtime=1_550_000_100),
]
RIGHT = "open-sesame"


class PasswordTests(E2ETest):

    def make(self, password=RIGHT, tool="infozip"):
        path = os.path.join(self.work, "pkg.exe")
        if tool == "7z":
            return P.package_from_zip(path, P.zip_7z(FILES, self.work, password), flags=P.PASSWORD)
        return P.package_infozip(path, FILES, self.work, password=password)

    def enter(self, password, *after):
        return self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", password], ["click", "1"], *after)

    def check_installed_once(self, tool):
        folder = self.extraction_folder()
        self.assert_tree_equals(folder, FILES)
        self.assertEqual([c for c, _ in self.tool_starts()],
                         [f'"{tool}" /Blitz /Import {wine.winpath(folder)}\\'])

    def test_right_password_installs(self):
        for maker, password in (("infozip", RIGHT), ("7z", RIGHT), ("infozip", "abcd"),
                                ("infozip", "p" * 20)):
            with self.subTest(f"{maker} {len(password)} characters"):
                tool = self.one_tool()
                self.fresh_round()
                self.start(self.make(password, maker))
                values = self.drive(["wait", PASSWORD_CAPTION], ["centred"], ["visible", "1004"])
                self.assertEqual(values[1:], ["yes", "0"])
                # The password is asked before the temporary folder is made.
                self.assert_nothing_on_disk()
                self.enter(password, ["gone", PASSWORD_CAPTION])
                self.finish()
                self.check_installed_once(tool)

    def test_bad_lengths_keep_the_dialog(self):
        tool = self.one_tool()
        self.start(self.make())
        for bad in ("", "abc", "x" * 21, "y" * 30):
            with self.subTest(len(bad)):
                self.enter(bad)
                kept = self.expect_box(LENGTH_CAPTION, LENGTH_TEXT,
                                       [["present", PASSWORD_CAPTION], ["text", "1003"]])[1]
                self.assertEqual(kept, bad, "the field keeps what was typed")
        # Typed into the emptied field and confirmed with Enter.
        self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", ""], ["type", "1003", RIGHT],
                   ["key", "1003", "0x0D"], ["gone", PASSWORD_CAPTION])
        self.finish()
        self.check_installed_once(tool)

    def test_wrong_password_is_asked_again_with_the_warning(self):
        tool = self.one_tool()
        self.start(self.make())
        self.enter("wrong-one", ["gone", PASSWORD_CAPTION])
        values = self.drive(["wait", PASSWORD_CAPTION, 20000], ["visible", "1004"], ["text", "1004"],
                            ["text", "1003"], ["present", PROGRESS_CAPTION], ["pos", "1000"],
                            # The progress dialog stays enabled meanwhile; a close
                            # request to it changes nothing.
                            ["enabled", "self"], ["close"], ["command", "2"])
        self.assertEqual(values[1:7], ["1", "*** Password Incorrect - Try Again ***", "", "", "0", "1"])
        self.enter("still-wrong", ["gone", PASSWORD_CAPTION])
        self.drive(["wait", PASSWORD_CAPTION, 20000], ["visible", "1004"])
        self.enter(RIGHT, ["gone", PASSWORD_CAPTION])
        self.finish()
        self.check_installed_once(tool)

    def test_read_only_plain_entry_does_not_block_the_retry(self):
        # A package with an unencrypted read-only entry beside encrypted ones:
        # the wrong password's run writes that entry, read-only; the run with
        # the right password must still be able to write it again.
        tool = self.one_tool()
        files = FILES + [P.SourceFile("plain-ro.txt", b"not encrypted, read-only\r\n", mtime=1_550_000_200,
                                      readonly=True)]
        P.package_infozip(os.path.join(self.work, "pkg.exe"), files, self.work, password=RIGHT,
                          plain=("plain-ro.txt",))
        self.start(os.path.join(self.work, "pkg.exe"))
        self.enter("wrong-one", ["gone", PASSWORD_CAPTION])
        self.enter(RIGHT, ["gone", PASSWORD_CAPTION], ["absent", "Extraction Error", 1500])
        self.finish()
        folder = self.extraction_folder()
        self.assert_tree_equals(folder, files)
        self.assertEqual(len(self.tool_starts()), 1)

    def test_wrong_then_cancel_starts_nothing_and_leaves_no_folder(self):
        self.one_tool()
        self.start(self.make())
        self.enter("wrong-one", ["gone", PASSWORD_CAPTION])
        # The wrong key's run has made the folder tree and an empty file.
        self.drive(["wait", PASSWORD_CAPTION, 20000])
        self.assertTrue(os.listdir(self.extraction_folder()), "the wrong key's run wrote into the folder")
        self.drive(["wait", PASSWORD_CAPTION], ["click", "2"], ["gone", PASSWORD_CAPTION],
                   ["absent", ERROR_CAPTION, 1000], ["absent", "Extraction Error", 10])
        self.finish(code=EXIT_CANCELLED)
        self.assertEqual(self.tool_starts(settle=0.3), [])
        self.assert_nothing_on_disk()

    def test_cancel_at_first_leaves_nothing(self):
        self.one_tool()
        for how in (["click", "2"], ["close"], ["key", "1003", "0x1B"]):
            with self.subTest(how[0]):
                self.start(self.make())
                self.drive(["wait", PASSWORD_CAPTION], how, ["gone", PASSWORD_CAPTION])
                self.finish(code=EXIT_CANCELLED)
                self.assert_nothing_on_disk()
                self.assertEqual(self.tool_starts(settle=0), [])
