"""Names beyond ASCII with the real stub under Wine, whose ANSI code page is
1252 with Windows' best-fit tables and whose OEM code page is 437: the same
tree from every common writer lands with the same names and bytes; unmarked
names keep the code-page meaning their writer's host gives them; folder entries marked only by a trailing slash are
made; and packages, temporary folders and tools in folders beyond the code
page work, the tool (an ANSI program) opening the folder it is given, while a
folder that best fit would confuse with them is never touched. The file
system has the last word: a short alias of an earlier entry's name is
refused as the clash it is, and a folder that cannot be made fails."""
import os
import random
import threading
import time
import zipfile

from . import packages as P
from . import wine
from .base import E2ETest, EXIT_FAILED, PASSWORD_CAPTION, PROGRESS_CAPTION

EXTRACTION_ERROR = "Extraction Error"
CLASH = "Refused file name: it lands on the same file or folder as an earlier entry"

# French, German and Japanese names, in folders and at the top.
TREE = [
    P.SourceFile("Été/Crème brûlée.txt", b"cr\xc3\xa8me\r\n" * 20),
    P.SourceFile("Größe.txt", b"gross\r\n"),
    P.SourceFile("指標/日本語 ノート.qlx", bytes(range(256)) * 8),
    P.SourceFile("指標/Übersicht/ß.qlx", b"sz"),
    P.SourceFile("plain.txt", b"ascii\r\n"),
]


def listing(folder):
    """Every file below folder: its '/'-separated name (as Wine wrote it to
    Linux, UTF-8) and its bytes."""
    found = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return found


def folders_below(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                  for d, dirs, _ in os.walk(folder) for n in dirs)


class NamesTests(E2ETest):

    def install(self, package, files=None):
        """Runs package to its end; returns the extraction folder's listing."""
        self.fresh_round()
        self.run_to_end(package)
        folder = self.extraction_folder()
        self.assertEqual(len(self.tool_starts()), 1, "the tool is started once")
        return listing(folder)

    def test_every_writer_gives_the_same_names_and_bytes(self):
        self.one_tool()
        expected = {f.name: f.data for f in TREE}

        # Info-ZIP's Unicode Path field on names stored as a DOS host's
        # (Debian's zip writes none): the field wins where its CRC matches.
        def field_entry(f):
            stored = f.name.encode("ascii", "replace")
            return (stored, f.data, 0, P.unicode_path_field(stored, f.name), 0x20)

        makers = {
            "python zipfile (bit 11)": lambda path: P.package_from_zip(path, P.zip_python(TREE)),
            "7z": lambda path: P.package_from_zip(path, P.zip_7z_plain(TREE, self.work)),
            "Info-ZIP zip (Unix host)": lambda path: P.package_infozip(path, TREE, self.work),
            "Unicode Path field": lambda path: P.package_from_zip(
                path, P.zip_raw([field_entry(f) for f in TREE])),
        }
        if os.environ.get("QX_QXPACK"):
            makers["qxpack create"] = lambda path: P.package_qxpack(path, TREE, self.work)
        for label, make in makers.items():
            with self.subTest(label):
                package = make(os.path.join(self.work, "pkg.exe"))
                self.assertEqual(self.install(package), expected)

    def test_windows_host_names_keep_their_code_page_meaning(self):
        # No mark: a DOS host's names (Windows' compressed folders, WinZip,
        # Info-ZIP's zip for Windows) and those of host 11 (NTFS as Info-ZIP
        # and 7-Zip number it) are in the OEM code page (437), as Python's
        # zipfile reads them too; PKZIP for Windows 2.5 (a DOS host, version
        # 25) and host 10 (Windows NTFS) wrote the ANSI code page (1252), also
        # where the bytes happen to be valid UTF-8.
        self.one_tool()
        oem = [(b"Stra\xe1e.txt", b"437 DOS", 0, b"", 0x20),
               (b"M\x81ller.txt", b"437 DOS C1", 0, b"", 0x20),
               (b"caf\x82.txt", b"437 NTFS", 0, b"", 0x20, 0x0B1E)]
        ansi = [(b"na\xefve.txt", b"1252 PKZIP", 0, b"", 0x20, 25),
                (b"r\xe9sum\xe9.txt", b"1252 NTFS", 0, b"", 0x20, 0x0A14),
                (b"\xc3\xa9t\xc3\xa9.txt", b"looks like UTF-8", 0, b"", 0x20, 0x0A14)]
        archive = P.zip_raw(oem + ansi)
        import io
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            self.assertEqual([i.filename for i in z.infolist()[:3]], ["Straße.txt", "Müller.txt", "café.txt"])
        package = P.package_from_zip(os.path.join(self.work, "pkg.exe"), archive)
        self.assertEqual(self.install(package), {
            "Straße.txt": b"437 DOS", "Müller.txt": b"437 DOS C1", "café.txt": b"437 NTFS",
            "naïve.txt": b"1252 PKZIP", "résumé.txt": b"1252 NTFS", "Ã©tÃ©.txt": b"looks like UTF-8"})

    def test_letters_windows_folds_together_are_one_name(self):
        # Lower-case letters and their capitals from the whole Unicode table,
        # capitals of another UTF-8 length among them: each second name is
        # refused, the first keeps its bytes. Deseret, beyond the plane
        # Windows folds, stays two names.
        pairs = ["ⓐⒶ", "ⅰⅠ", "ἀἈ", "ⰰⰀ", "ⲁⲀ", "ⴀႠ", "აᲐ", "ꭰᎠ", "ɐⱯ", "ɑⱭ", "ɒⱰ", "ɱⱮ", "ɫⱢ",
                 "ᵽⱣ", "ɀⱿ", "ȿⱾ", "ʇꞱ", "ⱥȺ"]
        firsts = [P.SourceFile(f"{p[0]}.txt", p[0].encode()) for p in pairs]
        seconds = [P.SourceFile(f"{p[1]}.txt", p[1].encode()) for p in pairs]
        deseret = [P.SourceFile("\U00010428.txt", b"small"), P.SourceFile("\U00010400.txt", b"capital")]
        self.one_tool()
        package = P.package_from_zip(os.path.join(self.work, "pkg.exe"), P.zip_python(firsts + deseret + seconds))
        self.start(package)
        # (The box spells the name in the ANSI code page, which has no Ⓐ.)
        # Every name is judged before anything is written: the folder is
        # empty while the box is up.
        self.drive(["waitbox", "Extraction Error"])
        self.assertEqual(listing(self.extraction_folder()), {})
        box = self.drive(["waitbox", "Extraction Error"], ["text", "0xFFFF"], ["click", "1"],
                         ["gone", "Extraction Error"])
        self.assertEqual(box[1], "?.txt: Refused file name: it lands on the same file or folder as an earlier entry")
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0.3), [])
        self.assert_nothing_on_disk()

    def test_folder_entries_marked_only_by_a_slash_are_made(self):
        self.one_tool()
        files = [P.SourceFile("docs/guide.txt", b"guide\r\n"), P.SourceFile("top.txt", b"top")]
        with self.subTest("bsdtar"):
            archive = P.zip_bsdtar(files, self.work, folders=["docs/empty"])
            package = P.package_from_zip(os.path.join(self.work, "pkg.exe"), archive)
            self.assertEqual(self.install(package), {f.name: f.data for f in files})
            self.assertEqual(folders_below(self.extraction_folder()), ["docs", "docs/empty"])
        with self.subTest("bare folder entries, no attributes"):
            entries = [(b"bare/", b"", 0, b"", 0), (b"bare/inner/", b"", 0, b"", 0),
                       (b"bare/inner/x.txt", b"x", 0, b"", 0), (b"Ordner\\", b"", 0, b"", 0)]
            package = P.package_from_zip(os.path.join(self.work, "pkg.exe"), P.zip_raw(entries))
            self.assertEqual(self.install(package), {"bare/inner/x.txt": b"x"})
            self.assertEqual(folders_below(self.extraction_folder()), ["Ordner", "bare", "bare/inner"])

    def short_alias(self, long_name, folder=False):
        """The short (8.3) name Wine gives long_name, learnt by making it."""
        probe = self.folder("alias-probe")
        path = os.path.join(probe, long_name)
        if folder:
            os.makedirs(path)
        else:
            with open(path, "wb") as f:
                f.write(b"probe")
        (alias,) = self.drive(("shortname", wine.winpath(path)))
        self.assertNotEqual(alias.lower(), long_name.lower())
        return alias

    def refused(self, entries, box):
        """Installs a package of entries (name, data): the box shows, no tool
        starts, the run ends as failed and leaves nothing in TEMP. Returns the
        extraction folder's listing while the box was up."""
        self.fresh_round()
        package = P.package_from_zip(os.path.join(self.work, "pkg.exe"),
                                     P.zip_raw([(n.encode(), d, 0, b"", 0x10 if n.endswith("/") else 0x20)
                                                for n, d in entries]))
        self.start(package)
        self.drive(["waitbox", EXTRACTION_ERROR])
        found = listing(self.extraction_folder())
        self.expect_box(EXTRACTION_ERROR, box[:128])
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0), [], "the tool must not start")
        self.assert_nothing_on_disk()
        return found

    def test_a_short_alias_of_an_earlier_name_is_a_clash(self):
        self.one_tool()
        alias = self.short_alias("longfilename.txt")
        folder_alias = self.short_alias("longfoldername", folder=True)
        with self.subTest("file"):
            found = self.refused([("longfilename.txt", b"first"), (alias, b"second")], alias + ": " + CLASH)
            self.assertEqual(found, {"longfilename.txt": b"first"})
        with self.subTest("folder"):
            self.refused([("longfoldername/", b""), (folder_alias + "/", b"")], folder_alias + "/: " + CLASH)

    def test_a_short_alias_after_an_invalid_key_is_still_a_clash(self):
        # The run again after the wrong password writes over its own files,
        # never over an earlier entry's through an alias. The encrypted entry
        # comes first, so the wrong key is the first run's failure.
        self.one_tool()
        alias = self.short_alias("longfilename.txt")
        files = [P.SourceFile("secret.txt", b"secret"), P.SourceFile("longfilename.txt", b"first"),
                 P.SourceFile(alias, b"second")]
        archive = P.zip_infozip(files, self.work, password="right-one", plain=("longfilename.txt", alias))
        self.start(P.package_from_zip(os.path.join(self.work, "pkg.exe"), archive, flags=P.PASSWORD))
        for password in ("wrong-one", "right-one"):
            self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", password], ["click", "1"],
                       ["gone", PASSWORD_CAPTION])
        self.drive(["waitbox", EXTRACTION_ERROR])
        self.assertEqual(listing(self.extraction_folder()), {"secret.txt": b"secret", "longfilename.txt": b"first"})
        self.expect_box(EXTRACTION_ERROR, alias + ": " + CLASH)
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0), [], "the tool must not start")
        self.assert_nothing_on_disk()

    def test_a_last_entry_clashing_with_the_first_writes_nothing(self):
        # Every name is judged before the first byte is written: while the run
        # goes on, no file or folder ever appears in its extraction folder.
        self.one_tool()
        entries = [("docs/Readme.txt", b"first")]
        entries += [(f"docs/part{i:04}/data.txt", b"x" * 300) for i in range(1500)]
        entries.append(("DOCS/README.TXT", b"last"))
        package = P.package_from_zip(os.path.join(self.work, "pkg.exe"),
                                     P.zip_raw([(n.encode(), d, 0, b"", 0x20) for n, d in entries]))
        seen = set()
        done = threading.Event()

        def poll():
            while not done.is_set():
                for dirpath, dirs, files in os.walk(self.temp):
                    if dirpath != self.temp:
                        seen.update(os.path.join(dirpath, n) for n in dirs + files)
                time.sleep(0.002)

        watcher = threading.Thread(target=poll)
        watcher.start()
        try:
            self.start(package)
            self.expect_box(EXTRACTION_ERROR, "DOCS/README.TXT: " + CLASH)
            self.finish(code=EXIT_FAILED)
        finally:
            done.set()
            watcher.join()
        self.assertEqual(seen, set(), "the extraction folder must stay empty")
        self.assertEqual(self.tool_starts(settle=0), [], "the tool must not start")
        self.assert_nothing_on_disk()

    def test_a_folder_that_cannot_be_made_fails(self):
        self.one_tool()
        long = "d" * 300
        found = self.refused([(long + "/", b""), ("after.txt", b"after")], long + "/: File creation failure.")
        self.assertEqual(found, {"after.txt": b"after"})

    def test_package_temp_and_tool_beyond_the_ansi_code_page(self):
        # A profile such as C:\Users\Łukasz 陈 on a Western system: TEMP, the
        # package's folder and the tool's folder cannot be spelled in 1252.
        files = [P.SourceFile("readme.txt", b"read me\r\n"), P.SourceFile("Größe.txt", b"gross"),
                 P.SourceFile("指標/a.qlx", b"a")]
        tool_folder = self.tool("7.0", "Vantrel Łukasz 陈")
        temp = self.folder("Łukasz 陈", "Temp")
        self.world(common=[("7.0", tool_folder)], temp=wine.winpath(temp))
        package = P.package_from_zip(os.path.join(self.folder("Łódź 指標"), "QXSetup.exe"),
                                     P.zip_python(files))
        self.run_to_end(package)

        found = [e for e in os.listdir(temp) if e.upper().startswith("~QX")]
        self.assertEqual(len(found), 1, os.listdir(temp))
        folder = os.path.join(temp, found[0])
        self.assertEqual(listing(folder), {f.name: f.data for f in files})
        ((command, _),) = self.tool_starts()
        # The command line is ANSI: short forms for what 1252 cannot spell.
        quoted, imported = command.split(" /Blitz /Import ")
        self.assertTrue(quoted.startswith('"') and quoted.endswith('"'), command)
        for path in (quoted[1:-1], imported):
            self.assertTrue(path.isascii() and "?" not in path, command)
        self.assertTrue(imported.endswith("\\"), command)
        # ...which the tool, an ANSI program, opens: it lists the files there
        # (a name beyond 1252 in its own, best-fit, spelling).
        self.assertEqual(self.tool_listings(), [sorted(["??", "Größe.txt", "readme.txt"])])

    def test_best_fit_twins_are_never_touched(self):
        # "Łódź" best-fits to "Lódz" in 1252. A package, and TEMP, each beside
        # such a twin: the twins' package is not installed and their TEMP
        # stays empty.
        right = P.package_from_zip(os.path.join(self.folder("Łódź"), "QXSetup.exe"),
                                   P.zip_python([P.SourceFile("right.txt", b"right")]))
        P.package_from_zip(os.path.join(self.folder("Lódz"), "QXSetup.exe"),
                           P.zip_python([P.SourceFile("wrong.txt", b"wrong")]))
        temp, twin = self.folder("tmp Łódź"), self.folder("tmp Lódz")
        self.world(common=[("7.0", self.tool("7.0"))], temp=wine.winpath(temp))
        self.run_to_end(right)
        self.assertEqual(os.listdir(twin), [])
        found = [e for e in os.listdir(temp) if e.upper().startswith("~QX")]
        self.assertEqual(len(found), 1, os.listdir(temp))
        self.assertEqual(listing(os.path.join(temp, found[0])), {"right.txt": b"right"})
        self.assertEqual(self.tool_listings(), [["right.txt"]])

    def test_volumes_are_assembled_in_a_temp_beyond_the_ansi_code_page(self):
        # The assembled file is made in the extraction folder, itself in a
        # TEMP that 1252 cannot spell; the volumes come from drive A:.
        files = [P.SourceFile("指標.qlx", bytes(range(256)) * 40), P.SourceFile("b.txt", b"b" * 3000)]
        temp = self.folder("Łukasz 陈 Temp")
        self.world(common=[("7.0", self.tool("7.0"))], temp=wine.winpath(temp))
        disk = self.folder("disk")
        archive = P.zip_python(files)
        P.volumes(disk, archive, [len(archive) // 2])
        wine.map_drive("a", disk)
        self.start(None, command="A:\\QXSetup.exe")
        self.expect_box("Next QXSetup Disk", "Insert disk #2")
        self.finish()
        (found,) = [e for e in os.listdir(temp) if e.upper().startswith("~QX")]
        self.assertEqual(listing(os.path.join(temp, found)), {f.name: f.data for f in files})
        # The assembled file is deleted before the tool starts: the tool's
        # folder holds the package's entries and nothing else.
        self.assertEqual(self.tool_listings(), [["??.qlx", "b.txt"]])

    def test_double_byte_code_page_folders_whose_last_byte_is_a_backslash(self):
        # A Japanese user (code page 932): "表" is 95 5C there, its second byte
        # a backslash. The tool's folder ends in it and TEMP holds it; the tool
        # is found, and gets both paths in their exact 932 spelling.
        locale = os.environ.get("QX_LOCPATH")
        if not locale or not os.path.isdir(os.path.join(locale, "ja_JP.UTF-8")):
            self.skipTest("no Japanese locale built (win32.locale-ja)")
        tool_folder = self.tool("7.0", "表")
        temp = self.folder("temp 表")
        self.world(common=[("7.0", tool_folder)], temp=wine.winpath(temp))
        package = P.package_from_zip(os.path.join(self.work, "pkg.exe"),
                                     P.zip_python([P.SourceFile("a.txt", b"a")]))
        self.program = wine.Program(package, self.cwd, {
            "QX_FAKE_TOOL_LOG": wine.winpath(self.log_path), "TZ": "UTC",
            "LOCPATH": locale, "LC_ALL": "ja_JP.UTF-8"})
        self.finish()
        (found,) = [e for e in os.listdir(temp) if e.upper().startswith("~QX")]
        ansi = lambda text: text.encode("cp932").decode("latin-1")  # as the log reads it
        folder = wine.winpath(os.path.join(temp, found)) + "\\"
        self.assertEqual(self.tool_starts(),
                         [(f'"{ansi(tool_folder)}\\Quillex.exe" /Blitz /Import {ansi(folder)}',
                           wine.winpath(self.cwd))])
        self.assertEqual(self.tool_listings(), [["a.txt"]])

    def test_progress_line_shows_names_as_themselves(self):
        # UTF-8 names on the text line: the driver reads it in the ANSI code
        # page, which spells these letters exactly; UTF-8 bytes shown as ANSI
        # text would read "GrÃ¶ÃŸe".
        self.one_tool()
        rng = random.Random(12)
        # The dialog draws at most ten times a second. The entry is stored
        # encrypted: decryption goes a byte at a time, so it takes over half
        # a second on any machine and its name is drawn while it is decoded.
        files = [P.SourceFile("Été/Größe Crème.bin", rng.randbytes(64 << 20))]
        package = P.package_from_zip(os.path.join(self.work, "big.exe"),
                                     P.zip_7z(files, self.work, "names-pw", level=0), flags=P.PASSWORD)
        self.start(package)
        values = self.drive(["wait", PASSWORD_CAPTION, 20000], ["settext", "1003", "names-pw"], ["click", "1"],
                            ["wait", PROGRESS_CAPTION, 20000], ["watch", "1001", "1000", 120000])
        self.finish()
        texts = [l[2:] for l in values[4].splitlines() if l.startswith("t ")]
        for f in files:
            self.assertIn(f"Extracting {f.name}", texts)
        self.assertFalse([t for t in texts if "Ã" in t], texts)
