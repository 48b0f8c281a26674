"""Two runs side by side: `fluvix compare` and results.compare(other), against differences taken
by hand from the two runs' tables."""

import json
import re
import subprocess
from collections import defaultdict

import pytest

import fluvix
import fluvix.report
from conftest import cli_run, read_table, tutorial_copy

pytestmark = pytest.mark.usefixtures("fluvix_cmd")


def wetter(doc):
    # More water for the wetland, less in the upper lake at the start: shortages and storage differ.
    for n in doc["nodes"]:
        if n["name"] == "Wetland":
            n["adaDemandsM"] = [["1990-01-01", 900]]
        if n["name"] == "High Lake":
            n["starting_volume"] = 12000


def without_wetland(doc):
    doc["nodes"] = [n for n in doc["nodes"] if n["name"] != "Wetland"]
    doc["links"] = [l for l in doc["links"] if l["to"] != "Wetland"]


def by_hand(nodes_a, nodes_b, kind, column, annual):
    """{(key, name): b - a} from the raw rows; annual sums shortage, storage takes the year's last."""
    out = {}
    for table, sign in ((nodes_a, -1), (nodes_b, 1)):
        acc = defaultdict(float)
        for _, r in table[table["type"] == kind].iterrows():
            key = (r["date"].year if annual else r["date"], r["name"])
            acc[key] = acc[key] + r[column] if column == "shortage" or not annual else r[column]
        for k, v in acc.items():
            out[k] = out.get(k, 0.0) + sign * v
    return out


def runs(tmp_path, fluvix_cmd, edit):
    """The tutorial (a) and an edited copy (b), run into ra and rb; their model files."""
    models = []
    for side, change in (("a", None), ("b", edit)):
        (tmp_path / side).mkdir()
        model = tutorial_copy(tmp_path / side, change)
        status, _, err, _ = cli_run(fluvix_cmd, model, tmp_path / ("r" + side))
        assert status == 0, err
        models.append(model)
    return models


def test_the_differences_are_those_of_the_tables(tmp_path, fluvix_cmd):
    a, b = runs(tmp_path, fluvix_cmd, wetter)
    ra = fluvix.read_results(tmp_path / "ra", model=a)
    rb = fluvix.read_results(tmp_path / "rb", model=b)
    c = ra.compare(rb)
    na, nb = read_table(tmp_path / "ra" / "tutorial_nodes.csv"), read_table(tmp_path / "rb" / "tutorial_nodes.csv")
    cases = [(c.shortage, "demand", "shortage", False), (c.shortage_by_year, "demand", "shortage", True),
             (c.storage, "reservoir", "storage_end", False), (c.storage_by_year, "reservoir", "storage_end", True)]
    for table, kind, column, annual in cases:
        expected = by_hand(na, nb, kind, column, annual)
        got = {k: v for k, v in table["difference"].items()}
        assert got == pytest.approx(expected)
        assert (table["sign"] == [(d > 0) - (d < 0) for d in table["difference"]]).all()
        assert any(v != 0 for v in expected.values())
    la, lb = read_table(tmp_path / "ra" / "tutorial_links.csv"), read_table(tmp_path / "rb" / "tutorial_links.csv")
    flow = {(r["date"], r["name"]): r["flow"] for _, r in lb.iterrows()}
    for _, r in la.iterrows():
        key = (r["date"], r["name"])
        assert c.flow.loc[key, "difference"] == pytest.approx(flow[key] - r["flow"])
    assert c.left_out_text() == ""


def test_runs_of_different_basins_compare_on_what_they_share(tmp_path, fluvix_cmd):
    a, b = runs(tmp_path, fluvix_cmd, without_wetland)
    out = tmp_path / "compare.html"
    p = subprocess.run([fluvix_cmd, "compare", str(tmp_path / "ra"), str(tmp_path / "rb"), "--model-a", a,
                        "--model-b", b, "--out", str(out)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert p.stdout == ("compared on the objects and steps both runs have; left out:\n"
                        "  1 demand only in a, left out: Wetland\n"
                        "  1 link only in a, left out: Wetland Channel\n"
                        f"wrote {out}\n")
    text = out.read_text()
    ra = fluvix.read_results(tmp_path / "ra", model=a)
    rb = fluvix.read_results(tmp_path / "rb", model=b)
    # Both runs in the plots (storage and flow-duration), the difference on the map.
    for name in ["High Lake", "Low Lake", *fluvix.report._default_links(ra)]:
        assert f"{name} (a)" in text and f"{name} (b)" in text, name
    data = json.loads(re.search(r'<script id="fx-data" type="application/json">(.*?)</script>', text).group(1))
    assert data["diff"]
    farm = next(l for l in data["links"] if l["n"] == "Farm Canal")
    assert "q2" in farm
    assert not any("q2" in l for l in data["links"] if l["n"] == "Wetland Channel")
    # The same page from Python.
    ra.compare_report(rb, tmp_path / "py.html", title="tutorial (a) and tutorial (b) compared")
    assert (tmp_path / "py.html").read_text() == text


def test_compare_refuses_in_one_line(tmp_path, fluvix_cmd):
    a, b = runs(tmp_path, fluvix_cmd, None)
    table = tmp_path / "ra" / "tutorial_nodes.csv"
    before = table.read_bytes()
    p = subprocess.run([fluvix_cmd, "compare", str(tmp_path / "ra"), str(tmp_path / "rb"), "--out", str(table)],
                       capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr.startswith(f"fluvix: error: --out {table} is ") and p.stderr.count("\n") == 1, p.stderr
    assert table.read_bytes() == before
    # Runs with no step in common: b's tables moved on by a century.
    shifted = tmp_path / "shifted"
    shifted.mkdir()
    for name in ("tutorial_nodes.csv", "tutorial_links.csv"):
        text = (tmp_path / "rb" / name).read_text()
        (shifted / name).write_text(re.sub(r"^19(\d\d)", r"20\1", text, flags=re.M))
    p = subprocess.run([fluvix_cmd, "compare", str(tmp_path / "ra"), str(shifted), "--out",
                        str(tmp_path / "x.html")], capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr == "fluvix: error: the two runs share no step (no date in common); there is nothing to compare\n"
    assert not (tmp_path / "x.html").exists()
