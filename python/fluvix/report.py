"""The HTML report of a run: one self-contained file (inline SVG drawn by matplotlib and a network
map drawn by a small inline script; nothing is fetched) with the run summary, the map, storage,
end-of-year storage against targets, annual shortage, the demands' reliability, hydropower,
minimum-flow compliance, flow-duration curves, the basin's water balance and the ties. Every
table by year uses one year: calendar, or water years from the accrual date (--year).

As a command: python3 -m fluvix.report RESULTS --out report.html [--link NAME ...], which is what
`fluvix report` runs. RESULTS is a nodes table (NAME_nodes.csv) or a folder with one run's tables.
"""

import argparse
import html
import io
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from ._map import MAP_STYLE, map_section  # noqa: E402

plt.rcParams["svg.fonttype"] = "none"  # text stays text: smaller files, selectable labels
plt.rcParams["svg.hashsalt"] = "fluvix"  # the same results give the same file

# The balance closes when its residual is within this share of the inflow (rounding of the tables).
CLOSING_TOLERANCE = 1e-6


def _svg(fig):
    buf = io.StringIO()
    fig.savefig(buf, format="svg", bbox_inches="tight", metadata={"Date": None})
    plt.close(fig)
    text = buf.getvalue()
    text = text[text.index("<svg"):]
    # The file's licence and format notes (RDF) are of no use inside a page.
    a, b = text.find("<metadata>"), text.find("</metadata>")
    return text[:a] + text[b + len("</metadata>"):] if a >= 0 and b > a else text


def _number(v):
    if v != v:  # NaN
        return ""
    return f"{v:,.0f}" if abs(v - round(v)) < 1e-9 or abs(v) >= 1000 else f"{v:,.2f}"


def _table(frame, index_name):
    head = "".join(f"<th>{html.escape(str(c))}</th>" for c in [index_name, *frame.columns])
    rows = []
    for idx, row in frame.iterrows():
        cells = "".join(f"<td>{_number(float(v))}</td>" for v in row)
        rows.append(f"<tr><th>{html.escape(str(idx))}</th>{cells}</tr>")
    return f"<table><thead><tr>{head}</tr></thead><tbody>{''.join(rows)}</tbody></table>"


def _storage_section(results, largest, other=None):
    storage = results.storage()
    if storage.empty:
        return "<p>The basin has no reservoirs.</p>"
    unit = results.basin.storage_unit
    order = storage.max().sort_values(ascending=False).index.tolist()
    shown, rest = order[:largest], order[largest:]
    fig, ax = plt.subplots(figsize=(9, 4))
    b = other.storage() if other is not None else None
    for k, name in enumerate(shown):
        line, = ax.plot(storage.index, storage[name], label=name + (" (a)" if b is not None else ""), linewidth=1.2)
        if b is not None and name in b.columns:
            ax.plot(b.index, b[name], label=name + " (b)", linewidth=1.2, linestyle="--", color=line.get_color())
    ax.set_ylabel(f"storage at the end of the step ({unit})")
    ax.set_xlabel("date")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
    head = (f"<p>The {len(shown)} largest of {len(order)} reservoirs (by their highest storage).</p>"
            if rest else "")
    parts = [head, _svg(fig)]
    if rest and other is None:
        # The others are drawn in the page from their data, one at a time.
        data = {n: [None if v != v else float(v) for v in storage[n]] for n in rest}
        dates = [d.strftime("%Y-%m-%d") for d in storage.index]
        options = "".join(f'<option value="{html.escape(n)}">{html.escape(n)}</option>' for n in rest)
        parts.append(
            '<p><label>Another reservoir: <select id="other-reservoir">'
            f'<option value="">(choose)</option>{options}</select></label></p>'
            '<div id="other-trace"></div>'
            f'<script>const fluvixDates={json.dumps(dates)};const fluvixStorage={json.dumps(data)};'
            f'const fluvixUnit={json.dumps(unit)};</script>'
            + _TRACE_SCRIPT)
    return "".join(parts)


_TRACE_SCRIPT = """<script>
(function () {
  const sel = document.getElementById("other-reservoir"), box = document.getElementById("other-trace");
  sel.addEventListener("change", function () {
    const v = fluvixStorage[sel.value];
    box.innerHTML = "";
    if (!v) return;
    const W = 800, H = 260, L = 70, B = 30, ys = v.filter(x => x !== null);
    const lo = Math.min(0, ...ys), hi = Math.max(...ys) || 1;
    const px = i => L + (W - L - 10) * i / Math.max(1, v.length - 1), py = y => H - B - (H - B - 10) * (y - lo) / (hi - lo);
    const pts = v.map((y, i) => y === null ? null : px(i).toFixed(1) + "," + py(y).toFixed(1)).filter(p => p);
    const ns = "http://www.w3.org/2000/svg", svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 " + W + " " + H); svg.setAttribute("width", W);
    const add = (tag, attrs, text) => { const e = document.createElementNS(ns, tag);
      for (const k in attrs) e.setAttribute(k, attrs[k]); if (text) e.textContent = text; svg.appendChild(e); };
    add("polyline", {points: pts.join(" "), fill: "none", stroke: "#1f77b4", "stroke-width": 1.5});
    add("line", {x1: L, y1: H - B, x2: W - 10, y2: H - B, stroke: "#444"});
    add("line", {x1: L, y1: 10, x2: L, y2: H - B, stroke: "#444"});
    add("text", {x: L - 5, y: py(hi) + 4, "text-anchor": "end", "font-size": 11}, Math.round(hi).toLocaleString());
    add("text", {x: L - 5, y: py(lo) + 4, "text-anchor": "end", "font-size": 11}, Math.round(lo).toLocaleString());
    add("text", {x: 12, y: (H - B) / 2, "font-size": 11, transform: "rotate(-90 12 " + (H - B) / 2 + ")",
                 "text-anchor": "middle"}, "storage (" + fluvixUnit + ")");
    add("text", {x: L, y: H - 8, "font-size": 11}, fluvixDates[0]);
    add("text", {x: W - 10, y: H - 8, "text-anchor": "end", "font-size": 11}, fluvixDates[fluvixDates.length - 1]);
    box.appendChild(svg);
  });
})();
</script>"""


def _frame_table(frame, index=False):
    """A table of mixed columns: numbers formatted, texts escaped."""
    if index:
        frame = frame.reset_index()
    head = "".join(f"<th>{html.escape(str(c))}</th>" for c in frame.columns)
    rows = []
    for row in frame.itertuples(index=False, name=None):
        cells = []
        for k, v in enumerate(row):
            if frame.columns[k] == "year":
                cells.append(f"<th>{html.escape(str(v))}</th>")
            elif isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(v, bool):
                cells.append(f"<td>{_number(float(v))}</td>")
            else:
                tag = "th" if k == 0 else "td"
                cells.append(f"<{tag}>{html.escape(str(v))}</{tag}>")
        rows.append(f"<tr>{''.join(cells)}</tr>")
    return f"<table><thead><tr>{head}</tr></thead><tbody>{''.join(rows)}</tbody></table>"


def _shortage_section(results, other=None):
    annual = results.shortage(annual=True)
    if annual.empty:
        return "<p>The basin has no demands.</p>"
    unit = results.basin.flow_unit
    years_text = annual.attrs["year"]
    b = None
    if other is not None:
        # Both runs by the first one's year.
        b = other.shortage()
        b = b.groupby(results.year_rule().labels(b.index), sort=False).sum()
    short = annual.loc[:, annual.sum() > 0]
    if b is not None:
        short = annual.loc[:, (annual.sum() > 0) | b.reindex(columns=annual.columns).fillna(0).sum().gt(0)]
    parts = [f"<p>Years: {html.escape(years_text)}.</p>"]
    if short.empty:
        parts.append("<p>No demand was short in any year.</p>")
    else:
        top = short.sum().sort_values(ascending=False).index[:10]
        fig, ax = plt.subplots(figsize=(9, 3.5))
        years = np.arange(len(short.index))
        runs = [("", short)] if b is None else [(" (a)", short), (" (b)", b.reindex(index=short.index))]
        width = 0.8 / (len(top) * len(runs))
        k = 0
        colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
        for c, name in enumerate(top):
            for suffix, table in runs:
                values = table[name] if name in table.columns else np.zeros(len(years))
                # One colour a demand; run b hatched.
                ax.bar(years + k * width, values, width, label=name + suffix, color=colours[c % len(colours)],
                       hatch="//" if suffix == " (b)" else None, edgecolor="white" if suffix == " (b)" else None)
                k += 1
        ax.set_xticks(years + 0.4 - width / 2, [str(y) for y in short.index])
        ax.set_xlabel(years_text)
        ax.set_ylabel(f"shortage in the year ({unit})")
        ax.grid(axis="y", alpha=0.3)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
        parts.append(_svg(fig))
        if len(short.columns) > len(top):
            parts.append(f"<p>The chart shows the {len(top)} demands with the largest total shortage; "
                         "the table lists every demand that was short.</p>")
    parts.append(f"<p>Shortage in {html.escape(unit)}:</p>")
    parts.append(_table(short if not short.empty else annual, "year"))
    return "".join(parts)


def _performance_section(results):
    perf = results.demand_performance()
    if perf.empty:
        return "<p>The basin has no demands.</p>"
    unit = results.basin.flow_unit
    perf = perf.rename(columns={"vulnerability": f"vulnerability ({unit})"})
    for c in ("reliability", "resilience", "vulnerability (share of demand)"):
        perf[c] = [("" if v != v else f"{100 * v:.1f} %") for v in perf[c]]
    return (_frame_table(perf)
            + "<p>Only steps with a demand count; a step fails when the demand is short. Reliability: the "
              "share of those steps fully met. Resilience: of the failing steps followed by a step with a "
              "demand, the share followed by a met one (empty: the demand never failed). Vulnerability: "
              "the mean, over failure events (runs of failing steps), of the event's largest shortage in one "
              "step, in units and as a share of that step's demand.</p>")


def _hydropower_section(results):
    hp = results.hydropower()
    if hp.empty:
        return "<p>No reservoir generated power (none has a plant with <code>powmax</code>).</p>"
    b = results.basin
    hp = hp.rename(columns={"mean power": f"mean power ({b.power_unit})",
                            "largest power": f"largest power ({b.power_unit})",
                            "mean head": f"mean head ({b.head_unit})"})
    years = hp.attrs["year"]
    fig, ax = plt.subplots(figsize=(9, 3.5))
    for plant, g in hp.groupby("plant", sort=False):
        ax.plot([str(y) for y in g["year"]], g["energy (MWh)"], marker="o", label=plant)
    ax.set_ylabel("energy in the year (MWh)")
    ax.set_xlabel(years)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
    note = " With peakGeneration the power is over the generating hours, so the energy overstates it." \
        if b.peak else ""
    return (f"<p>Years: {html.escape(years)}. Energy is each step's mean power times the step's hours; the "
            f"head is the mean of the steps that generated.{note}</p>" + _svg(fig) + _frame_table(hp))


def _minimum_section(results):
    mins = results.minimum_flows()
    if not results.basin.known:
        return "<p>Without the model file the minimums are not known (give it with --model).</p>"
    if mins.empty:
        return "<p>No link has a minimum flow (<code>min</code>).</p>"
    unit = results.basin.flow_unit
    mins = mins.rename(columns={"minimum": f"minimum ({unit} per step)", "total deficit": f"total deficit ({unit})",
                                "largest deficit": f"largest deficit ({unit})"})
    mins["share met"] = [f"{100 * v:.1f} %" for v in mins["share met"]]
    return (_frame_table(mins) + "<p>A step meets the minimum when the water entering the link (the tables' "
            "<code>flow</code>) is at least the link's <code>min</code>; the deficit is what it lacks.</p>")


def _end_storage_section(results):
    eoy = results.end_of_year_storage()
    if eoy.empty:
        return "<p>The basin has no reservoirs.</p>"
    unit = results.basin.storage_unit
    years = eoy.attrs["year"]
    eoy = eoy.rename(columns={"storage": f"storage ({unit})", "target": f"target ({unit})",
                              "above target": f"above target ({unit})"})
    names = list(dict.fromkeys(eoy["reservoir"]))
    diff = eoy.pivot(index="year", columns="reservoir", values=f"above target ({unit})")
    below = int((diff < 0).sum().sum())
    # A row per year: storage and target side by side for a few reservoirs, else storage less target.
    if len(names) <= 4:
        cols = {}
        for n in names:
            one = eoy[eoy["reservoir"] == n].set_index("year")
            cols[f"{n}: storage ({unit})"] = one[f"storage ({unit})"]
            cols[f"{n}: target ({unit})"] = one[f"target ({unit})"]
        wide = pd.DataFrame(cols)
        what = "storage and target"
    else:
        wide = diff[names].rename(columns=lambda n: f"{n} ({unit})")
        what = "storage less target"
    wide = wide.reindex(list(dict.fromkeys(eoy["year"])))
    wide.index.name = "year"
    return (f"<p>Years: {html.escape(years)}. The storage at the end of the year's last step against that "
            f"step's target ({what}); {below} reservoir-year{'s' if below != 1 else ''} ended below target.</p>"
            + _frame_table(wide, index=True))


def _default_links(results, count=4):
    from ._analysis import distinct_links

    return distinct_links(results, count)


def _duration_section(results, links, other=None):
    fig, ax = plt.subplots(figsize=(9, 4))
    for name in links:
        runs = [("", results)] if other is None else [(" (a)", results), (" (b)", other)]
        color = None
        for suffix, r in runs:
            if (r.links["name"] == name).sum() == 0:
                continue
            flow = np.sort(r.flow(name).to_numpy(dtype=float))[::-1]
            exceed = 100.0 * np.arange(1, len(flow) + 1) / (len(flow) + 1)
            line, = ax.plot(exceed, flow, label=name + suffix, color=color,
                            linestyle="--" if suffix == " (b)" else "-")
            color = line.get_color()
    ax.set_xlabel("share of steps the flow is equalled or exceeded (%)")
    ax.set_ylabel(f"flow ({results.basin.flow_label})")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    return ("<p>The links of largest mean flow that carry distinct water (a link whose flow equals one "
            "already drawn, step by step, is the same water and is left out).</p>" + _svg(fig))


def _balance_section(results):
    balance = results.water_balance()
    scale = max(abs(balance["inflow"]), 1.0)
    closes = abs(balance["residual"]) <= CLOSING_TOLERANCE * scale
    rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{_number(v)}</td></tr>" for k, v in balance.items())
    verdict = ("The balance closes: inflow equals consumption, losses, outflow and the change in storage."
               if closes else "The balance does not close: the residual is the water not accounted for.")
    cls = "closes" if closes else "open"
    return (f"<p>Over the run, in {html.escape(results.basin.flow_unit)}.</p>"
            f'<table class="balance"><tbody>{rows}</tbody></table><p class="{cls}">{verdict}</p>'
            "<p>Outflow is what reaches the sinks (through links, and as routed and groundwater returns) "
            "plus reservoir spill; consumption is what the demands were delivered less what of it "
            "infiltrated and less their flow-through returns; routed water in transit is what routing links "
            "took out and have not yet delivered.</p>")


def _ties_section(results):
    if not results.ties_checked:
        return "<p>The run wrote no ties table (it ran with --no-tie-check).</p>"
    ties = results.ties
    if ties.empty:
        return "<p>None: the priorities decided the allocation of every step.</p>"
    groups = ties.groupby("objects", sort=False).agg(
        steps=("step", "nunique"), first=("date", "min"), last=("date", "max"),
        priority=("priority", lambda p: " ".join(sorted({str(v) for v in p if isinstance(v, str)}))),
        largest=("amount", "max")).sort_values("steps", ascending=False)
    head = "".join(f"<th>{h}</th>" for h in
                   ("objects", "priority", "steps", "first step", "last step",
                    f"largest amount at stake ({results.basin.flow_unit})"))
    rows = "".join(
        f"<tr><th>{html.escape(objects)}</th><td>{html.escape(g['priority'])}</td><td>{g['steps']}</td>"
        f"<td>{g['first']:%Y-%m-%d}</td><td>{g['last']:%Y-%m-%d}</td><td>{_number(g['largest'])}</td></tr>"
        for objects, g in groups.iterrows())
    return (f"<table><thead><tr>{head}</tr></thead><tbody>{rows}</tbody></table>"
            "<p>In these steps another allocation of the same cost existed: the priorities do not decide "
            "between the objects of a row, and another solver may split the water differently. The largest "
            "amount is the most that could move between them in one step. Give them different priorities, "
            "or share the water with a split.</p>")


def _summary_section(results, title):
    n = results.nodes
    b = results.basin
    facts = [
        ("steps", n["step"].nunique()),
        ("from", n["date"].min().strftime("%Y-%m-%d")),
        ("to (first day of the last step)", n["date"].max().strftime("%Y-%m-%d")),
        ("nodes in the tables", n["name"].nunique()),
        ("links in the tables", results.links["name"].nunique()),
        ("reservoirs", len(results.reservoirs)),
        ("demands", len(results.demands)),
        ("flow units", b.flow_label),
        ("storage units", b.storage_unit),
        ("years", results.year_rule().describe()),
    ]
    if not b.known:
        facts.append(("model file", "not found beside the tables: model units, calendar years, no minimums"))
    rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{html.escape(str(v))}</td></tr>" for k, v in facts)
    text = (f"<details><summary>the run's own summary</summary><pre>{html.escape(results.summary_text)}</pre>"
            "</details>" if results.summary_text else "")
    return f"<table>{rows}</table>{text}"


_STYLE = """body{font-family:sans-serif;max-width:1100px;margin:2em auto;color:#222}
h1{font-size:1.6em}h2{font-size:1.25em;border-bottom:1px solid #ccc;margin-top:2em}
table{border-collapse:collapse;font-size:.9em;margin:.5em 0}td,th{border:1px solid #ddd;padding:.2em .6em}
td{text-align:right}th{text-align:left;background:#f6f6f6}pre{background:#f6f6f6;padding:.8em;font-size:.85em}
.closes{color:#1a6b1a;font-weight:bold}.open{color:#a00;font-weight:bold}svg{max-width:100%;height:auto}
"""

# Where the map's objects link to: their plots and tables.
_ANCHORS = {"#reservoir": ["#sec-storage", "storage plot"], "#demand": ["#sec-shortage", "shortage by year"],
            "#links": ["#sec-fdc", "flow-duration curves"], "#group": ["#sec-storage", "storage plot"]}


def _page(title, sections):
    body = "".join(f'<section id="{key}"><h2>{html.escape(h)}</h2>{s}</section>' for key, h, s in sections)
    return (f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>{html.escape(title)}</title>'
            f"<style>{_STYLE}{MAP_STYLE}</style></head><body><h1>{html.escape(title)}</h1>{body}</body></html>\n")


def render(results, title="Fluvix run report", links=None, largest=10, map_nodes=400):
    """The report as one HTML text."""
    links = list(links) if links else _default_links(results)
    sections = [
        ("sec-summary", "Run summary", _summary_section(results, title)),
        ("sec-map", "Network map", map_section(results, max_nodes=map_nodes, anchors=_ANCHORS)),
        ("sec-storage", "Storage", _storage_section(results, largest)),
        ("sec-eoy", "End-of-year storage against targets", _end_storage_section(results)),
        ("sec-shortage", "Annual shortage by demand", _shortage_section(results)),
        ("sec-rrv", "Reliability, resilience and vulnerability of the demands", _performance_section(results)),
        ("sec-hydro", "Hydropower", _hydropower_section(results)),
        ("sec-min", "Minimum-flow compliance", _minimum_section(results)),
        ("sec-fdc", "Flow-duration curves", _duration_section(results, links)),
        ("sec-balance", "Water balance of the basin", _balance_section(results)),
        ("sec-ties", "Ties: allocations the priorities left open", _ties_section(results)),
    ]
    return _page(title, sections)


def _differences(comparison, what, unit):
    by_year = getattr(comparison, what + "_by_year")
    if by_year.empty:
        return "<p>Nothing shared to compare.</p>"
    changed = by_year[by_year["sign"] != 0]
    total = (by_year.groupby(level="name", sort=False)["difference"].agg(["sum", "min", "max"])
             .rename(columns={"sum": "b - a, all years", "min": "smallest b - a in a year",
                              "max": "largest b - a in a year"}))
    head = (f"<p>By year ({html.escape(comparison.year)}), in {html.escape(unit)}: "
            f"{len(changed)} of {len(by_year)} object-years differ.</p>")
    return head + _table(total, "name")


def render_compare(a, b, title="Two runs compared", year=None, map_nodes=400):
    """The page of two runs (a, b): both in every plot; the map and the tables show b - a."""
    comparison = a.compare(b, year=year)
    left = comparison.left_out_text()
    names = f"<p>a: {html.escape(a.name or a.path or 'run a')}; b: {html.escape(b.name or b.path or 'run b')}.</p>"
    note = (f"<p>Compared on the objects and steps both runs have; left out:</p><pre>{html.escape(left)}</pre>"
            if left else "<p>The runs share every object and step.</p>")
    links = [n for n in _default_links(a) if (b.links["name"] == n).any()]
    fu, su = a.basin.flow_unit, a.basin.storage_unit
    sections = [
        ("sec-summary", "The two runs", names + note),
        ("sec-map", "Network map: b - a", map_section(a, other=b, max_nodes=map_nodes, anchors=_ANCHORS)),
        ("sec-storage", "Storage", _storage_section(a, 10, other=b)
         + "<h3>End-of-year storage, b - a</h3>" + _differences(comparison, "storage", su)),
        ("sec-shortage", "Annual shortage by demand", _shortage_section(a, other=b)
         + "<h3>Shortage, b - a</h3>" + _differences(comparison, "shortage", fu)),
        ("sec-fdc", "Flow-duration curves", _duration_section(a, links, other=b)
         + "<h3>Link flow, b - a</h3>" + _differences(comparison, "flow", fu)),
    ]
    return _page(title, sections), comparison


def write_report(results, path, title="Fluvix run report", links=None, largest=10):
    from ._output import refuse_output, write_atomically

    # Never over the tables it reads, nor into a device or a pipe.
    refuse_output(path, getattr(results, "files", ()), "the report")
    text = render(results, title=title, links=links, largest=largest)

    def write(tmp):
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)

    write_atomically(path, write)


def write_compare(a, b, path, title=None, year=None):
    from ._output import refuse_output, write_atomically

    refuse_output(path, tuple(getattr(a, "files", ())) + tuple(getattr(b, "files", ())), "the comparison")
    saved = a.year
    a.year = year if year is not None else a.year
    try:
        text, comparison = render_compare(a, b, title=title or "Two runs compared", year=year)
    finally:
        a.year = saved

    def write(tmp):
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)

    write_atomically(path, write)
    return comparison


def _error(e):
    text = e.args[0] if isinstance(e, KeyError) and e.args else e
    print(f"fluvix: error: {' '.join(str(text).split())}", file=sys.stderr)
    return 1


def main(argv=None):
    from ._errors import FluvixError
    from ._output import refuse_output
    from ._results import read_results

    parser = argparse.ArgumentParser(prog="fluvix report", description="Writes an HTML report of a run's results.")
    parser.add_argument("results", help="the nodes table (NAME_nodes.csv) or a folder with one run's tables")
    parser.add_argument("--out", default="report.html", help="the HTML file to write")
    parser.add_argument("--link", action="append", default=[], help="a link whose flow-duration curve to draw")
    parser.add_argument("--reservoirs", type=int, default=10, help="how many of the largest reservoirs to draw")
    parser.add_argument("--model", help="the model file (default: NAME.json beside the tables)")
    parser.add_argument("--year", choices=("calendar", "water"),
                        help="calendar years, or water years from the accrual date (default: as the model)")
    args = parser.parse_args(argv)
    try:
        results = read_results(args.results, model=args.model)
        results.year = args.year
        results.year_rule()
        refuse_output(args.out, results.files, "the report", option="--out")
        for name in args.link:
            results.flow(name)
        results.report(args.out, links=args.link, reservoirs=args.reservoirs)
    except (FluvixError, OSError, KeyError, ValueError) as e:
        return _error(e)
    print(f"wrote {args.out}")
    return 0


def compare_main(argv=None):
    from ._errors import FluvixError
    from ._output import refuse_output
    from ._results import read_results

    parser = argparse.ArgumentParser(prog="fluvix compare", description="Writes an HTML page of two runs compared.")
    parser.add_argument("run_a", help="run a: its nodes table (NAME_nodes.csv) or the folder of its tables")
    parser.add_argument("run_b", help="run b, the same way")
    parser.add_argument("--out", default="compare.html", help="the HTML file to write")
    parser.add_argument("--model-a", help="run a's model file (default: NAME.json beside its tables)")
    parser.add_argument("--model-b", help="run b's model file (default: NAME.json beside its tables)")
    parser.add_argument("--year", choices=("calendar", "water"),
                        help="calendar years, or water years from the accrual date (default: as the models)")
    args = parser.parse_args(argv)
    try:
        a = read_results(args.run_a, model=args.model_a)
        b = read_results(args.run_b, model=args.model_b)
        refuse_output(args.out, a.files + b.files, "the comparison", option="--out")
        comparison = write_compare(a, b, args.out, year=args.year,
                                   title=f"{a.name or 'a'} (a) and {b.name or 'b'} (b) compared")
    except (FluvixError, OSError, KeyError, ValueError) as e:
        return _error(e)
    left = comparison.left_out_text()
    if left:
        print("compared on the objects and steps both runs have; left out:")
        for line in left.splitlines():
            print("  " + line)
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
