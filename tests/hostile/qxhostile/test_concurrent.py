"""Two packages started at the same moment, and one package started twice at
once: every run makes its own temporary folder, extracts its package there
completely and starts its own copy of the tool on it."""
import os

from qxe2e import packages as P
from qxe2e import wine
from qxe2e.base import E2ETest


def files(tag, count=12, size=300_000):
    return [P.SourceFile(f"{tag}/part{i:02d}.bin", bytes((i * 31 + j) % 251 for j in range(size)))
            for i in range(count)] + [P.SourceFile(f"{tag}.txt", f"package {tag}\r\n".encode())]


class ConcurrentTests(E2ETest):

    def start_together(self, packages):
        """Starts every package at once, each with its own tool log; waits for
        all and returns the logs' paths."""
        runs = []
        for i, pkg in enumerate(packages):
            log = os.path.join(self.work, f"tool-{i}.log")
            runs.append((wine.Program(pkg, self.cwd, {"QX_FAKE_TOOL_LOG": wine.winpath(log), "TZ": "UTC"}), log))
        for program, _ in runs:
            self.assertEqual(program.wait(120), 0, "exit code")
        return [log for _, log in runs]

    def starts(self, log):
        self.log_path = log
        return self.tool_starts(settle=3)

    def folders(self):
        return sorted(os.path.join(self.temp, e) for e in self.temp_entries()
                      if e.startswith("~QX") and e.upper().endswith(".TMP"))

    def check(self, tool, logs, trees):
        folders = self.folders()
        self.assertEqual(len(folders), len(trees), f"TEMP holds {self.temp_entries()}")
        imported = []
        for log in logs:
            starts = self.starts(log)
            self.assertEqual(len(starts), 1, f"{log}: {starts}")
            cmd, _ = starts[0]
            prefix = f'"{tool}" /Blitz /Import '
            self.assertTrue(cmd.startswith(prefix), cmd)
            imported.append(cmd[len(prefix):])
        self.assertEqual(sorted(imported), sorted(wine.winpath(f) + "\\" for f in folders),
                         "each run imports its own folder")
        # Each folder holds exactly one package's tree, complete.
        unmatched = list(trees)
        for folder in folders:
            names = sorted(os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                           for d, _, ns in os.walk(folder) for n in ns)
            tree = next((t for t in unmatched if sorted(f.name for f in t) == names), None)
            self.assertIsNotNone(tree, f"{folder} holds {names}")
            self.assert_tree_equals(folder, tree)
            unmatched.remove(tree)

    def test_two_packages_at_the_same_moment(self):
        tool = self.one_tool()
        a, b = files("alpha"), files("beta")
        pkg_a = P.package_infozip(os.path.join(self.folder("a"), "QXSetup.exe"), a, self.folder("wa"))
        pkg_b = P.package_infozip(os.path.join(self.folder("b"), "QXSetup.exe"), b, self.folder("wb"))
        logs = self.start_together([pkg_a, pkg_b])
        self.check(tool, logs, [a, b])

    def test_the_same_package_twice_at_once(self):
        tool = self.one_tool()
        tree = files("same")
        pkg = P.package_infozip(os.path.join(self.work, "QXSetup.exe"), tree, self.work)
        logs = self.start_together([pkg, pkg])
        self.check(tool, logs, [tree, tree])
