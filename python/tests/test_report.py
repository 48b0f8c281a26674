"""The HTML report: self-contained, with every section, and a water balance that closes."""

import os
import re
import shutil
import subprocess

import pytest

import fluvix
from conftest import TUTORIAL, cli_run, generate

pytestmark = pytest.mark.usefixtures("fluvix_cmd")


def assert_balance_closes(results):
    b = results.water_balance()
    assert b["inflow"] > 0
    out = b.drop(["inflow", "residual"]).sum()
    assert abs(b["inflow"] - out) <= 1e-6 * b["inflow"]
    assert b["residual"] == pytest.approx(b["inflow"] - out, abs=1e-6)


BASINS = [
    ("tutorial", None),
    ("generated, evaporation", ("--nodes", "120", "--years", "3", "--no-returns", "--evaporation", "--seed", "5")),
    ("generated, daily", ("--nodes", "60", "--years", "1", "--no-returns", "--timestep", "Daily", "--seed", "9")),
    ("generated, returns", ("--nodes", "200", "--years", "5", "--seed", "3")),
    ("generated, routing and groundwater",
     ("--nodes", "200", "--years", "5", "--routing", "0.2", "--groundwater", "0.3", "--seed", "3")),
]


@pytest.mark.parametrize("label,options", BASINS, ids=[b[0] for b in BASINS])
def test_the_water_balance_closes(tmp_path, label, options):
    model = TUTORIAL if options is None else generate(tmp_path, *options)
    results = fluvix.load(model).run()
    assert_balance_closes(results)
    if options is not None and "--evaporation" in options:
        assert results.water_balance()["evaporation"] > 0
    # The balance's terms are the tables' own sums.
    n = results.nodes
    res = n[n["type"] == "reservoir"]
    assert results.water_balance()["change in storage"] == pytest.approx(
        res[res["step"] == n["step"].max()]["storage_end"].sum() - res[res["step"] == 0]["storage_start"].sum())
    path = tmp_path / "report.html"
    results.report(path)
    text = path.read_text()
    assert 'class="closes"' in text


def test_the_report_is_self_contained_with_every_section(tmp_path):
    results = fluvix.load(TUTORIAL).run()
    path = tmp_path / "report.html"
    results.report(path, links=["Farm Canal", "City Pipeline"])
    text = path.read_text()
    assert "<h1>Tutorial basin: run report</h1>" in text
    for heading in ("Run summary", "Storage", "Annual shortage by demand", "Flow-duration curves",
                    "Water balance of the basin"):
        assert f"<h2>{heading}</h2>" in text
    # Nothing is fetched: no external scripts, styles or images.
    assert not re.search(r'(src|href)="(https?:)?//', text)
    assert text.count("<svg") >= 3
    for name in ("High Lake", "Low Lake", "Wetland", "Farm Canal", "City Pipeline"):
        assert name in text
    assert f"<td>{results.shortage(annual=True).loc[1992, 'Wetland']:,.0f}</td>" in text


def test_a_big_basin_draws_the_largest_reservoirs_and_lists_the_rest(tmp_path):
    model = generate(tmp_path, "--nodes", "400", "--years", "1", "--no-returns", "--reservoir-share", "0.1",
                     "--seed", "3")
    results = fluvix.load(model).run()
    largest = results.storage().max().sort_values(ascending=False).index.tolist()
    assert len(largest) > 10
    text = fluvix.report.render(results)
    options = re.findall(r'<option value="([^"]+)">', text)
    assert sorted(options) == sorted(largest[10:])
    assert "The 10 largest of" in text


def test_the_report_command_reads_a_runs_tables(tmp_path, fluvix_cmd):
    status, _, err, _ = cli_run(fluvix_cmd, TUTORIAL, tmp_path)
    assert status == 0, err
    out = tmp_path / "r.html"
    p = subprocess.run([fluvix_cmd, "report", str(tmp_path), "--out", str(out), "--link", "Farm Canal"],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    expected = tmp_path / "expected.html"
    fluvix.read_results(tmp_path).report(expected, links=["Farm Canal"])
    assert out.read_text() == expected.read_text()
    assert "<title>tutorial: run report</title>" in out.read_text()
    bad = subprocess.run([fluvix_cmd, "report", str(tmp_path), "--out", str(out), "--link", "Nowhere"],
                         capture_output=True, text=True)
    assert bad.returncode == 1
    assert bad.stderr == "fluvix: error: the results have no link named 'Nowhere'\n"


@pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")
def test_the_report_renders_in_headless_chromium(tmp_path):
    import matplotlib.image

    page = tmp_path / "report.html"
    fluvix.load(TUTORIAL).run().report(page)
    shot = tmp_path / "shot.png"
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--window-size=1000,1400",
                    f"--screenshot={shot}", page.as_uri()], capture_output=True, timeout=120, check=True)
    pixels = matplotlib.image.imread(shot)
    assert pixels.shape[:2] == (1400, 1000)
    # Something was drawn: the page is not a blank sheet.
    assert pixels[..., :3].std() > 0.05


def test_the_report_names_the_ties_the_run_found(tmp_path):
    tie = os.path.join(os.path.dirname(TUTORIAL), "..", "howto", "priority-tie.json")
    results = fluvix.load(tie).run()
    assert list(results.ties.columns) == ["date", "step", "objects", "priority", "amount"]
    assert results.ties_checked
    assert set(results.ties["objects"]) == {"City (demand); Farm (demand); City Pipeline (link); Farm Canal (link)"}
    assert sorted(results.ties["step"]) == [2, 3, 4, 5]
    # The most that could move: what one demand has and the other lacks.
    for _, row in results.ties.iterrows():
        step = results.nodes[results.nodes["date"] == row["date"]].set_index("name")
        city = step.loc["City", "demand"] - step.loc["City", "shortage"]
        farm = step.loc["Farm", "demand"] - step.loc["Farm", "shortage"]
        room_city = step.loc["City", "shortage"]
        room_farm = step.loc["Farm", "shortage"]
        assert row["amount"] == max(min(city, room_farm), min(farm, room_city))
    text = fluvix.report.render(results)
    assert "<h2>Ties: allocations the priorities left open</h2>" in text
    assert "<th>City (demand); Farm (demand); City Pipeline (link); Farm Canal (link)</th><td>10</td><td>4</td>" in text

    decided = fluvix.load(TUTORIAL).run()
    assert decided.ties.empty and decided.ties_checked
    assert "None: the priorities decided the allocation of every step." in fluvix.report.render(decided)
