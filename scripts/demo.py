"""The demo's Wine side: makes the sample packages, installs the stand-in tool
in the fixed folder, runs each package as a user would (typing the password
for the protected one) and shows what the tool received."""
import os
import shutil
import subprocess
import sys

from qxe2e import wine

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(REPO, "build", "demo")
SAMPLES = os.path.join(REPO, "samples", "formulas")
DEMO_PASSWORD = "formulas"  # a demo's password, shown on purpose


def make_package(name, password=None):
    path = os.path.join(WORK, name)
    cmd = [wine.env("QX_QXPACK"), "create", "--quiet", "-o", path, "--stub", wine.env("QX_STUB")]
    if password:
        pw = os.path.join(WORK, "password.txt")
        with open(pw, "w") as f:
            f.write(password + "\n")
        cmd += ["--password-file", pw]
    subprocess.run(cmd + [SAMPLES], check=True)
    subprocess.run([wine.env("QX_QXPACK"), "list", path], check=True)
    return path


def install_tool():
    folder = os.path.join(wine.drive_c(), "Program Files", "Velmo", "Vantrel")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(wine.env("QX_TOOLS_DIR"), "tool-10.0", "Quillex.exe"), folder)


def point_temp_at(folder):
    os.makedirs(folder, exist_ok=True)
    win = wine.reg_string(wine.winpath(folder))
    wine.apply_registry(["[HKEY_CURRENT_USER\\Environment]", f'"TEMP"={win}', f'"TMP"={win}'], WORK)


def run(package, password=None):
    log = os.path.join(WORK, os.path.basename(package) + ".log")
    if os.path.exists(log):
        os.remove(log)
    program = wine.Program(package, WORK, {"QX_FAKE_TOOL_LOG": wine.winpath(log)})
    if password:
        wine.run_driver([["wait", "Self-Extractor Password"], ["settext", "1003", password],
                         ["click", "1"], ["gone", "Self-Extractor Password"]])
    rc = program.wait(120)
    print(f"\n== {os.path.basename(package)}: exit code {rc}")
    if not os.path.exists(log):
        print("the formula tool was not started")
        return False
    with open(log, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if line.startswith("cmd:"):
                print("tool command line: " + line[4:])
                folder = line[4:].split(" /Import ", 1)[1]
            elif line.startswith("cwd:"):
                print("tool working folder: " + line[4:])
    unix = folder[2:].replace("\\", "/") if folder.upper().startswith("Z:") else folder
    print("files handed to the tool:")
    for root, _, files in os.walk(unix):
        for name in sorted(files):
            path = os.path.join(root, name)
            print(f"  {os.path.relpath(path, unix)}  ({os.path.getsize(path)} bytes)")
    return True


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    install_tool()
    point_temp_at(os.path.join(WORK, "temp"))
    plain = make_package("Formulas.exe")
    protected = make_package("Formulas-protected.exe", DEMO_PASSWORD)
    ok = run(plain)
    ok = run(protected, DEMO_PASSWORD) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
