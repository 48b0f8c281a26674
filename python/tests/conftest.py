"""Shared fixtures: the fluvix command and the source tree, given by CTest through the environment."""

import json
import os
import shutil
import stat
import subprocess

import pandas as pd
import pytest

SOURCE = os.environ.get("FLUVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TUTORIAL = os.path.join(SOURCE, "examples", "tutorial", "tutorial.json")
GENERATOR = os.path.join(SOURCE, "examples", "generate_basin.py")


@pytest.fixture(scope="session")
def fluvix_cmd():
    cmd = os.environ.get("FLUVIX_COMMAND")
    if not cmd:
        pytest.skip("FLUVIX_COMMAND (the fluvix command) is not set")
    return cmd


def read_table(path):
    # As the docs read them, with names kept as text.
    table = pd.read_csv(path, keep_default_na=False, na_values=[""], dtype={"name": str, "from": str, "to": str})
    table["date"] = pd.to_datetime(table["date"])
    return table


def cli_run(cmd, model, out_dir, *extra):
    """`fluvix run` of a file: its exit status, summary, and the two tables when it completed."""
    p = subprocess.run([cmd, "run", model, "--out", str(out_dir), "--no-progress", *extra],
                       capture_output=True, text=True)
    base = os.path.splitext(os.path.basename(model))[0]
    tables = None
    if p.returncode == 0:
        tables = (read_table(os.path.join(out_dir, base + "_nodes.csv")),
                  read_table(os.path.join(out_dir, base + "_links.csv")))
    return p.returncode, p.stdout, p.stderr, tables


def tutorial_copy(folder, edit=None):
    """The tutorial model file and its inflow series in a folder, with edit(doc) applied."""
    src = os.path.dirname(TUTORIAL)
    for name in os.listdir(src):
        shutil.copy(os.path.join(src, name), folder)
    path = os.path.join(folder, "tutorial.json")
    if edit:
        with open(path) as f:
            doc = json.load(f)
        edit(doc)
        with open(path, "w") as f:
            json.dump(doc, f)
    return path


def generate(folder, *options, name="generated.json"):
    path = os.path.join(folder, name)
    subprocess.run(["python3", GENERATOR, *options, "--out", path], check=True, capture_output=True)
    return path


def make_special(path, kind):
    """A named pipe, a device (the null device's numbers) or a folder at path; False when this
    user may not make it (a device needs the right to)."""
    path = os.fspath(path)
    if kind == "folder":
        os.mkdir(path)
    elif kind == "pipe":
        os.mkfifo(path)
    else:
        try:
            os.mknod(path, 0o644 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            return False
    return True


def kind_of(path):
    mode = os.lstat(path).st_mode
    return {stat.S_IFDIR: "folder", stat.S_IFIFO: "pipe", stat.S_IFCHR: "device", stat.S_IFREG: "file"}.get(
        stat.S_IFMT(mode), "other")


def special_refusal(path, kind):
    """The command's one line when --out is a special file made by make_special."""
    what = "a named pipe (FIFO)" if kind == "pipe" else "a " + kind
    return f"fluvix: error: --out {path} is {what}, not a regular file; give a new file or a regular one\n"
