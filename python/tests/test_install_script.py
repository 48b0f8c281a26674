"""scripts/install-python.sh: a fluvix.pth in the user's own site folder, also as root, and a
fluvix.pth that names another clone's build left alone unless asked."""

import glob
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE

SCRIPT = os.path.join(SOURCE, "scripts", "install-python.sh")


def build_kind():
    # The script names the package by the build folder's kind under the clone's build/.
    command = os.environ.get("FLUVIX_COMMAND", "")
    build = os.path.dirname(os.path.dirname(os.path.realpath(command))) if command else ""
    if not command or os.path.realpath(os.path.dirname(build)) != os.path.realpath(os.path.join(SOURCE, "build")):
        pytest.skip("the fluvix command is not of a build under the clone's build/ folder")
    return os.path.basename(build)


def system_pth_files():
    found = {}
    for folder in glob.glob("/usr/local/lib/python3*/dist-packages") + glob.glob("/usr/lib/python3*/dist-packages"):
        path = os.path.join(folder, "fluvix.pth")
        if os.path.exists(path):
            with open(path) as f:
                found[path] = f.read()
    return found


def install(home, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONUSERBASE",
                                                            "FLUVIX_REPLACE_PTH")}
    env["HOME"] = str(home)
    return subprocess.run(["bash", SCRIPT, *args], capture_output=True, text=True, env=env)


def user_pth(home):
    site = subprocess.run([sys.executable, "-c", "import site; print(site.getusersitepackages())"],
                          capture_output=True, text=True, env=dict(os.environ, HOME=str(home)), check=True)
    return os.path.join(site.stdout.strip(), "fluvix.pth")


# What is in the user's fluvix.pth before: nothing, another clone's build, this one, a folder that
# has gone; the options; whether the file names this build after, and what the script says.
CASES = [
    ("no file yet", None, (), True, "wrote PTH, naming PACKAGE"),
    ("another clone's", "other", (), False, "PTH names another build (OTHER); left as it is"),
    ("another clone's, replaced", "other", ("--replace",), True, "replacing PTH, which named OTHER"),
    ("a clone that has gone", "gone", (), True, "replacing PTH, which named OTHER"),
    ("this clone's", "this", (), True, "wrote PTH, naming PACKAGE"),
]


@pytest.mark.parametrize("what,before,options,ours,said", CASES, ids=[c[0] for c in CASES])
def test_the_pth_file_goes_to_the_users_site_folder_and_another_clones_is_kept(tmp_path, what, before, options,
                                                                               ours, said):
    kind = build_kind()
    package = os.path.join(SOURCE, "build", kind, "python")
    home = tmp_path / "home"
    home.mkdir()
    pth = user_pth(home)
    other = str(tmp_path / "other-clone" / "build" / "release" / "python")
    if before == "other":
        os.makedirs(other)
    if before is not None:
        os.makedirs(os.path.dirname(pth), exist_ok=True)
        with open(pth, "w") as f:
            f.write((package if before == "this" else other) + "\n")
    system = system_pth_files()
    p = install(home, *options, kind)
    assert p.returncode == 0, p.stderr
    told = p.stdout + p.stderr
    assert said.replace("PTH", pth).replace("PACKAGE", package).replace("OTHER", other) in told
    with open(pth) as f:
        assert f.read() == (package if ours else other) + "\n"
    if ours:
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"
        full = subprocess.run([python, "-c", "import sys; print(sys.executable)"], capture_output=True,
                              text=True).stdout.strip()
        assert re.search(rf"^python: import fluvix works in {re.escape(full)} \(Python [0-9.]+\) "
                         rf"\({re.escape(pth)} names {re.escape(package)}\)$", p.stdout, re.M), p.stdout
    # Nothing system-wide is written, also as root.
    assert system_pth_files() == system
