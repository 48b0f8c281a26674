"""The HTML report of a run: one self-contained file (inline SVG drawn by matplotlib, no network
access needed) with the run summary, storage traces, annual shortage, flow-duration curves and
the basin's water balance.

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

plt.rcParams["svg.fonttype"] = "none"  # text stays text: smaller files, selectable labels
plt.rcParams["svg.hashsalt"] = "fluvix"  # the same results give the same file

# The balance closes when its residual is within this share of the inflow (rounding of the tables).
CLOSING_TOLERANCE = 1e-6


def _svg(fig):
    buf = io.StringIO()
    fig.savefig(buf, format="svg", bbox_inches="tight", metadata={"Date": None})
    plt.close(fig)
    text = buf.getvalue()
    return text[text.index("<svg"):]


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


def _storage_section(results, largest):
    storage = results.storage()
    if storage.empty:
        return "<p>The basin has no reservoirs.</p>"
    order = storage.max().sort_values(ascending=False).index.tolist()
    shown, rest = order[:largest], order[largest:]
    fig, ax = plt.subplots(figsize=(9, 4))
    for name in shown:
        ax.plot(storage.index, storage[name], label=name, linewidth=1.2)
    ax.set_ylabel("storage at the end of the step")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
    head = (f"<p>The {len(shown)} largest of {len(order)} reservoirs (by their highest storage).</p>"
            if rest else "")
    parts = [head, _svg(fig)]
    if rest:
        # The others are drawn in the page from their data, one at a time.
        data = {n: [None if v != v else float(v) for v in storage[n]] for n in rest}
        dates = [d.strftime("%Y-%m-%d") for d in storage.index]
        options = "".join(f'<option value="{html.escape(n)}">{html.escape(n)}</option>' for n in rest)
        parts.append(
            '<p><label>Another reservoir: <select id="other-reservoir">'
            f'<option value="">(choose)</option>{options}</select></label></p>'
            '<div id="other-trace"></div>'
            f'<script>const fluvixDates={json.dumps(dates)};const fluvixStorage={json.dumps(data)};</script>'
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
    add("text", {x: L, y: H - 8, "font-size": 11}, fluvixDates[0]);
    add("text", {x: W - 10, y: H - 8, "text-anchor": "end", "font-size": 11}, fluvixDates[fluvixDates.length - 1]);
    box.appendChild(svg);
  });
})();
</script>"""


def _shortage_section(results):
    annual = results.shortage(annual=True)
    if annual.empty:
        return "<p>The basin has no demands.</p>"
    short = annual.loc[:, annual.sum() > 0]
    parts = []
    if short.empty:
        parts.append("<p>No demand was short in any year.</p>")
    else:
        top = short.sum().sort_values(ascending=False).index[:10]
        fig, ax = plt.subplots(figsize=(9, 3.5))
        years = np.arange(len(short.index))
        width = 0.8 / len(top)
        for k, name in enumerate(top):
            ax.bar(years + k * width, short[name], width, label=name)
        ax.set_xticks(years + 0.4 - width / 2, [str(y) for y in short.index])
        ax.set_ylabel("shortage in the year")
        ax.grid(axis="y", alpha=0.3)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
        parts.append(_svg(fig))
        if len(short.columns) > len(top):
            parts.append(f"<p>The chart shows the {len(top)} demands with the largest total shortage; "
                         "the table lists every demand that was short.</p>")
    parts.append(_table(short if not short.empty else annual, "year"))
    return "".join(parts)


def _default_links(results, count=4):
    mean = results.links.groupby("name", sort=False)["flow"].mean()
    return mean.sort_values(ascending=False).index[:count].tolist()


def _duration_section(results, links):
    fig, ax = plt.subplots(figsize=(9, 4))
    for name in links:
        flow = np.sort(results.flow(name).to_numpy(dtype=float))[::-1]
        exceed = 100.0 * np.arange(1, len(flow) + 1) / (len(flow) + 1)
        ax.plot(exceed, flow, label=name)
    ax.set_xlabel("share of steps the flow is equalled or exceeded (%)")
    ax.set_ylabel("flow per step")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    return _svg(fig)


def _balance_section(results):
    balance = results.water_balance()
    scale = max(abs(balance["inflow"]), 1.0)
    closes = abs(balance["residual"]) <= CLOSING_TOLERANCE * scale
    rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{_number(v)}</td></tr>" for k, v in balance.items())
    verdict = ("The balance closes: inflow equals consumption, losses, outflow and the change in storage."
               if closes else "The balance does not close: the residual is the water not accounted for.")
    cls = "closes" if closes else "open"
    return (f'<table class="balance"><tbody>{rows}</tbody></table><p class="{cls}">{verdict}</p>'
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
                   ("objects", "priority", "steps", "first step", "last step", "largest amount at stake"))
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
    facts = [
        ("steps", n["step"].nunique()),
        ("from", n["date"].min().strftime("%Y-%m-%d")),
        ("to (first day of the last step)", n["date"].max().strftime("%Y-%m-%d")),
        ("nodes in the tables", n["name"].nunique()),
        ("links in the tables", results.links["name"].nunique()),
        ("reservoirs", len(results.reservoirs)),
        ("demands", len(results.demands)),
    ]
    rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{html.escape(str(v))}</td></tr>" for k, v in facts)
    text = f"<pre>{html.escape(results.summary_text)}</pre>" if results.summary_text else ""
    return f"<table>{rows}</table>{text}"


_STYLE = """body{font-family:sans-serif;max-width:1100px;margin:2em auto;color:#222}
h1{font-size:1.6em}h2{font-size:1.25em;border-bottom:1px solid #ccc;margin-top:2em}
table{border-collapse:collapse;font-size:.9em;margin:.5em 0}td,th{border:1px solid #ddd;padding:.2em .6em}
td{text-align:right}th{text-align:left;background:#f6f6f6}pre{background:#f6f6f6;padding:.8em;font-size:.85em}
.closes{color:#1a6b1a;font-weight:bold}.open{color:#a00;font-weight:bold}svg{max-width:100%;height:auto}"""


def render(results, title="Fluvix run report", links=None, largest=10):
    """The report as one HTML text."""
    links = list(links) if links else _default_links(results)
    sections = [
        ("Run summary", _summary_section(results, title)),
        ("Storage", _storage_section(results, largest)),
        ("Annual shortage by demand", _shortage_section(results)),
        ("Flow-duration curves", _duration_section(results, links)),
        ("Water balance of the basin", _balance_section(results)),
        ("Ties: allocations the priorities left open", _ties_section(results)),
    ]
    body = "".join(f"<h2>{html.escape(h)}</h2>{s}" for h, s in sections)
    return (f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>{html.escape(title)}</title>'
            f"<style>{_STYLE}</style></head><body><h1>{html.escape(title)}</h1>{body}</body></html>\n")


def write_report(results, path, title="Fluvix run report", links=None, largest=10):
    from ._output import refuse_output, write_atomically

    # Never over the tables it reads, nor into a device or a pipe.
    refuse_output(path, getattr(results, "files", ()), "the report")
    text = render(results, title=title, links=links, largest=largest)

    def write(tmp):
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)

    write_atomically(path, write)


def main(argv=None):
    from ._errors import FluvixError
    from ._output import refuse_output
    from ._results import read_results

    parser = argparse.ArgumentParser(prog="fluvix report", description="Writes an HTML report of a run's results.")
    parser.add_argument("results", help="the nodes table (NAME_nodes.csv) or a folder with one run's tables")
    parser.add_argument("--out", default="report.html", help="the HTML file to write")
    parser.add_argument("--link", action="append", default=[], help="a link whose flow-duration curve to draw")
    parser.add_argument("--reservoirs", type=int, default=10, help="how many of the largest reservoirs to draw")
    args = parser.parse_args(argv)
    try:
        results = read_results(args.results)
        refuse_output(args.out, results.files, "the report", option="--out")
        for name in args.link:
            results.flow(name)
        results.report(args.out, links=args.link, reservoirs=args.reservoirs)
    except (FluvixError, OSError, KeyError, ValueError) as e:
        text = e.args[0] if isinstance(e, KeyError) and e.args else e
        print(f"fluvix: error: {' '.join(str(text).split())}", file=sys.stderr)
        return 1
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
