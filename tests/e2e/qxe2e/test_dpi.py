"""The dialogs' texts at 96, 120, 144 and 192 DPI: every static text of the
password, progress and version selection dialogs, in its control's own font
and wrapped as the control wraps it, fits its control's rectangle.

Wine takes the DPI from HKCU\\Control Panel\\Desktop, value LogPixels (a
DWORD), when a program starts: no restart of the server is needed. The
measurer (tests/e2e/dpi/dialog_fit.cpp) links the stub's resources and
manifest, so it is per-monitor DPI aware as the stub is, and reports the DPI
its windows got, which is checked too.
"""
import subprocess
import unittest

from . import wine
from .base import E2ETest

DESKTOP = "HKEY_CURRENT_USER\\Control Panel\\Desktop"
DPIS = (96, 120, 144, 192)


def measure(dpi, workdir):
    wine.apply_registry([f"[{DESKTOP}]", f'"LogPixels"=dword:{dpi:08x}', ""], workdir)
    out = subprocess.run([wine.loader(), wine.env("QX_DIALOG_FIT")], env=wine.wine_env(), capture_output=True,
                         timeout=60, check=True).stdout.decode("utf-8")
    lines = [line.split(" ", 8) for line in out.splitlines()]
    return lines


class DpiTests(E2ETest):

    def tearDown(self):
        wine.apply_registry([f"[{DESKTOP}]", '"LogPixels"=dword:00000060', ""], self.work)
        super().tearDown()

    def test_every_static_text_fits_its_control(self):
        for dpi in DPIS:
            with self.subTest(dpi=dpi):
                lines = measure(dpi, self.work)
                self.assertEqual(lines[0], ["dpi", str(dpi), str(dpi)], "the DPI the windows got")
                self.assertEqual([l for l in lines if l[0] == "error"], [])
                texts = [l for l in lines if l[0] == "text"]
                # Three dialogs, each with its texts (the text line twice).
                self.assertEqual(sorted({l[1] for l in texts}), ["password", "progress", "select"])
                self.assertEqual(len(texts), 8)
                for _, dialog, control, need_w, need_h, room_w, room_h, one_line, text in texts:
                    with self.subTest(dialog=dialog, text=text):
                        self.assertLessEqual(int(need_w), int(room_w), "width")
                        self.assertLessEqual(int(need_h), int(room_h), "height")


if __name__ == "__main__":
    unittest.main()
