"""The HTML report: self-contained, with every section, and a water balance that closes."""

import os
import re
import shutil
import subprocess

import pytest

import fluvix
from conftest import TUTORIAL, cli_run, generate, kind_of, make_special, special_refusal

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
    # Routed water and seepage returns that arrive at the outlet without a link.
    ("generated, returns at the sink",
     ("--nodes", "27", "--years", "3", "--routing", "0.5", "--groundwater", "0.6", "--reservoir-share", "0.3",
      "--accuracy", "--seed", "1")),
    # Flow-through returns flow on to the river: not consumed.
    ("generated, flow-through", ("--nodes", "17", "--years", "1", "--flow-through", "--seed", "2")),
    # A group's mother holds her children's water and evaporation: they count once.
    ("generated, groups", ("--nodes", "40", "--years", "2", "--reservoir-share", "0.5", "--groups", "0.6",
                           "--evaporation", "--seed", "4")),
    ("generated, groups with accounts", ("--nodes", "40", "--years", "2", "--reservoir-share", "0.5", "--groups",
                                         "0.6", "--group-accounts", "--evaporation", "--seed", "6")),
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
    res = n[(n["type"] == "reservoir") & (n["mother"].fillna("") == "")]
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
    misspelt = subprocess.run([fluvix_cmd, "report", str(tmp_path), "--out", str(out), "--link", "Farm Canel"],
                              capture_output=True, text=True)
    assert misspelt.returncode == 1
    assert misspelt.stderr == "fluvix: error: the results have no link named 'Farm Canel'; did you mean 'Farm Canal'?\n"


def _damage_nodes(text):
    lines = text.splitlines(keepends=True)
    header, rows = lines[0], lines[1:]
    half = len(rows) // 2
    return {
        # Cut within a row: the rows before it cover steps the report would show as the whole run.
        "cut mid-row": (header + "".join(rows[:half]) + rows[half][:17],
                        "the last row is cut off (the file does not end with a line break); the table is incomplete"),
        # Cut at a line end within a step: that step lacks rows.
        "cut at a line end": (header + "".join(rows[:half + 1]), ", step 0 has 9; the table is incomplete or damaged"),
        "header only": (header, "the table has its header but no rows (no step was written)"),
        "a column gone": (header.replace(",storage_end,", ",storage_fin,") + "".join(rows), "no column 'storage_end'"),
        "empty": ("", "the file is empty, not a result table"),
        "a bad date": (header + rows[0].replace("1990-", "199O-", 1) + "".join(rows[1:]),
                       "line 2: the date '199O-01-01' is not a date (YYYY-MM-DD)"),
    }


def test_the_report_command_refuses_damaged_tables_in_one_line(tmp_path, fluvix_cmd):
    status, _, err, _ = cli_run(fluvix_cmd, TUTORIAL, tmp_path / "run")
    assert status == 0, err
    good = (tmp_path / "run" / "tutorial_nodes.csv").read_text()
    links = (tmp_path / "run" / "tutorial_links.csv").read_text()
    cases = dict(_damage_nodes(good))
    # A whole step gone from the end of the nodes table: the links table still has it.
    steps = {line.split(",")[1] for line in good.splitlines()[1:]}
    last = max(steps, key=int)
    cases["the last step gone"] = ("".join(l for l in good.splitlines(keepends=True) if l.split(",")[1] != last),
                                   f"but the nodes table")
    for what, (text, expected) in cases.items():
        folder = tmp_path / what.replace(" ", "_")
        folder.mkdir()
        nodes = folder / "tutorial_nodes.csv"
        nodes.write_text(text)
        (folder / "tutorial_links.csv").write_text(links)
        out = folder / "r.html"
        p = subprocess.run([fluvix_cmd, "report", str(folder), "--out", str(out)], capture_output=True, text=True)
        assert p.returncode != 0, what
        assert p.stderr.count("\n") == 1, (what, p.stderr)
        assert p.stderr.startswith("fluvix: error: "), (what, p.stderr)
        assert str(folder / "tutorial_") in p.stderr, (what, p.stderr)
        assert expected in p.stderr, (what, p.stderr)
        assert not out.exists(), what
    # The .partial tables of a run that failed in its first step read as no steps; the report refuses them.
    folder = tmp_path / "partial"
    folder.mkdir()
    (folder / "tutorial_nodes.csv.partial").write_text(good.splitlines(keepends=True)[0])
    (folder / "tutorial_links.csv.partial").write_text(links.splitlines(keepends=True)[0])
    assert fluvix.read_results(folder / "tutorial_nodes.csv.partial").nodes.empty
    p = subprocess.run([fluvix_cmd, "report", str(folder / "tutorial_nodes.csv.partial"), "--out",
                        str(folder / "r.html")], capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr == (f"fluvix: error: {folder / 'tutorial_nodes.csv.partial'}: the table has its header but no "
                        "rows (no step was written); there is nothing to report\n")
    assert not (folder / "r.html").exists()
    # The links table is read with the same checks.
    folder = tmp_path / "links_cut"
    folder.mkdir()
    (folder / "tutorial_nodes.csv").write_text(good)
    (folder / "tutorial_links.csv").write_text(links[:-5])
    p = subprocess.run([fluvix_cmd, "report", str(folder), "--out", str(folder / "r.html")], capture_output=True,
                       text=True)
    assert p.returncode == 1
    assert p.stderr == (f"fluvix: error: {folder / 'tutorial_links.csv'}: the last row is cut off (the file does not "
                        "end with a line break); the table is incomplete\n")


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


def test_a_file_size_limit_stops_a_run_with_the_reason(tmp_path, fluvix_cmd):
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    # The limit is the child's alone; the command itself decides what the signal of the limit does.
    p = subprocess.run([fluvix_cmd, "run", TUTORIAL, "--out", str(tmp_path), "--no-progress"], capture_output=True,
                       text=True, preexec_fn=limit)
    assert p.returncode == 1, p.stderr
    lines = [l for l in p.stderr.splitlines() if "Couldn't write the output file" in l]
    assert lines, p.stderr
    assert all(l.endswith(": File too large") for l in lines), lines
    assert "fluvix: the run's result files could not all be written (see above)" in p.stderr
    assert not (tmp_path / "tutorial_nodes.csv").exists()


SPECIAL = ["pipe", "device", "folder"]


@pytest.mark.parametrize("kind", SPECIAL)
def test_the_report_is_not_written_into_a_device_a_pipe_or_a_folder(tmp_path, fluvix_cmd, kind):
    status, _, err, _ = cli_run(fluvix_cmd, TUTORIAL, tmp_path / "r")
    assert status == 0, err
    out = tmp_path / kind
    if not make_special(out, kind):
        pytest.skip(f"this user may not make a {kind}")
    p = subprocess.run([fluvix_cmd, "report", str(tmp_path / "r"), "--out", str(out)], capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 1
    assert p.stderr == special_refusal(out, kind)
    assert kind_of(out) == kind
    # The package's own call refuses it as well.
    with pytest.raises(fluvix.FluvixError, match="not a regular file"):
        fluvix.read_results(tmp_path / "r").report(out)
    assert kind_of(out) == kind


@pytest.mark.parametrize("table", ["tutorial_nodes.csv", "tutorial_links.csv", "a hard link to the nodes table"])
def test_the_report_is_not_written_over_a_table_it_reads(tmp_path, fluvix_cmd, table):
    status, _, err, _ = cli_run(fluvix_cmd, TUTORIAL, tmp_path / "r")
    assert status == 0, err
    tables = {n: (tmp_path / "r" / n).read_bytes() for n in ("tutorial_nodes.csv", "tutorial_links.csv")}
    out = tmp_path / "r" / table
    if table.startswith("a hard link"):
        out = tmp_path / "nodes-link.csv"
        os.link(tmp_path / "r" / "tutorial_nodes.csv", out)
    for results in (tmp_path / "r", tmp_path / "r" / "tutorial_nodes.csv"):
        p = subprocess.run([fluvix_cmd, "report", str(results), "--out", str(out)], capture_output=True, text=True)
        assert p.returncode == 1
        assert p.stderr.startswith(f"fluvix: error: --out {out} is ") and p.stderr.endswith(
            " the report reads; write elsewhere\n"), p.stderr
        assert p.stderr.count("\n") == 1
        assert {n: (tmp_path / "r" / n).read_bytes() for n in tables} == tables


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
