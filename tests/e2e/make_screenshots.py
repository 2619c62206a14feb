"""Makes the PNGs under docs/screenshots/: every dialog and message box of the
stub, shown by real runs under Wine's virtual desktop and cut out of a picture
of the display. Run it through the build: ninja -C build/win32 e2e_screenshots
(which sets the same environment as the e2e tests), or by hand with that
environment and the e2e prefix started (tests/harness/e2e-prefix start).

Every picture is taken at 96 DPI (name.png) and at 144 DPI (name-144dpi.png),
set through HKCU\Control Panel\Desktop LogPixels, which Wine reads when a
program starts; QX_SCREENSHOT_DPIS chooses others ("96 144" by default).
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qxe2e import packages as P  # noqa: E402
from qxe2e import wine  # noqa: E402
from qxe2e.base import (BROWSE_CAPTION, ERROR_CAPTION, EXIT_CANCELLED, EXIT_FAILED,  # noqa: E402
                        PASSWORD_CAPTION, PROGRESS_CAPTION, SELECT_CAPTION, E2ETest)
from qxe2e.test_install import big_files  # noqa: E402

OUT = os.environ.get("QX_SCREENSHOTS",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screenshots"))
FILES = [P.SourceFile("readme.txt", b"screenshots\r\n")]
SUFFIX = ""  # after the name: "" at 96 DPI, "-144dpi" at 144


def set_dpi(dpi):
    with tempfile.TemporaryDirectory() as work:
        wine.apply_registry(["[HKEY_CURRENT_USER\\Control Panel\\Desktop]", f'"LogPixels"=dword:{dpi:08x}', ""],
                            work)


class Screenshots(E2ETest):

    def shot(self, caption, name, box=False):
        """Waits for a window and saves it, cut out of the display, as name.png.
        The virtual desktop stands at the display's top-left corner."""
        rect = self.drive(["waitbox" if box else "wait", caption, 20000], ["sleep", 300], ["rect"])[2]
        left, top, right, bottom = (int(v) for v in rect.split(","))
        full = os.path.join(self.work, "display.png")
        os.makedirs(OUT, exist_ok=True)
        out = os.path.join(OUT, name + SUFFIX + ".png")
        # A window caught before it has painted is one flat colour: try again.
        for _ in range(20):
            self.assertTrue(wine.screenshot(full))
            subprocess.run(["convert", full, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                            "-strip", out], check=True)
            colours = subprocess.run(["identify", "-format", "%k", out], capture_output=True, text=True).stdout
            if int(colours or 0) > 2:
                break
            time.sleep(0.25)
        print("wrote", os.path.normpath(out), rect)

    def pkg(self, password=None, archive=None):
        path = os.path.join(self.work, "pkg.exe")
        if password:
            return P.package_infozip(path, FILES, self.work, password=password)
        return P.package_from_zip(path, archive or P.zip_python(FILES))

    def test_selection_and_browse(self):
        self.world(common=[("7.0", self.tool("7.0", "seven")), ("10.0", self.tool("10.0", "ten"))])
        self.start(self.pkg())
        self.shot(SELECT_CAPTION, "select-version")
        self.drive(["wait", SELECT_CAPTION], ["click", "1001"])
        self.shot(BROWSE_CAPTION, "locate-quillary")
        self.drive(["wait", BROWSE_CAPTION], ["settext", "0x480", self.tool("6.51", "old") + "\\Quillex.exe"],
                   ["click", "1"])
        self.shot("Quillary Version Error", "version-error", box=True)
        self.drive(["waitbox", "Quillary Version Error"], ["click", "1"], ["wait", SELECT_CAPTION],
                   ["click", "2"])
        self.finish(code=EXIT_CANCELLED)

    def test_password_boxes(self):
        self.one_tool()
        self.start(self.pkg(password="right-one"))
        self.shot(PASSWORD_CAPTION, "password")
        self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", "abc"], ["click", "1"])
        self.shot("Password Length Error", "password-length-error", box=True)
        self.drive(["waitbox", "Password Length Error"], ["click", "1"], ["wait", PASSWORD_CAPTION],
                   ["settext", "1003", "wrong-one"], ["click", "1"], ["gone", PASSWORD_CAPTION])
        self.shot(PASSWORD_CAPTION, "password-retry")
        self.drive(["wait", PASSWORD_CAPTION], ["click", "2"])
        self.finish(code=EXIT_CANCELLED)

    def test_progress(self):
        self.one_tool()
        # Enough data that the dialog is still up when its picture is taken.
        self.start(self.pkg(archive=P.zip_python(big_files(12), zipfile.ZIP_STORED)))
        self.drive(["wait", PROGRESS_CAPTION, 20000], ["waittext", "1001", "Extracting big1.bin", 60000])
        self.shot(PROGRESS_CAPTION, "progress")
        self.finish(120)

    def test_error_boxes(self):
        self.one_tool()
        bare = os.path.join(self.work, "bare.exe")
        with open(bare, "wb") as f:
            f.write(P.stub_bytes())
        self.start(bare)
        self.shot(ERROR_CAPTION, "error-no-zip", box=True)
        self.drive(["waitbox", ERROR_CAPTION], ["click", "1"])
        self.finish(code=EXIT_FAILED)
        archive = bytearray(P.zip_python([P.SourceFile("readme.txt", b"A" * 100)], zipfile.ZIP_STORED))
        archive[archive.index(b"A" * 100)] = ord("B")
        self.start(self.pkg(archive=bytes(archive)))
        self.shot("Extraction Error", "extraction-error", box=True)
        self.drive(["waitbox", "Extraction Error"], ["click", "1"])
        self.finish(code=EXIT_FAILED)

    def test_launch_error(self):
        self.one_tool()
        self.start(self.pkg(password="right-one"))
        self.drive(["wait", PASSWORD_CAPTION])
        with open(os.path.join(self.work, "tools", "7.0", "Quillex.exe"), "wb") as f:
            f.write(b"no program\r\n")
        self.drive(["wait", PASSWORD_CAPTION], ["settext", "1003", "right-one"], ["click", "1"],
                   ["gone", PASSWORD_CAPTION])
        self.shot(ERROR_CAPTION, "launch-error", box=True)
        self.drive(["waitbox", ERROR_CAPTION], ["click", "1"])
        self.finish(code=EXIT_FAILED)

    def test_volume_boxes(self):
        self.one_tool()
        disk = self.folder("disk")
        archive = P.zip_python(FILES + [P.SourceFile("more.bin", bytes(range(256)) * 30)])
        P.volumes(disk, archive, [len(archive) // 2])
        os.remove(os.path.join(disk, "QXSetup.002"))
        wine.map_drive("a", disk)
        self.start(None, command="A:\\QXSetup.exe")
        self.shot("Next QXSetup Disk", "insert-disk", box=True)
        self.drive(["waitbox", "Next QXSetup Disk"], ["click", "1"])
        self.shot(ERROR_CAPTION, "invalid-disk", box=True)
        self.drive(["waitbox", ERROR_CAPTION], ["click", "1"])
        self.finish(code=EXIT_FAILED)


if __name__ == "__main__":
    ok = True
    try:
        for dpi in (int(d) for d in os.environ.get("QX_SCREENSHOT_DPIS", "96 144").split()):
            set_dpi(dpi)
            SUFFIX = "" if dpi == 96 else f"-{dpi}dpi"
            ok = unittest.main(verbosity=2, exit=False).result.wasSuccessful() and ok
    finally:
        set_dpi(96)
    sys.exit(0 if ok else 1)
