"""The figures a modeller looks for, from the result tables: hydropower, minimum-flow compliance,
reliability, resilience and vulnerability of the demands, end-of-year storage against targets,
the links whose flows are distinct water, and two runs compared."""

import numpy as np
import pandas as pd

# Hours of a step of each kind, for the energy of a plant: the step's own days for monthly steps.
_STEP_DAYS = {"Daily": 1, "Weekly": 7, "TenDays": 10, "FiveDays": 5}


def step_hours(results):
    """Hours of each step (a Series by date)."""
    dates = pd.DatetimeIndex(sorted(results.nodes["date"].unique()))
    days = _STEP_DAYS.get(results.basin.time_step)
    if days is None:
        return pd.Series(dates.days_in_month * 24.0, index=dates)
    return pd.Series(np.full(len(dates), days * 24.0), index=dates)


def _reservoir_rows(results):
    return results.nodes[results.nodes["type"] == "reservoir"]


def end_of_year_storage(results, year=None):
    """A row per year and reservoir: the storage at the end of the year's last step, the target of
    that step and storage less target."""
    res = _reservoir_rows(results)
    if res.empty:
        return pd.DataFrame(columns=["year", "reservoir", "storage", "target", "above target"])
    rule = results.year_rule(year)
    res = res.assign(year=rule.labels(res["date"]))
    last = res.groupby(["year", "name"], sort=False).tail(1)
    target = last["storage_target"] if "storage_target" in last.columns else np.nan
    out = pd.DataFrame({"year": last["year"], "reservoir": last["name"], "storage": last["storage_end"],
                        "target": target})
    out["above target"] = out["storage"] - out["target"]
    out.attrs["year"] = rule.describe()
    return out.reset_index(drop=True)


def hydropower(results, year=None):
    """A row per plant (a reservoir with power in some step, or with powmax) and year: energy
    (MWh: the step's mean power times its hours), mean and largest power, mean head of the steps
    that generated."""
    res = _reservoir_rows(results)
    cols = ["plant", "year", "energy (MWh)", "mean power", "largest power", "mean head"]
    if res.empty or "power" not in res.columns:
        return pd.DataFrame(columns=cols)
    power = res["power"].fillna(0.0)
    plants = set(res.loc[power > 0, "name"]) | (results.basin.plants & set(res["name"]))
    if not plants:
        return pd.DataFrame(columns=cols)
    rule = results.year_rule(year)
    rows = res[res["name"].isin(plants)]
    hours = step_hours(results)
    energy = rows["power"].fillna(0.0).to_numpy() * hours.reindex(rows["date"]).to_numpy() / 1000.0
    head = (rows["head"] if "head" in rows.columns else pd.Series(np.nan, index=rows.index)).where(
        rows["power"].fillna(0) > 0)
    t = pd.DataFrame({"plant": rows["name"].to_numpy(), "year": rule.labels(rows["date"]), "energy": energy,
                      "power": rows["power"].fillna(0.0).to_numpy(), "head": head.to_numpy()})
    g = t.groupby(["plant", "year"], sort=False)
    out = pd.DataFrame({"energy (MWh)": g["energy"].sum(), "mean power": g["power"].mean(),
                        "largest power": g["power"].max(), "mean head": g["head"].mean()}).reset_index()
    out.attrs["year"] = rule.describe()
    return out


def minimum_flows(results):
    """A row per link with a minimum (the model file's `min`): the steps, the steps whose flow met
    it, the share met, the total and the largest deficit."""
    cols = ["link", "minimum", "steps", "steps met", "share met", "total deficit", "largest deficit"]
    mins = results.basin.minimum
    links = results.links[results.links["name"].isin(mins)]
    rows = []
    for name, g in links.groupby("name", sort=False):
        need = mins[name]
        deficit = np.maximum(need - g["flow"].to_numpy(dtype=float), 0.0)
        met = int((deficit <= 0).sum())
        rows.append((name, need, len(g), met, met / len(g), deficit.sum(), deficit.max()))
    return pd.DataFrame(rows, columns=cols)


def demand_performance(results):
    """Reliability, resilience and vulnerability of each demand (docs/report.md):
    only steps with a demand count; a step fails when it is short.
    reliability: share of those steps fully met;
    resilience: share of failing steps followed by a met step (of those followed by a step with a
    demand); empty when the demand never failed;
    vulnerability: the mean, over failure events (runs of failing steps), of the event's largest
    shortage in one step; and as a share of the demand of that step."""
    cols = ["demand", "steps with demand", "steps met", "reliability", "failure events", "resilience",
            "vulnerability", "vulnerability (share of demand)"]
    dem = results.nodes[results.nodes["type"] == "demand"]
    rows = []
    for name, g in dem.groupby("name", sort=False):
        g = g[g["demand"].fillna(0) > 0]
        short = g["shortage"].fillna(0).to_numpy(dtype=float)
        need = g["demand"].to_numpy(dtype=float)
        n = len(g)
        fail = short > 0
        if n == 0:
            rows.append((name, 0, 0, np.nan, 0, np.nan, np.nan, np.nan))
            continue
        followed = fail[:-1]
        resil = (~fail[1:][followed]).mean() if followed.any() else np.nan
        events, worst, worst_share = 0, [], []
        i = 0
        while i < n:
            if fail[i]:
                j = i
                while j < n and fail[j]:
                    j += 1
                k = i + int(np.argmax(short[i:j]))
                worst.append(short[k])
                worst_share.append(short[k] / need[k])
                events += 1
                i = j
            else:
                i += 1
        rows.append((name, n, int((~fail).sum()), float((~fail).mean()), events, resil,
                     float(np.mean(worst)) if worst else 0.0, float(np.mean(worst_share)) if worst else 0.0))
    return pd.DataFrame(rows, columns=cols)


def distinct_links(results, count=4):
    """The links of largest mean flow that carry distinct water: a link whose flow equals, step by
    step, that of a link already chosen (the same water passing a junction) is skipped."""
    flows = results.links.pivot(index="date", columns="name", values="flow")
    real = [n for n in dict.fromkeys(results.links["name"]) if not results.basin.engine_link(n)]
    order = flows[real].mean().sort_values(ascending=False, kind="stable").index
    chosen = []
    for name in order:
        v = flows[name].to_numpy(dtype=float)
        if not np.any(v > 0):
            break
        if any(np.allclose(v, flows[c].to_numpy(dtype=float), rtol=0, atol=0.5) for c in chosen):
            continue
        chosen.append(name)
        if len(chosen) == count:
            break
    return chosen


class Comparison:
    """Two runs side by side (results.compare(other)): DataFrames with a row per step (or year)
    and object shared by both runs, the values of run a and run b, b - a and its sign (-1, 0, 1).

    shortage, storage, flow: by step (date, name); shortage_by_year (summed), storage_by_year (at
    the end of the year's last step), flow_by_year (summed): by (year, name). left_out: the objects
    and dates only one run has, which are not compared.
    """

    def __init__(self, a, b, year=None):
        self.a, self.b = a, b
        rule = a.year_rule(year)
        if b.basin.known and a.basin.known and b.year_rule(year).describe() != rule.describe():
            raise ValueError(f"the runs count years differently ({rule.describe()}, {b.year_rule(year).describe()}); "
                             "give year='calendar' (--year calendar) to compare them by calendar year")
        self.year = rule.describe()
        self.left_out = {}
        pairs = {
            "shortage": (a.shortage(), b.shortage()),
            "storage": (a.storage(), b.storage()),
            "flow": (_flows(a), _flows(b)),
        }
        for what, (ta, tb) in pairs.items():
            shared_names = [c for c in ta.columns if c in set(tb.columns)]
            only_a = [c for c in ta.columns if c not in set(tb.columns)]
            only_b = [c for c in tb.columns if c not in set(ta.columns)]
            dates = ta.index.intersection(tb.index)
            self.left_out[what] = {"only in a": only_a, "only in b": only_b}
            ta, tb = ta.loc[dates, shared_names], tb.loc[dates, shared_names]
            setattr(self, what, _long(ta, tb))
            years = rule.labels(dates)
            if what == "storage":
                ya, yb = ta.groupby(years, sort=False).last(), tb.groupby(years, sort=False).last()
            else:
                ya, yb = ta.groupby(years, sort=False).sum(), tb.groupby(years, sort=False).sum()
            ya.index.name = yb.index.name = "year"
            setattr(self, what + "_by_year", _long(ya, yb, "year"))
        dates_a = set(a.nodes["date"].unique())
        dates_b = set(b.nodes["date"].unique())
        self.left_out["dates"] = {"only in a": len(dates_a - dates_b), "only in b": len(dates_b - dates_a)}
        if not dates_a & dates_b:
            raise ValueError("the two runs share no step (no date in common); there is nothing to compare")

    def left_out_text(self):
        """What was not compared, one line per kind ("" when the runs share everything)."""
        lines = []
        for what, kind in (("shortage", "demand"), ("storage", "reservoir"), ("flow", "link")):
            for side in ("only in a", "only in b"):
                names = self.left_out[what][side]
                if names:
                    lines.append(f"{len(names)} {kind}{'s' if len(names) > 1 else ''} {side}, left out: "
                                 + ", ".join(names))
        for side in ("only in a", "only in b"):
            n = self.left_out["dates"][side]
            if n:
                lines.append(f"{n} step{'s' if n > 1 else ''} {side}, left out")
        return "\n".join(lines)


def _flows(results):
    real = results.links[~results.links["name"].map(results.basin.engine_link)]
    table = real.pivot(index="date", columns="name", values="flow")
    table.columns.name = None
    return table[list(dict.fromkeys(real["name"]))]


def _long(ta, tb, index="date"):
    a = ta.stack(dropna=False).rename("a")
    b = tb.stack(dropna=False).rename("b")
    out = pd.concat([a, b], axis=1)
    out.index.names = [index, "name"]
    out["difference"] = out["b"] - out["a"]
    out["sign"] = np.sign(out["difference"]).fillna(0).astype(int)
    return out
