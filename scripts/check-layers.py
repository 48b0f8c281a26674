#!/usr/bin/env python3
"""Fails when an include goes against the layers of the house, or closes a cycle between folders.

The layers, lowest first: libfluvix, graphassist, engine, then cli and python (side by side, so
neither includes the other). A file may include its own layer and the layers below it
(ALLOWED_LAYER_EXCEPTIONS names the includes that still do otherwise, each with its reason).
Between the folders of one subsystem each (libfluvix/model, engine/driver, ...; graphassist, cli
and python count as one folder each) the includes must not form a cycle, apart from the edges
named in ALLOWED_BACK_EDGES below, each with the reason it is still there.

Usage: check-layers.py [ROOT]   (default: the repository this script is in)
"""

import pathlib
import re
import sys

LAYERS = {"libfluvix": 0, "graphassist": 1, "engine": 2, "cli": 3, "python": 3}
SOURCES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.M)

# (from folder, to folder): why the edge is still there.
ALLOWED_BACK_EDGES = {
    ("engine/output", "engine/driver"): "the tie check reads a demand's priority in the step's state "
                                        "column through the iteration's helpers",
    ("engine/accounting", "engine/reservoirs"): "demand releases ask whether a reservoir is a group "
                                                "mother, a reservoir-group predicate",
}

# (including file, included file): an include against the layers that is still there, and why.
ALLOWED_LAYER_EXCEPTIONS = {
    ("python/module.cpp", "cli/run_command.h"): "the package runs a model file as `fluvix run` does, "
                                                "until the engine's run entry returns the run's status",
}


def folder_of(parts):
    """The folder (subsystem) of a path given as parts, or None outside the layers."""
    if not parts or parts[0] not in LAYERS:
        return None
    if parts[0] in ("libfluvix", "engine") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


included = {}  # (file, line) -> the path it includes


def scan(root):
    """[(file, line, from folder, to folder)] of every include between two known folders."""
    edges = []
    for top in LAYERS:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(root)
            src = folder_of(rel.parts)
            text = path.read_text(encoding="utf-8", errors="replace")
            for m in INCLUDE.finditer(text):
                dst = folder_of(tuple(m.group(1).split("/")))
                if dst is None or dst == src:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                edges.append((str(rel), line, src, dst))
                included[(str(rel), line)] = m.group(1)
    return edges


def cycles(graph):
    """Strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    edges = scan(root)
    problems = []
    for f, line, src, dst in edges:
        a, b = LAYERS[src.split("/")[0]], LAYERS[dst.split("/")[0]]
        if b > a or (a == b and src.split("/")[0] != dst.split("/")[0]):
            if (f, included[(f, line)]) in ALLOWED_LAYER_EXCEPTIONS:
                continue
            problems.append(f"{f}:{line}: {src} includes {dst}, a layer it may not use "
                            "(libfluvix < graphassist < engine < cli, python)")
    graph = {}
    for _, _, src, dst in edges:
        if (src, dst) not in ALLOWED_BACK_EDGES:
            graph.setdefault(src, set()).add(dst)
    for group in cycles(graph):
        members = set(group)
        where = [f"  {f}:{line}: {src} -> {dst}" for f, line, src, dst in edges
                 if src in members and dst in members and (src, dst) not in ALLOWED_BACK_EDGES]
        problems.append("include cycle between " + ", ".join(group) + ":\n" + "\n".join(where))
    for f, inc in sorted(ALLOWED_LAYER_EXCEPTIONS):
        if (f, inc) not in {(e[0], included[(e[0], e[1])]) for e in edges}:
            problems.append(f"{f} no longer includes {inc}: remove it from ALLOWED_LAYER_EXCEPTIONS")
    for (src, dst), why in sorted(ALLOWED_BACK_EDGES.items()):
        if not any(e[2] == src and e[3] == dst for e in edges):
            problems.append(f"{src} no longer includes {dst}: remove that edge from ALLOWED_BACK_EDGES")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"layers: {len(edges)} includes between folders; none against the layers or closing a cycle "
          f"but the {len(ALLOWED_LAYER_EXCEPTIONS) + len(ALLOWED_BACK_EDGES)} allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
