#!/usr/bin/env python3
"""Report benchmark: the size of the HTML report and its time to first paint in headless Chromium,
for generated basins (by default 1 000 nodes over 100 monthly years, 1 200 steps, and 10 000 nodes
over 10 years, 120 steps: the tables of 10 000 nodes over 1 200 steps take gigabytes in pandas).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/report_paint.py [--nodes 1000,10000] [--years 100,10]

Each basin is run once; its report is then written twice, the map drawn as the report draws it
(every node up to 400, else the main stem with the rest folded) and, as the peer in the same run,
with every node drawn, so that the two figures of a basin differ only in the map. Chromium is
driven over its DevTools pipe: the page is opened REPEAT times and the medians are printed: first
contentful paint, the map's first drawing (a performance mark the page sets), the load event, the
script's milliseconds to redraw the map for one step of the slider, and the seconds Python took to
write the page.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLUVIX = os.path.join(ROOT, "build", "release", "cli", "fluvix")


class Chromium:
    """A headless Chromium spoken to over --remote-debugging-pipe (NUL-ended JSON messages)."""

    def __init__(self, profile):
        self.to_r, self.to_w = os.pipe()
        self.from_r, self.from_w = os.pipe()
        self.proc = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             f"--user-data-dir={profile}", "--window-size=1200,900", "about:blank"],
            pass_fds=(3, 4), preexec_fn=self._fds, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(self.to_r)
        os.close(self.from_w)
        self.buf = b""
        self.next_id = 0
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    def _fds(self):
        os.dup2(self.to_r, 3)
        os.dup2(self.from_w, 4)

    def _read(self):
        while b"\0" not in self.buf:
            chunk = os.read(self.from_r, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, session=False, wait_event=None, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if session:
            msg["sessionId"] = self.session
        os.write(self.to_w, json.dumps(msg).encode() + b"\0")
        result, seen = None, wait_event is None
        while result is None or not seen:
            m = self._read()
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                result = m.get("result", {})
            elif wait_event and m.get("method") == wait_event:
                seen = True
        return result

    def evaluate(self, expr):
        return self.call("Runtime.evaluate", session=True, expression=expr, returnByValue=True)["result"].get("value")

    def close(self):
        self.proc.kill()
        self.proc.wait()


# The slider moved over 20 steps by its own input event: the script's time to redraw a step.
STEP = """(() => { const s = document.getElementById("fx-step"), t0 = performance.now();
  for (let k = 1; k <= 20; k++) { s.value = k; s.dispatchEvent(new Event("input")); }
  return (performance.now() - t0) / 20; })()"""

TIMES = """JSON.stringify({
  fcp: (performance.getEntriesByName("first-contentful-paint")[0] || {}).startTime,
  map: (performance.getEntriesByName("fluvix-map-drawn")[0] || {}).startTime,
  load: performance.getEntriesByType("navigation")[0].loadEventEnd})"""


def paint_times(browser, page, repeat):
    rows = []
    for _ in range(repeat):
        browser.call("Page.navigate", session=True, wait_event="Page.loadEventFired", url="about:blank")
        browser.call("Page.navigate", session=True, wait_event="Page.loadEventFired", url="file://" + page)
        deadline = time.time() + 120
        while True:
            t = json.loads(browser.evaluate(TIMES))
            if t.get("fcp") is not None and t.get("load"):
                break
            if time.time() > deadline:
                raise RuntimeError("no first paint within 120 s")
            time.sleep(0.05)
        t["step"] = browser.evaluate(STEP)
        rows.append(t)
    return {k: statistics.median(r[k] for r in rows if r.get(k) is not None) for k in ("fcp", "map", "load", "step")}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--nodes", default="1000,10000")
    p.add_argument("--years", default="100,10", help="the years of each basin, in the order of --nodes")
    p.add_argument("--repeat", type=int, default=3)
    a = p.parse_args()
    if not shutil.which("chromium"):
        sys.exit("chromium is not installed (Debian package chromium)")
    import fluvix
    import fluvix.report

    print(f"{'nodes':>6} {'steps':>5} {'map':<22} {'drawn':>6} {'MB':>7} {'write s':>8} "
          f"{'first paint ms':>14} {'map drawn ms':>12} {'load ms':>8} {'step ms':>8}")
    with tempfile.TemporaryDirectory(prefix="fluvix-report-bench-") as work:
        browser = Chromium(os.path.join(work, "profile"))
        try:
            sizes = [int(n) for n in a.nodes.split(",")]
            years = [int(y) for y in a.years.split(",")]
            years += years[-1:] * (len(sizes) - len(years))
            for nodes, span in zip(sizes, years):
                model = os.path.join(work, f"basin{nodes}.json")
                subprocess.run([sys.executable, os.path.join(ROOT, "examples", "generate_basin.py"), "--nodes",
                                str(nodes), "--years", str(span), "--seed", "3", "--out", model],
                               check=True, capture_output=True)
                out = os.path.join(work, f"run{nodes}")
                subprocess.run([FLUVIX, "run", model, "--out", out, "--no-progress", "--quiet", "--no-tie-check"],
                               check=True, capture_output=True)
                results = fluvix.read_results(out, model=model)
                steps = results.nodes["step"].nunique()
                ways = [("as the report draws it", 400), ("every node", nodes + 1)]
                for label, limit in ways:
                    start = time.perf_counter()
                    text = fluvix.report.render(results, map_nodes=limit)
                    seconds = time.perf_counter() - start
                    page = os.path.join(work, f"report{nodes}-{limit}.html")
                    with open(page, "w", encoding="utf-8") as f:
                        f.write(text)
                    drawn = text.count('class="fx-n ')
                    t = paint_times(browser, page, a.repeat)
                    print(f"{nodes:>6} {steps:>5} {label:<22} {drawn:>6} {os.path.getsize(page) / 1e6:>7.1f} "
                          f"{seconds:>8.1f} {t['fcp']:>14.0f} {t['map']:>12.0f} {t['load']:>8.0f} {t['step']:>8.1f}", flush=True)
        finally:
            browser.close()


if __name__ == "__main__":
    main()
