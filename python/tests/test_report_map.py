"""The report's network map: drawn in the page from the run's own numbers, without the engine's
objects, at the model's positions or in layers, folded for a large basin, and its numbers at a
step equal to the tables'."""

import json
import re
import shutil
import subprocess

import pytest

import fluvix
import fluvix.report
from conftest import TUTORIAL, generate, tutorial_copy


def map_data(text):
    return json.loads(re.search(r'<script id="fx-data" type="application/json">(.*?)</script>', text).group(1))


def map_svg(text):
    return re.search(r'<svg id="fx-map".*?</svg>', text, re.S).group(0)


def real_names(results):
    """The model's own nodes and links of the tables (not the engine's routing ends)."""
    doc = results.basin.doc
    return {n["name"] for n in doc["nodes"]}, {l["name"] for l in doc["links"]}


BASINS = [
    ("tutorial", None),
    # Routing links end at the engine's EndRouting nodes, joined on by ZeroFlowLinks.
    ("routing", ("--nodes", "60", "--years", "1", "--routing", "0.6", "--seed", "3")),
    ("routing and groundwater", ("--nodes", "80", "--years", "1", "--routing", "0.3", "--groundwater", "0.4",
                                 "--seed", "5")),
]


@pytest.mark.parametrize("label,options", BASINS, ids=[b[0] for b in BASINS])
def test_the_map_draws_the_models_objects_only_and_fetches_nothing(tmp_path, label, options):
    model = TUTORIAL if options is None else generate(tmp_path, *options)
    results = fluvix.load(model).run()
    text = fluvix.report.render(results)
    svg, data = map_svg(text), map_data(text)
    nodes, links = real_names(results)
    assert sorted(n["n"] for n in data["nodes"]) == sorted(nodes)
    assert sorted(l["n"] for l in data["links"]) == sorted(links)
    if options is not None:
        # The tables do hold engine-made objects here; none reaches the page.
        assert results.links["name"].str.startswith("ZeroFlowLink").any()
        assert not re.search(r"EndRouting\d|ZeroFlowLink\d", text)
    assert svg.count('class="fx-l"') == len(links)
    assert len(re.findall(r'class="fx-n ', svg)) == len(nodes)
    # A routing link is drawn to the node its water reaches, not to the engine's end of it.
    doc = results.basin.doc
    index = {n["n"]: i for i, n in enumerate(data["nodes"])}
    for l in data["links"]:
        rec = next(x for x in doc["links"] if x["name"] == l["n"])
        assert (l["a"], l["b"]) == (index[rec["from"]], index[rec["to"]])
    # Offline: no URL but the SVG namespaces, no fetch of any kind.
    urls = re.findall(r"(\S*)(https?://[^\s\"'<>)]+)", text)
    assert {u for _, u in urls} <= {"http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"}, urls
    assert all(re.fullmatch(r"xmlns(:xlink)?=\"", before) for before, _ in urls), urls
    assert not re.search(r"url\((?!#)|@import", text)
    assert not re.search(r"\b(fetch|XMLHttpRequest|import\s*\()", text)
    assert not re.search(r'<(script|link|img)[^>]*\b(src|href)=', text)


def drawn_at(svg, i):
    """Where node i is drawn: its centre."""
    m = re.search(rf'data-i="{i}" cx="([-\d.]+)" cy="([-\d.]+)"', svg)
    if m:
        return float(m.group(1)), float(m.group(2))
    m = re.search(rf'data-i="{i}"><rect x="([-\d.]+)" y="([-\d.]+)"', svg)
    if m:
        return float(m.group(1)) + 14, float(m.group(2)) + 12
    m = re.search(rf'data-i="{i}" points="([-\d.]+),([-\d.]+)', svg)
    return float(m.group(1)) + 11, float(m.group(2)) + 8


def test_the_map_takes_the_models_drawing_positions(tmp_path):
    points = {}

    def place(doc):
        for k, n in enumerate(doc["nodes"]):
            points[n["name"]] = (100.0 + 37 * k, 500.0 - 23 * (k % 4))
            n["graphics"] = {"point": list(points[n["name"]])}

    results = fluvix.load(tutorial_copy(tmp_path, place)).run()
    text = fluvix.report.render(results)
    assert "Layout: the model file's drawing positions" in text
    svg, data = map_svg(text), map_data(text)
    for i, n in enumerate(data["nodes"]):
        assert drawn_at(svg, i) == points[n["n"]], n["n"]
    # Without positions: a tree down the river, each node below every node that feeds it.
    text = fluvix.report.render(fluvix.load(TUTORIAL).run())
    assert "Layout: a tree down the river" in text
    svg, data = map_svg(text), map_data(text)
    for l in data["links"]:
        assert drawn_at(svg, l["a"])[1] < drawn_at(svg, l["b"])[1], l["n"]


def test_a_large_basin_is_folded_onto_its_main_stem_and_keeps_every_unit(tmp_path):
    model = generate(tmp_path, "--nodes", "300", "--years", "1", "--reservoir-share", "0.15", "--seed", "7")
    results = fluvix.load(model).run()
    text = fluvix.report.render(results, map_nodes=100)
    data = map_data(text)
    assert "folds every other node into a group" in text
    groups = [n for n in data["nodes"] if n["k"] == "group"]
    stem = [n for n in data["nodes"] if n["k"] != "group"]
    assert groups and len(data["nodes"]) < 100
    # Every node is on the stem or in exactly one group.
    assert len(stem) + sum(g["m"] for g in groups) == results.nodes["name"].nunique()
    # The drawn storage and shortage of each step are the basin's.
    n = results.nodes
    for t in (0, len(data["dates"]) // 2, len(data["dates"]) - 1):
        rows = n[n["step"] == t]
        storage = sum(x["s"][t] for x in data["nodes"] if x.get("s"))
        shortage = sum(x["sh"][t] for x in data["nodes"] if x.get("sh"))
        assert storage == round(rows.loc[rows["type"] == "reservoir", "storage_end"].sum())
        assert shortage == round(rows.loc[rows["type"] == "demand", "shortage"].sum())


def _titles_at(page, step, tmp_path):
    """The map's hover texts after the page has opened at a step (the slider's own handler)."""
    p = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--virtual-time-budget=5000",
                        "--dump-dom", page.as_uri() + f"#step={step}"], capture_output=True, text=True, timeout=180,
                       check=True)
    svg = map_svg(p.stdout)
    slider = re.search(r'id="fx-date">([^<]*)<', p.stdout).group(1)
    titles = [t.replace("&amp;", "&") for t in re.findall(r"<title>(.*?)</title>", svg, re.S)]
    return slider, titles


def _number(text):
    return float(text.replace(",", ""))


@pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")
@pytest.mark.parametrize("accuracy", [False, True], ids=["units", "hundredths"])
def test_the_maps_numbers_at_a_step_are_the_tables(tmp_path, accuracy):
    if accuracy:
        model = generate(tmp_path, "--nodes", "40", "--years", "1", "--accuracy", "--reservoir-share", "0.2",
                         "--seed", "2")
    else:
        model = TUTORIAL
    results = fluvix.load(model).run()
    page = tmp_path / "report.html"
    results.report(page)
    n, l = results.nodes, results.links
    for step in (0, 7):
        date, titles = _titles_at(page, step, tmp_path)
        assert date.startswith(f"{n.loc[n['step'] == step, 'date'].iloc[0]:%Y-%m-%d} (step {step} of")
        nodes = n[n["step"] == step].set_index("name")
        links = l[l["step"] == step].set_index("name")
        seen = 0
        for t in titles:
            lines = t.split("\n")
            name = lines[0].rsplit(" (", 1)[0]
            flow = re.fullmatch(r"flow ([-\d,.]+) .*", lines[1]) if len(lines) > 1 else None
            if name in links.index and flow:
                assert _number(flow.group(1)) == pytest.approx(links.loc[name, "flow"]), name
                seen += 1
            for line in lines[1:]:
                m = re.match(r"storage ([-\d,.]+) of", line)
                if m:
                    assert _number(m.group(1)) == pytest.approx(nodes.loc[name, "storage_end"]), name
                    seen += 1
                m = re.match(r"demand ([-\d,.]+), shortage ([-\d,.]+)", line)
                if m:
                    assert _number(m.group(1)) == pytest.approx(nodes.loc[name, "demand"]), name
                    assert _number(m.group(2)) == pytest.approx(nodes.loc[name, "shortage"]), name
                    seen += 1
        reservoirs = (nodes["type"] == "reservoir").sum()
        demands = (nodes["type"] == "demand").sum()
        assert seen == len(links) + reservoirs + demands


def test_names_with_markup_stay_text(tmp_path):
    evil = {"City": "<img src=x onerror=alert(1)>", "Low Lake": "</script><script>alert(2)</script>"}

    def rename(doc):
        for n in doc["nodes"]:
            n["name"] = evil.get(n["name"], n["name"])
        for l in doc["links"]:
            l["from"], l["to"] = evil.get(l["from"], l["from"]), evil.get(l["to"], l["to"])
            l["name"] = evil.get(l["name"], l["name"])

    results = fluvix.load(tutorial_copy(tmp_path, rename)).run()
    text = fluvix.report.render(results)
    assert "<img" not in text
    assert "<script>alert" not in text
    # The names are still there, as text and as data.
    assert "&lt;img src=x onerror=alert(1)&gt;" in text
    assert evil["Low Lake"] in [n["n"] for n in map_data(text)["nodes"]]
