"""The report's network map: an SVG of the basin drawn in the page, with the run's numbers by step
inline and a small plain script (slider, play, hover and tap). Nothing is fetched.

Layout: the model file's drawing positions (graphics.point) when every node drawn has one, else
a tree down the river (each node above the node it drains to, the outlets at the bottom).
A basin of more than max_nodes nodes (400 by default) is drawn as its main stem (from the sink
that receives the most water, upstream along the link of largest mean flow at every node) with
every other node folded into a group at the stem node it drains to (what drains to no stem node
joins the group of the node it hangs on): a group shows the sum of its members' storage, demand
and shortage, and its links the sum of the flows between it and the stem.
"""

import html
import json
import math
from collections import defaultdict, deque

import numpy as np

KINDS = ("reservoir", "demand", "non_storage", "sink", "group")


def _ints(values, scale):
    return [None if v != v else int(round(v * scale)) for v in values]


class _Net:
    """The real nodes and links in drawing terms, with their numbers by step."""

    def __init__(self, results):
        basin = results.basin
        n, l = results.nodes, results.links
        first = n[n["step"] == n["step"].min()]
        self.names = [x for x in first["name"] if not basin.engine_node(x)]
        self.kind = dict(zip(first["name"], first["type"]))
        self.index = {x: i for i, x in enumerate(self.names)}
        self.dates = sorted(n["date"].unique())
        lf = l[l["step"] == l["step"].min()] if not l.empty else l
        # An engine-made end ("EndRouting7") stands for the node its zero-flow link goes on to.
        onward = {r["from"]: r["to"] for _, r in lf.iterrows() if basin.engine_link(r["name"])}
        self.links = []
        for _, r in lf.iterrows():
            if basin.engine_link(r["name"]):
                continue
            a, b = onward.get(r["from"], r["from"]), onward.get(r["to"], r["to"])
            if a in self.index and b in self.index:
                self.links.append((r["name"], self.index[a], self.index[b]))
        self.flow = {}
        self.cap = {}
        if self.links:
            names = [x[0] for x in self.links]
            rows = l[l["name"].isin(names)]
            flow = rows.pivot(index="date", columns="name", values="flow").reindex(self.dates)
            # Tables without bounds: every link is drawn as one without a capacity.
            hi = (rows.pivot(index="date", columns="name", values="hi").reindex(self.dates) if "hi" in rows.columns
                  else None)
            for name in names:
                self.flow[name] = flow[name].to_numpy(dtype=float)
                h = hi[name].to_numpy(dtype=float) if hi is not None else np.full(len(self.dates), np.nan)
                self.cap[name] = np.where(basin.unbounded(h), np.nan, h)
        self.storage, self.demand, self.shortage = {}, {}, {}
        for kind, cols in (("reservoir", ("storage_end",)), ("demand", ("demand", "shortage"))):
            rows = n[(n["type"] == kind) & n["name"].isin(self.index)]
            if rows.empty:
                continue
            for col in cols:
                t = rows.pivot(index="date", columns="name", values=col).reindex(self.dates)
                target = self.storage if col == "storage_end" else getattr(self, col)
                for name in t.columns:
                    target[name] = t[name].to_numpy(dtype=float)
        caps = basin.capacity
        self.res_cap = {x: caps.get(x, np.nanmax(v) if np.any(v == v) else 0.0) for x, v in self.storage.items()}
        self.positions = basin.positions
        self.members = {}  # a group's members


def _main_stem(net):
    mean = {name: float(np.nanmean(net.flow[name])) if len(net.flow[name]) else 0.0 for name, _, _ in net.links}
    into = defaultdict(list)
    out = defaultdict(list)
    for name, a, b in net.links:
        into[b].append((mean[name], a))
        out[a].append(b)
    sinks = [i for i, x in enumerate(net.names) if net.kind[x] == "sink"] or \
        [i for i in range(len(net.names)) if not out[i]]
    if not sinks:
        return [0]
    start = max(sinks, key=lambda i: (sum(m for m, _ in into[i]), -i))
    stem, seen = [start], {start}
    while True:
        feeds = [(m, a) for m, a in into[stem[-1]] if a not in seen]
        if not feeds:
            break
        _, nxt = max(feeds, key=lambda p: (p[0], -p[1]))
        stem.append(nxt)
        seen.add(nxt)
    return stem


def _fold(net):
    """The drawing of a large basin: the main stem and a group per stem node."""
    stem = _main_stem(net)
    on_stem = set(stem)
    owner = {s: s for s in stem}
    up, down = defaultdict(list), defaultdict(list)
    for _, a, b in net.links:
        up[b].append(a)
        down[a].append(b)
    # First what drains to each stem node, then what hangs on any of that (a demand fed from a
    # tributary, a canal off the stem), claimed by the group of the node it hangs on.
    for s in stem:
        queue = deque([s])
        while queue:
            v = queue.popleft()
            for w in up[v]:
                if w not in owner:
                    owner[w] = s
                    queue.append(w)
    queue = deque(owner)
    while queue:
        v = queue.popleft()
        for w in down[v] + up[v]:
            if w not in owner:
                owner[w] = owner[v]
                queue.append(w)
    for i in range(len(net.names)):
        owner.setdefault(i, None)
    groups = defaultdict(list)
    for i, s in owner.items():
        if i not in on_stem:
            groups[s].append(i)
    names = [net.names[s] for s in stem]
    kind = {x: net.kind[x] for x in names}
    gid = {}
    for s, members in groups.items():
        where = f"at {net.names[s]}" if s is not None else "apart from the stem"
        g = f"{len(members)} node{'s' if len(members) > 1 else ''} {where}"
        gid[s] = len(names)
        names.append(g)
        kind[g] = "group"
    pos = {s: k for k, s in enumerate(stem)}

    def drawn(i):
        return pos[i] if i in on_stem else gid[owner[i]]

    folded = _Net.__new__(_Net)
    folded.names, folded.kind, folded.dates = names, kind, net.dates
    folded.index = {x: i for i, x in enumerate(names)}
    folded.positions = {}
    folded.flow, folded.cap, folded.links = {}, {}, []
    agg = {}
    for name, a, b in net.links:
        da, db = drawn(a), drawn(b)
        if da == db:
            continue
        if a in on_stem and b in on_stem:
            folded.links.append((name, da, db))
            folded.flow[name], folded.cap[name] = net.flow[name], net.cap[name]
            continue
        key = (da, db)
        if key not in agg:
            agg[key] = f"{names[da]} to {names[db]}"
            folded.links.append((agg[key], da, db))
            folded.flow[agg[key]] = np.zeros(len(net.dates))
            folded.cap[agg[key]] = np.zeros(len(net.dates))
        folded.flow[agg[key]] = folded.flow[agg[key]] + np.nan_to_num(net.flow[name])
        folded.cap[agg[key]] = folded.cap[agg[key]] + net.cap[name]  # unbounded stays unbounded
    folded.storage, folded.demand, folded.shortage, folded.res_cap = {}, {}, {}, {}
    for x in names:
        if kind[x] != "group":
            for t in ("storage", "demand", "shortage"):
                if x in getattr(net, t):
                    getattr(folded, t)[x] = getattr(net, t)[x]
            if x in net.res_cap:
                folded.res_cap[x] = net.res_cap[x]
    folded.members = {}
    for s, members in groups.items():
        g = names[gid[s]]
        folded.members[g] = len(members)
        mem = [net.names[i] for i in members]
        for t in ("storage", "demand", "shortage"):
            series = [getattr(net, t)[m] for m in mem if m in getattr(net, t)]
            if series:
                getattr(folded, t)[g] = np.nansum(series, axis=0)
        caps = [net.res_cap[m] for m in mem if m in net.res_cap]
        if caps:
            folded.res_cap[g] = float(sum(caps))
    return folded, len(stem)


def _layout(net):
    """Positions: the model's, or a tree down the river. Each node hangs below the node it drains
    to (its out-link of largest mean flow), the outlets at the bottom; a node with no way on (a
    demand that returns nothing) hangs below the node that feeds it most."""
    n = len(net.names)
    if n and all(x in net.positions for x in net.names) and len({net.positions[x] for x in net.names}) > 1:
        return [net.positions[x] for x in net.names], "the model file's drawing positions"
    mean = {name: float(np.nanmean(net.flow[name])) if len(net.flow[name]) else 0.0 for name, _, _ in net.links}
    down, feed = {}, {}
    has_out = {a for _, a, b in net.links if a != b}
    # Downstream is toward an outlet: never into a dead end (a demand that returns nothing).
    onward = {b for _, _, b in net.links if b in has_out or net.kind[net.names[b]] == "sink"}
    for name, a, b in net.links:
        if a == b:
            continue
        if b in onward and (a not in down or mean[name] > down[a][0]):
            down[a] = (mean[name], b)
        if b not in feed or mean[name] > feed[b][0]:
            feed[b] = (mean[name], a)
    # The tree: parent[v] is downstream of v (level below), or for a dead end its feeder (above).
    parent = {v: down[v][1] for v in down}
    hangs = {v: feed[v][1] for v in feed if v not in down and net.kind[net.names[v]] != "sink"}
    children = defaultdict(list)
    level = {}

    def resolve(v):
        path = []
        while v not in level:
            if v in path:  # a loop: cut it here
                level[v] = 0
                break
            path.append(v)
            if v in parent:
                v = parent[v]
            elif v in hangs:
                v = hangs[v]
            else:
                level[v] = 0
                break
        for w in reversed(path):
            if w in level:
                continue
            up = parent.get(w, hangs.get(w))
            level[w] = level[up] + 1 if w in parent else level[up] - 1
        return level

    for v in range(n):
        resolve(v)
    roots = []
    for v in range(n):
        up = parent.get(v, hangs.get(v))
        below = v in parent and up is not None and level[v] == level[up] + 1
        hung = v not in parent and up is not None and level[v] == level[up] - 1
        if below or hung:
            children[up].append(v)
        else:
            roots.append(v)
    weight = {}

    def size(v):
        stack, order = [v], []
        while stack:
            w = stack.pop()
            if w in weight:
                continue
            weight[w] = 0
            order.append(w)
            stack.extend(c for c in children[w] if c not in weight)
        for w in reversed(order):
            weight[w] = 1 + sum(weight[c] for c in children[w])
        return weight[v]

    for r in roots:
        size(r)
    x = {}
    cursor = [0.0]

    def place(root):
        # Leaves left to right, the largest branch of a node in the middle of its others.
        stack = [(root, False)]
        while stack:
            v, done = stack.pop()
            if not done and v in x:
                continue
            kids = sorted((c for c in children[v] if c in weight), key=lambda c: -weight[c])
            kids = kids[1::2][::-1] + kids[0::2]
            if done:
                # Straight above its largest branch: the main stem runs straight down.
                x[v] = x[max(kids, key=lambda c: weight[c])] if kids else x[v]
                continue
            if not kids:
                x[v] = cursor[0]
                cursor[0] += 1.0
                continue
            stack.append((v, True))
            stack.extend((c, False) for c in reversed(kids))

    for r in sorted(roots, key=lambda r: -weight[r]):
        place(r)
        cursor[0] += 1.0
    for v in range(n):  # what a loop kept from every root
        if v not in x:
            x[v] = cursor[0]
            cursor[0] += 1.0
    top = max(level.values(), default=0)
    return [(x[i] * 90.0, (top - level[i]) * 70.0) for i in range(n)], "a tree down the river"


def _svg(net, xy):
    xs = [p[0] for p in xy] or [0.0]
    ys = [p[1] for p in xy] or [0.0]
    pad = 60.0
    # Names are written to the right of the nodes of a small basin.
    right = pad + (8.0 * max((len(x) for x in net.names), default=0) if len(net.names) <= 60 else 0.0)
    x0, y0 = min(xs) - pad, min(ys) - pad
    w, h = max(xs) - min(xs) + pad + right, max(ys) - min(ys) + 2 * pad
    # A small basin is drawn at about its own size, a large one at the page's width.
    parts = [f'<svg id="fx-map" xmlns="http://www.w3.org/2000/svg" viewBox="{x0:.0f} {y0:.0f} {w:.0f} {h:.0f}" '
             f'width="{min(w * 1.2, 1100):.0f}" '
             f'role="img" aria-label="network map"><g id="fx-links">']
    for k, (name, a, b) in enumerate(net.links):
        (xa, ya), (xb, yb) = xy[a], xy[b]
        parts.append(f'<line class="fx-l" data-i="{k}" x1="{xa:.1f}" y1="{ya:.1f}" x2="{xb:.1f}" y2="{yb:.1f}">'
                     f'<title>{html.escape(name)}</title></line>')
    parts.append('</g><g id="fx-nodes">')
    for i, name in enumerate(net.names):
        x, y = xy[i]
        kind = net.kind[name]
        t = f"<title>{html.escape(name)}</title>"
        if kind == "reservoir" or (kind == "group" and name in net.res_cap):
            parts.append(f'<g class="fx-n fx-{kind}" data-i="{i}"><rect x="{x - 14:.1f}" y="{y - 12:.1f}" '
                         f'width="28" height="24" class="fx-box"/><rect class="fx-fill" x="{x - 13:.1f}" '
                         f'y="{y + 11:.1f}" width="26" height="0"/>{t}</g>')
        elif kind == "demand" or kind == "group":
            r = 12 if kind == "group" else 9
            parts.append(f'<circle class="fx-n fx-{kind}" data-i="{i}" cx="{x:.1f}" cy="{y:.1f}" r="{r}">{t}</circle>')
        elif kind == "sink":
            parts.append(f'<polygon class="fx-n fx-sink" data-i="{i}" points="{x - 11:.1f},{y - 8:.1f} '
                         f'{x + 11:.1f},{y - 8:.1f} {x:.1f},{y + 10:.1f}">{t}</polygon>')
        else:
            parts.append(f'<circle class="fx-n fx-non_storage" data-i="{i}" cx="{x:.1f}" cy="{y:.1f}" r="5">'
                         f'{t}</circle>')
        if len(net.names) <= 60:
            parts.append(f'<text class="fx-t" x="{x + 16:.1f}" y="{y + 4:.1f}">{html.escape(name)}</text>')
    parts.append("</g></svg>")
    return "".join(parts)


def _data(net, other, scale):
    def pack(table, name):
        v = table.get(name)
        return None if v is None else _ints(v, scale)

    nodes = []
    for i, name in enumerate(net.names):
        kind = net.kind[name]
        rec = {"n": name, "k": kind}
        if name in net.res_cap:
            rec["cap"] = round(float(net.res_cap[name]) * scale)
            rec["s"] = pack(net.storage, name)
        if name in net.demand:
            rec["d"] = pack(net.demand, name)
            rec["sh"] = pack(net.shortage, name)
        if name in net.members:
            rec["m"] = net.members[name]
        if other is not None:
            if name in other.storage:
                rec["s2"] = pack(other.storage, name)
            if name in other.shortage:
                rec["sh2"] = pack(other.shortage, name)
        nodes.append(rec)
    links = []
    for name, a, b in net.links:
        cap = net.cap[name]
        rec = {"n": name, "a": a, "b": b, "q": _ints(net.flow[name], scale)}
        if not np.all(np.isnan(cap)):
            c = _ints(cap, scale)
            rec["c"] = c[0] if len(set(c)) == 1 else c
        if other is not None and name in other.flow:
            rec["q2"] = _ints(other.flow[name], scale)
        links.append(rec)
    return {"dates": [str(d)[:10] for d in net.dates], "scale": scale, "nodes": nodes, "links": links,
            "diff": other is not None}


def map_section(results, other=None, max_nodes=400, anchors=None):
    """The map's HTML: controls, the SVG and its data and script. other: a second run whose
    difference (other - results) the map shows, on the objects both have."""
    net = _Net(results)
    folded = ""
    total = len(net.names)
    if total > max_nodes:
        net, stem = _fold(net)
        folded = (f"<p>The basin has {total:,} nodes, more than the map draws one by one ({max_nodes:,}): it shows "
                  f"the main stem ({stem:,} nodes, from the sink that receives the most water upward along the "
                  "link of largest mean flow at every node) and folds every other node into a group at the "
                  "stem node it drains to (what drains to none joins the group of the node it hangs on); a "
                  "group shows its members' storage, demand and shortage summed, its links the flow between it "
                  "and the stem summed.</p>")
    other_net = None
    if other is not None:
        other_net = _Net(other)
        if folded:
            other_net, _ = _fold(other_net)
    xy, how = _layout(net)
    scale = results.basin.scale
    data = _data(net, other_net, scale)
    data["flowUnit"] = results.basin.flow_label
    data["storageUnit"] = results.basin.storage_unit
    data["anchors"] = anchors or {}
    legend = ("<p class=\"fx-legend\">Line width: flow (" + html.escape(results.basin.flow_label) + "); "
              + ("colour: b - a, <span style=\"color:#1f5fbf\">blue more in b</span>, "
                 "<span style=\"color:#c0392b\">red less</span>. "
                 if other is not None else
                 "colour: how full the link runs against its capacity, <span style=\"color:#2a9d4b\">green "
                 "empty</span> to <span style=\"color:#c0392b\">red full</span>, "
                 "<span style=\"color:#6a8caf\">grey-blue without a capacity</span>. ")
              + ("Squares: reservoirs, filled by a's storage against capacity, outlined by the sign of b - a; "
                 "circles: demands, blue when b is less short than a, red when more short; "
                 if other is not None else
                 "Squares: reservoirs, filled by storage against capacity; circles: demands, coloured by "
                 "shortage (green none, red all of the demand short); ")
              + "small dots: junctions; triangles: sinks"
              + ("; large circles and squares: groups of nodes" if folded else "")
              + f". Layout: {how}. Hover or tap an object for its numbers at the step.</p>")
    controls = ('<div class="fx-controls"><button id="fx-play" type="button">play</button> '
                f'<input id="fx-step" type="range" min="0" max="{len(net.dates) - 1}" value="0" step="1"> '
                '<span id="fx-date"></span></div>')
    # No "<" at all in the data: a name cannot end the script or open a comment.
    payload = json.dumps(data, separators=(",", ":")).replace("<", "\\u003c")
    return (folded + legend + controls + '<div id="fx-wrap">' + _svg(net, xy)
            + '<div id="fx-tip" hidden></div></div>'
            + f'<script id="fx-data" type="application/json">{payload}</script><script>{_SCRIPT}</script>')


MAP_STYLE = """#fx-wrap{position:relative;border:1px solid #ddd;background:#fcfcfc}
#fx-map{max-width:100%;height:auto;max-height:80vh;display:block;margin:auto;cursor:grab}
.fx-l{stroke:#6a8caf;stroke-linecap:round}.fx-non_storage{fill:#555}.fx-sink{fill:#333}
.fx-box{fill:#fff;stroke:#1f5fbf;stroke-width:2}.fx-fill{fill:#5b9bd5}.fx-demand{stroke:#333;stroke-width:1}
.fx-group{fill:#bbb;stroke:#333;stroke-dasharray:3 2}.fx-group .fx-box{stroke-dasharray:3 2}.fx-t{font-size:11px;fill:#222;pointer-events:none}
.fx-n,.fx-l{cursor:pointer}#fx-tip{position:absolute;background:#fff;border:1px solid #888;padding:.4em .6em;
font-size:.85em;box-shadow:0 1px 4px rgba(0,0,0,.3);pointer-events:auto;max-width:24em}
.fx-controls{margin:.5em 0}#fx-step{width:60%;vertical-align:middle}.fx-legend{font-size:.85em;color:#444}"""

_SCRIPT = r"""
(function () {
  const D = JSON.parse(document.getElementById("fx-data").textContent);
  const svg = document.getElementById("fx-map"), tip = document.getElementById("fx-tip");
  const slider = document.getElementById("fx-step"), date = document.getElementById("fx-date");
  const play = document.getElementById("fx-play"), S = D.scale;
  const lines = svg.querySelectorAll(".fx-l"), nodes = svg.querySelectorAll(".fx-n");
  const fmt = v => v === null || v === undefined ? "-" : (v / S).toLocaleString("en-US",
    {maximumFractionDigits: S > 1 ? 2 : 0, minimumFractionDigits: S > 1 ? 2 : 0});
  const at = (a, t) => a ? a[t] : null;
  const capAt = (l, t) => l.c === undefined ? null : (Array.isArray(l.c) ? l.c[t] : l.c);
  let peak = 1;
  for (const l of D.links) for (const v of (D.diff ? (l.q2 || []).map((x, i) => x - l.q[i]) : l.q))
    if (v !== null && Math.abs(v) > peak) peak = Math.abs(v);
  function ramp(f) {  // 0 green .. 0.5 amber .. 1 red
    f = Math.max(0, Math.min(1, f));
    const c = f < 0.5 ? [42 + (230 - 42) * f * 2, 157 + (160 - 157) * f * 2, 75 - 75 * f * 2]
                      : [230 - (230 - 192) * (f - 0.5) * 2, 160 - (160 - 57) * (f - 0.5) * 2, 43 * (f - 0.5) * 2];
    return "rgb(" + c.map(Math.round).join(",") + ")";
  }
  const sign = v => v > 0 ? "#1f5fbf" : v < 0 ? "#c0392b" : "#999";
  function linkText(l, t) {
    const q = at(l.q, t), c = capAt(l, t);
    let s = l.n + "\nflow " + fmt(q) + " " + D.flowUnit;
    if (D.diff) { const q2 = at(l.q2, t); s = l.n + "\nflow a " + fmt(q) + ", b " + fmt(q2) +
      (q2 === null || q2 === undefined ? "" : ", b - a " + fmt(q2 - q)) + " " + D.flowUnit; }
    else if (c !== null) s += "\ncapacity " + fmt(c) + " (" + (c > 0 ? Math.round(100 * q / c) : 0) + " % full)";
    return s;
  }
  function nodeText(n, t) {
    let s = n.n + " (" + (n.m ? "group of " + n.m + " nodes" : n.k.replace("_", "-")) + ")";
    if (n.s) { s += "\nstorage " + fmt(at(n.s, t)) + " of " + fmt(n.cap) + " " + D.storageUnit;
      if (D.diff && n.s2) s += "; b " + fmt(at(n.s2, t)) + ", b - a " + fmt(at(n.s2, t) - at(n.s, t)); }
    if (n.d) { s += "\ndemand " + fmt(at(n.d, t)) + ", shortage " + fmt(at(n.sh, t)) + " " + D.flowUnit;
      if (D.diff && n.sh2) s += "; b " + fmt(at(n.sh2, t)) + ", b - a " + fmt(at(n.sh2, t) - at(n.sh, t)); }
    return s;
  }
  let step = 0;
  function show(t) {
    step = t; slider.value = t; date.textContent = D.dates[t] + " (step " + t + " of " + (D.dates.length - 1) + ")";
    lines.forEach(e => {
      const l = D.links[+e.dataset.i], q = at(l.q, t) || 0, q2 = at(l.q2, t);
      const v = D.diff ? (q2 === null || q2 === undefined ? 0 : q2 - q) : q, c = capAt(l, t);
      e.setAttribute("stroke-width", (1 + 9 * Math.sqrt(Math.abs(v) / peak)).toFixed(2));
      e.style.stroke = D.diff ? sign(v) : (c === null ? "" : ramp(c > 0 ? q / c : 1));
      e.firstChild.textContent = linkText(l, t);
    });
    nodes.forEach(e => {
      const n = D.nodes[+e.dataset.i];
      if (n.s) {
        const f = n.cap > 0 ? Math.max(0, Math.min(1, at(n.s, t) / n.cap)) : 0, r = e.querySelector(".fx-fill");
        const box = e.querySelector(".fx-box"), y = +box.getAttribute("y"), h = 22 * f;
        r.setAttribute("y", (y + 23 - h).toFixed(1)); r.setAttribute("height", h.toFixed(1));
        if (D.diff && n.s2) box.style.stroke = sign(at(n.s2, t) - at(n.s, t));
      }
      if (n.d) {
        const d = at(n.d, t), sh = at(n.sh, t);
        e.style.fill = D.diff && n.sh2 ? sign(at(n.sh, t) - at(n.sh2, t)) : (d > 0 ? ramp(sh / d) : "#ccc");
      }
      e.querySelector("title").textContent = nodeText(n, t);
    });
    if (pinned) fill(pinned);
  }
  let pinned = null;
  function fill(e) {
    const isLink = e.classList.contains("fx-l"), o = (isLink ? D.links : D.nodes)[+e.dataset.i];
    const text = isLink ? linkText(o, step) : nodeText(o, step);
    tip.textContent = "";
    text.split("\n").forEach((line, k) => { const d = document.createElement(k ? "div" : "b");
      d.textContent = line; tip.appendChild(d); });
    const a = D.anchors[o.n] || (isLink ? D.anchors["#links"] : D.anchors["#" + o.k]);
    if (a) { const p = document.createElement("div"), link = document.createElement("a");
      link.href = a[0]; link.textContent = a[1]; p.appendChild(link); tip.appendChild(p); }
  }
  function place(e, ev) {
    const box = svg.parentNode.getBoundingClientRect();
    tip.style.left = (ev.clientX - box.left + 12) + "px"; tip.style.top = (ev.clientY - box.top + 12) + "px";
    tip.hidden = false;
  }
  svg.addEventListener("mouseover", ev => { const e = ev.target.closest(".fx-n,.fx-l"); if (!e || pinned) return;
    fill(e); place(e, ev); });
  svg.addEventListener("mouseout", ev => { if (!pinned && ev.target.closest(".fx-n,.fx-l")) tip.hidden = true; });
  svg.addEventListener("click", ev => { const e = ev.target.closest(".fx-n,.fx-l");
    pinned = e && e !== pinned ? e : null; if (pinned) { fill(e); place(e, ev); } else tip.hidden = true; });
  // Zoom with the wheel, move by dragging.
  const vb = svg.viewBox.baseVal;
  svg.addEventListener("wheel", ev => { ev.preventDefault(); const k = ev.deltaY > 0 ? 1.2 : 1 / 1.2;
    const r = svg.getBoundingClientRect(), px = vb.x + vb.width * (ev.clientX - r.left) / r.width,
      py = vb.y + vb.height * (ev.clientY - r.top) / r.height;
    vb.x = px - (px - vb.x) * k; vb.y = py - (py - vb.y) * k; vb.width *= k; vb.height *= k; }, {passive: false});
  let drag = null;
  svg.addEventListener("pointerdown", ev => { if (!ev.target.closest(".fx-n,.fx-l")) drag = [ev.clientX, ev.clientY]; });
  window.addEventListener("pointerup", () => { drag = null; });
  svg.addEventListener("pointermove", ev => { if (!drag) return; const r = svg.getBoundingClientRect();
    vb.x -= (ev.clientX - drag[0]) * vb.width / r.width; vb.y -= (ev.clientY - drag[1]) * vb.height / r.height;
    drag = [ev.clientX, ev.clientY]; });
  slider.addEventListener("input", () => show(+slider.value));
  let timer = null;
  play.addEventListener("click", () => {
    if (timer) { clearInterval(timer); timer = null; play.textContent = "play"; return; }
    play.textContent = "pause";
    timer = setInterval(() => show(step + 1 < D.dates.length ? step + 1 : 0), 250);
  });
  // "#step=K" opens the map at step K (a link to a step, and how the tests step it).
  function fromHash() { const m = /step=(\d+)/.exec(location.hash);
    show(m ? Math.min(+m[1], D.dates.length - 1) : step); }
  window.addEventListener("hashchange", fromHash);
  fromHash();
  if (performance.mark) performance.mark("fluvix-map-drawn");
})();
"""
