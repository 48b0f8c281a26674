"""The report's figures: one year everywhere, units on every axis, and the measures a modeller
looks for (reliability, resilience, vulnerability, hydropower, minimum flows, end-of-year storage,
flow-duration curves of distinct water)."""

import re
import subprocess

import numpy as np
import pandas as pd
import pytest

import fluvix
import fluvix.report
from conftest import TUTORIAL, cli_run, tutorial_copy
from fluvix._basin import BasinInfo


def summary_table(text, head):
    """A table by year of the run summary ("  shortage by year ..."): its year texts and rows."""
    lines = text.splitlines()
    i = next(k for k, l in enumerate(lines) if l.startswith("  " + head))
    names = re.split(r"\s{2,}", lines[i + 1].strip())[1:]
    rows = {}
    for l in lines[i + 2:]:
        if not re.match(r"    \d{4}", l):
            break
        cells = l.split()
        rows[cells[0].rstrip("*")] = [float(c.replace(",", "")) for c in cells[1:]]
    return lines[i], names, rows


def water_year(doc):
    doc["time"]["accrualDate"] = "1989-10-01"


YEARS = [
    # (model edit, year option, the name of the year, the first label)
    (None, None, "calendar years", 1990),
    (water_year, None, "water years from 1 October (time.accrualDate)", "1989-90"),
    (water_year, "calendar", "calendar years", 1990),
]


@pytest.mark.parametrize("edit,year,named,first", YEARS, ids=["calendar", "water", "water model, calendar asked"])
def test_one_year_in_the_summary_the_tables_and_the_report(tmp_path, edit, year, named, first):
    results = fluvix.load(tutorial_copy(tmp_path, edit)).run(year=year)
    annual = results.shortage(annual=True)
    assert annual.attrs["year"] == named
    assert annual.index[0] == first
    # The run summary counts the same years, and names them the same way.
    head, names, rows = summary_table(results.summary_text, "shortage by year")
    assert head.endswith(named)
    assert names == list(annual.columns)
    assert {str(k): list(v) for k, v in annual.iterrows()} == rows
    head, names, rows = summary_table(results.summary_text, "end-of-year storage")
    assert named in head
    eoy = results.end_of_year_storage().pivot(index="year", columns="reservoir", values="storage")
    assert {str(k): [eoy.loc[k, n] for n in names] for k in eoy.index} == rows
    if year == "calendar":
        by_hand = results.shortage().groupby(results.shortage().index.year).sum()
        assert annual.to_dict() == by_hand.to_dict()
    text = fluvix.report.render(results)
    assert f"<th>years</th><td>{named}</td>" in text
    assert text.count(f"Years: {named}.") >= 2


def test_the_command_and_the_package_give_the_same_page(tmp_path, fluvix_cmd):
    model = tutorial_copy(tmp_path, water_year)
    status, _, err, _ = cli_run(fluvix_cmd, model, tmp_path / "r")
    assert status == 0, err
    for year in (None, "calendar"):
        out = tmp_path / f"{year}.html"
        extra = ["--year", year] if year else []
        p = subprocess.run([fluvix_cmd, "report", str(tmp_path / "r"), "--model", model, "--out", str(out), *extra],
                           capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        results = fluvix.read_results(tmp_path / "r", model=model)
        results.year = year
        results.report(tmp_path / "expected.html")
        assert out.read_text() == (tmp_path / "expected.html").read_text()
        assert ("water years from 1 October" in out.read_text()) == (year is None)
    # Water years of a model that has none: refused in one line, by the run as by the report.
    p = subprocess.run([fluvix_cmd, "run", TUTORIAL, "--out", str(tmp_path / "w"), "--year", "water"],
                       capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr == ("fluvix: error: --year water: water years start on the accrual date (time.accrualDate), "
                        "but its accrual date is 1 January; use calendar years\n")
    assert not (tmp_path / "w").exists()
    with pytest.raises(ValueError, match="its accrual date is 1 January"):
        fluvix.load(TUTORIAL).run(year="water")
    p = subprocess.run([fluvix_cmd, "report", str(tmp_path / "r"), "--model", TUTORIAL, "--year", "water",
                        "--out", str(tmp_path / "w.html")], capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr == ("fluvix: error: water years start on the accrual date (time.accrualDate), but its accrual "
                        "date is 1 January; use calendar years\n")


def test_every_figure_names_its_units():
    results = fluvix.load(TUTORIAL).run()
    text = fluvix.report.render(results)
    figures = re.findall(r'<svg (?!id="fx-map").*?</svg>', text, re.S)
    assert len(figures) >= 3
    for svg in figures:
        labels = " ".join(re.findall(r">([^<>]+)</text>", svg))
        assert re.search(r"\((AF|AF per time step|%)\)", labels), labels[:300]
    assert "(AF per time step)" in text and "(AF)" in text


def frame(rows, kind="demand", **cols):
    """A nodes table of one object over consecutive months from 1990."""
    n = len(rows)
    t = pd.DataFrame({"date": pd.date_range("1990-01-01", periods=n, freq="MS"), "step": range(n), "name": "X",
                      "type": kind})
    for k, v in cols.items():
        t[k] = v
    return t


def test_reliability_resilience_and_vulnerability_by_their_definitions():
    # Months with no demand (2 and 6) do not count: the demand's steps fail, meet, fail, fail, meet, fail.
    demand = [10, 10, 0, 10, 10, 10, 0, 20]
    short = [5, 0, 0, 10, 4, 0, 0, 5]
    nodes = frame(demand, demand=demand, shortage=short)
    perf = fluvix.Results(nodes, pd.DataFrame(columns=["date", "step", "name", "flow"])).demand_performance()
    row = perf.iloc[0]
    assert row["steps with demand"] == 6 and row["steps met"] == 2
    assert row["reliability"] == pytest.approx(2 / 6)
    # Failures followed by a step: 0 (met next), 2 (fails), 3 (met next): 2 of 3 recover.
    assert row["resilience"] == pytest.approx(2 / 3)
    # Events: {5}, {10, 4}, {5 of 20}: largest shortage 5, 10, 5; as shares 0.5, 1.0, 0.25.
    assert row["failure events"] == 3
    assert row["vulnerability"] == pytest.approx(20 / 3)
    assert row["vulnerability (share of demand)"] == pytest.approx(1.75 / 3)
    never = fluvix.Results(frame([1, 1], demand=[1, 1], shortage=[0, 0]),
                           pd.DataFrame(columns=["date", "step", "name", "flow"])).demand_performance().iloc[0]
    assert never["reliability"] == 1 and np.isnan(never["resilience"]) and never["vulnerability"] == 0


def test_hydropower_energy_is_power_times_the_steps_hours():
    nodes = frame([0] * 14, kind="reservoir", storage_end=100.0, power=[100.0, 0.0, 50.0] + [10.0] * 11,
                  head=[20.0, 0.0, 30.0] + [25.0] * 11)
    r = fluvix.Results(nodes, pd.DataFrame(columns=["date", "step", "name", "flow"]),
                       basin=BasinInfo({"settings": {"timeStep": "Monthly"}, "nodes": [], "links": []}))
    hp = r.hydropower().set_index("year")
    hours = [744, 672, 744, 720, 744, 720, 744, 744, 720, 744, 720, 744]
    assert hp.loc[1990, "energy (MWh)"] == pytest.approx((100 * 744 + 50 * 744 + 10 * sum(hours[3:])) / 1000)
    assert hp.loc[1991, "energy (MWh)"] == pytest.approx(10 * (744 + 672) / 1000)
    assert hp.loc[1990, "largest power"] == 100
    # The head of the steps that generated only.
    assert hp.loc[1990, "mean head"] == pytest.approx((20 + 30 + 25 * 9) / 11)


def test_minimum_flow_compliance_counts_the_steps_below_the_minimum():
    links = pd.DataFrame({"date": pd.date_range("1990-01-01", periods=4, freq="MS"), "step": range(4),
                          "name": "Reach", "from": "A", "to": "B", "flow": [150.0, 90.0, 200.0, 149.0]})
    nodes = frame([0] * 4, kind="non_storage")
    basin = BasinInfo({"links": [{"name": "Reach", "from": "A", "to": "B", "min": 150}], "nodes": []})
    m = fluvix.Results(nodes, links, basin=basin).minimum_flows().iloc[0]
    assert (m["steps"], m["steps met"], m["share met"]) == (4, 2, 0.5)
    assert (m["total deficit"], m["largest deficit"]) == (61, 60)
    # A whole run holds its minimums: the engine makes them bounds.
    howto = TUTORIAL.replace("tutorial/tutorial.json", "howto/minimum-flow.json")
    run = fluvix.load(howto).run().minimum_flows()
    assert list(run["link"]) == ["River to Sea"] and (run["share met"] == 1).all()


def test_flow_duration_curves_skip_links_that_carry_the_same_water():
    dates = pd.date_range("1990-01-01", periods=3, freq="MS")
    flows = {"Upper": [10, 20, 30], "Same water": [10, 20, 30], "Canal": [5, 5, 9], "Dry": [0, 0, 0]}
    links = pd.concat([pd.DataFrame({"date": dates, "step": range(3), "name": k, "flow": v})
                       for k, v in flows.items()])
    r = fluvix.Results(frame([0] * 3, kind="sink"), links)
    assert fluvix.report._default_links(r) == ["Upper", "Canal"]
