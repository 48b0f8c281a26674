"""The results of a run: the two result tables as DataFrames, with helpers for common questions."""

import glob
import os
import re

import pandas as pd

from ._basin import BasinInfo, doc_beside, read_doc
from ._names import did_you_mean

# "  steps completed      120 of 120": the names are padded to 20 characters.
_SUMMARY_LINE = re.compile(r"^  (\S.{19}) (\S.*)$")


def summary_figures(text):
    """The figures of the run summary's head (steps completed, solves, ...), by their names there."""
    figures = {}
    for line in text.splitlines()[1:]:
        m = _SUMMARY_LINE.match(line)
        if not m:
            break
        key, value = m.group(1).strip(), m.group(2).strip()
        steps = re.fullmatch(r"(\d+) \(steps? ([\d, ]+)(?: and \d+ more)?\)", value)
        if re.fullmatch(r"-?\d+", value):
            value = int(value)
        elif steps:
            # The steps that ended at the iteration limit, the first of them.
            figures["iteration-limit steps"] = [int(v) for v in steps.group(2).split(", ")]
            value = int(steps.group(1))
        elif key == "steps completed":
            done, total = value.split(" of ")
            figures["steps"] = int(total)
            value = int(done)
        figures[key] = value
    return figures


# The columns the readers and the report use; a table without one of them is not a result table.
NODE_COLUMNS = ("date", "step", "name", "type", "storage_start", "storage_end", "inflow", "canal_in",
                "routed_return", "demand", "shortage", "infiltration", "spill", "evaporation", "seepage",
                "to_groundwater", "from_groundwater", "routed_out")
LINK_COLUMNS = ("date", "step", "name", "from", "to", "kind", "flow", "channel_loss")


def _one_line(text):
    return " ".join(str(text).split())


def _read_table(path, columns, rows_needed=True):
    """One result table, checked: a damaged or cut table raises ValueError with one line that
    names the file and what is wrong."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        if size == 0:
            raise ValueError(f"{path}: the file is empty, not a result table")
        f.seek(size - 1)
        # The run ends every row with a line break: a table without one at its end was cut.
        if f.read(1) != b"\n":
            raise ValueError(f"{path}: the last row is cut off (the file does not end with a line break); "
                             "the table is incomplete")
    try:
        # Empty cells are "does not apply"; names such as "NA" stay names.
        table = pd.read_csv(path, keep_default_na=False, na_values=[""],
                            dtype={"name": str, "from": str, "to": str})
    except (pd.errors.ParserError, pd.errors.EmptyDataError, UnicodeDecodeError) as e:
        raise ValueError(f"{path}: not a readable result table: {_one_line(e)}") from None
    missing = [c for c in columns if c not in table.columns]
    if missing:
        raise ValueError(f"{path}: no column {', '.join(repr(c) for c in missing)}; "
                         "not a result table of fluvix run, or a damaged one")
    if table.empty:
        if rows_needed:
            raise ValueError(f"{path}: the table has its header but no rows (no step was written)")
        table["date"] = pd.to_datetime(table["date"])
        return table
    dates = pd.to_datetime(table["date"], format="%Y-%m-%d", errors="coerce")
    bad = dates.isna() | table["date"].isna()
    if bad.any():
        i = int(bad.to_numpy().nonzero()[0][0])
        raise ValueError(f"{path}: line {i + 2}: the date {table['date'].iloc[i]!r} is not a date (YYYY-MM-DD)")
    table["date"] = dates
    steps = pd.to_numeric(table["step"], errors="coerce")
    if steps.isna().any() or (steps != steps.round()).any():
        i = int((steps.isna() | (steps != steps.round())).to_numpy().nonzero()[0][0])
        raise ValueError(f"{path}: line {i + 2}: the step {table['step'].iloc[i]!r} is not a whole number")
    table["step"] = steps.astype("int64")
    # Every step has a row for each object; a table that stops within a step was cut.
    counts = table.groupby("step", sort=True).size()
    first, last = int(counts.index[0]), int(counts.index[-1])
    if len(counts) != last - first + 1:
        gap = next(s for s in range(first, last + 1) if s not in counts.index)
        raise ValueError(f"{path}: step {gap} is missing between steps {first} and {last}; the table is damaged")
    short = counts[counts != counts.iloc[0]]
    if not short.empty:
        step = int(short.index[0])
        n = int(short.iloc[0])
        raise ValueError(f"{path}: step {step} has {n} {'row' if n == 1 else 'rows'}, step {first} has "
                         f"{int(counts.iloc[0])}; the table is incomplete or damaged")
    return table


def _same_steps(nodes_path, nodes, links_path, links):
    if links.empty:
        return  # a basin without links
    a = (int(nodes["step"].min()), int(nodes["step"].max()))
    b = (int(links["step"].min()), int(links["step"].max()))
    if a != b:
        raise ValueError(f"{links_path}: steps {b[0]} to {b[1]}, but the nodes table {nodes_path} has steps "
                         f"{a[0]} to {a[1]}; one of the tables is incomplete")


TIES_COLUMNS = ["date", "step", "objects", "priority", "amount"]


def _read_ties(path):
    # The objects and the priorities they share are texts ("Town (demand); Farm (demand)", "5 7").
    table = pd.read_csv(path, keep_default_na=False, na_values=[""], dtype={"objects": str, "priority": str})
    table["date"] = pd.to_datetime(table["date"], format="%Y-%m-%d")
    return table


def read_results(path, summary="", messages="", model=None):
    """Results from a run's tables: the nodes table (NAME_nodes.csv, or its .partial) or a folder
    that holds the tables of one run. The links table is the one beside it. model: the model
    file (a path, or its document as a dict) for the units, the year, drawing positions and
    capacities; by default NAME.json beside the tables when it is there."""
    path = os.fspath(path)
    if os.path.isdir(path):
        found = sorted(glob.glob(os.path.join(glob.escape(path), "*_nodes.csv")))
        if len(found) != 1:
            what = "no" if not found else "more than one"
            raise FileNotFoundError(f"{path}: {what} result table (NAME_nodes.csv) in the folder; name the one to read")
        path = found[0]
    m = re.fullmatch(r"(.*)_nodes(\.csv(?:\.partial)?)", path)
    if not m:
        raise ValueError(f"{path}: not a nodes table (NAME_nodes.csv)")
    links = m.group(1) + "_links" + m.group(2)
    # The .partial tables of a run that failed in its first step have no rows, and say so.
    nodes_table = _read_table(path, NODE_COLUMNS, rows_needed=not path.endswith(".partial"))
    links_table = _read_table(links, LINK_COLUMNS, rows_needed=False)
    _same_steps(path, nodes_table, links, links_table)
    ties = m.group(1) + "_ties" + m.group(2)
    if isinstance(model, dict):
        doc = model
    elif model is not None:
        doc = read_doc(model)
        if doc is None:
            raise ValueError(f"{model}: not a readable model file (JSON)")
    else:
        doc = doc_beside(m.group(1))
    results = Results(nodes_table, links_table, summary, messages,
                      ties=_read_ties(ties) if os.path.exists(ties) else None, basin=BasinInfo(doc))
    results.name = os.path.basename(m.group(1))
    results.path = path
    # What a report must not be written over.
    results.files = (path, links) + ((ties,) if os.path.exists(ties) else ())
    return results


class Results:
    """A run's results.

    nodes, links: the result tables of `fluvix run` (docs/outputs.md), a row per step and object,
    with every column the tables have and dates as datetime64. ties: the ties table, a row per
    step and group of objects whose allocation the priorities left open (empty when there were
    none, or when the run did not check; ties_checked tells which). summary: the run summary's figures
    (empty for tables read from files), summary_text its text, messages what the run reported on
    standard error under --quiet (its errors).
    """

    def __init__(self, nodes, links, summary_text="", messages="", ties=None, basin=None):
        self.nodes = nodes
        self.links = links
        # None when the run wrote no ties table (it ran without the tie check).
        self.ties_checked = ties is not None
        self.ties = ties if ties is not None else pd.DataFrame(columns=TIES_COLUMNS)
        self.summary_text = summary_text
        self.summary = summary_figures(summary_text) if summary_text else {}
        self.messages = messages
        self.name = ""  # the model's name, or the tables' base name
        self.path = ""  # the nodes table read, if read from a file
        # The model file's units, accrual date, positions and capacities (empty without one).
        self.basin = basin if basin is not None else BasinInfo()
        # The year of every table by year: None follows the model (as the run summary), or
        # "calendar" or "water" (from the accrual date).
        self.year = None

    def year_rule(self, year=None):
        return self.basin.year_rule(year if year is not None else self.year)

    def _of_type(self, kind):
        return self.nodes[self.nodes["type"] == kind]

    @property
    def demands(self):
        return list(dict.fromkeys(self._of_type("demand")["name"]))

    @property
    def reservoirs(self):
        return list(dict.fromkeys(self._of_type("reservoir")["name"]))

    def _pivot(self, kind, column):
        rows = self._of_type(kind)
        table = rows.pivot(index="date", columns="name", values=column)
        table.columns.name = None
        return table[list(dict.fromkeys(rows["name"]))]

    def shortage(self, annual=False, year=None):
        """Shortage per demand: a column per demand node, a row per step (with annual=True a row
        per year, summed: calendar years, or water years from the accrual date as the run summary
        has them, or as year= "calendar" or "water" says; attrs["year"] names them)."""
        table = self._pivot("demand", "shortage")
        if annual:
            rule = self.year_rule(year)
            table = table.groupby(rule.labels(table.index), sort=False).sum()
            table.index.name = "year"
            table.attrs["year"] = rule.describe()
        return table

    def storage(self):
        """End-of-step storage per reservoir: a column per reservoir, a row per step."""
        return self._pivot("reservoir", "storage_end")

    def flow(self, link_name):
        """The flow of one link by step (a Series indexed by date)."""
        rows = self.links[self.links["name"] == link_name]
        if rows.empty:
            names = list(dict.fromkeys(self.links["name"]))
            raise KeyError(f"the results have no link named {link_name!r}{did_you_mean(link_name, names)}")
        return rows.set_index("date")["flow"].rename(link_name)

    def water_balance(self):
        """The whole basin's water balance over the run, in model units: a Series of inflow,
        consumption, evaporation, seepage, channel losses, net flow to groundwater, routed water
        still in transit, outflow (into sinks, and spill), change in storage, and the residual,
        which is 0 when the balance closes. Consumption is what the demands received less what
        of it infiltrated (that water returns through groundwater) and less the flow-through
        returns they hand on to the river. Outflow counts the routed and groundwater returns
        that arrive at sinks as well as the links into them."""
        n, l = self.nodes, self.links
        # A group's mother holds the whole reservoir (her children's storage and evaporation are
        # in her rows): her children count once, through her.
        child = n["mother"].fillna("").astype(str) != "" if "mother" in n.columns else False
        res = n[(n["type"] == "reservoir") & ~child]
        dem = n[n["type"] == "demand"]
        # A non-reservoir's inflow column includes its bypass link's flow, which is not new water.
        inflow = n["inflow"].sum() - n.loc[n["type"] != "reservoir", "canal_in"].sum()
        # A demand's delivery holds what it hands on as flow-through return, which flows on.
        consumption = ((dem["demand"] - dem["shortage"] - dem["infiltration"]).sum()
                       - n["flow_through_return"].sum())
        sink_rows = n[n["type"] == "sink"]
        sinks = set(sink_rows["name"])
        to_sinks = l[l["to"].isin(sinks)]
        # Returns reach a sink without a link too: routed water and groundwater returns.
        outflow = ((to_sinks["flow"] - to_sinks["channel_loss"]).sum() + res["spill"].sum()
                   + sink_rows["routed_return"].sum() + sink_rows["from_groundwater"].sum())
        first, last = n["step"].min(), n["step"].max()
        change = (res.loc[res["step"] == last, "storage_end"].sum()
                  - res.loc[res["step"] == first, "storage_start"].sum())
        parts = {
            "inflow": inflow,
            "consumption": consumption,
            "evaporation": res["evaporation"].sum(),
            "seepage": res["seepage"].sum(),
            "channel losses": l["channel_loss"].sum(),
            # A reservoir's seepage is also in its to_groundwater column; count it once.
            "to groundwater (net)": (n["to_groundwater"].sum() - res["seepage"].sum() - n["from_groundwater"].sum()),
            "routed, in transit": (n["routed_out"].sum() - n["routed_return"].sum()),
            "outflow": outflow,
            "change in storage": change,
        }
        out = sum(v for k, v in parts.items() if k != "inflow")
        parts["residual"] = parts["inflow"] - out
        return pd.Series({k: float(v) for k, v in parts.items()})

    def end_of_year_storage(self, year=None):
        """A row per year and reservoir: end-of-year storage, the target of that step, the difference."""
        from ._analysis import end_of_year_storage

        return end_of_year_storage(self, year)

    def hydropower(self, year=None):
        """A row per plant and year: energy (MWh), mean and largest power, mean head."""
        from ._analysis import hydropower

        return hydropower(self, year)

    def minimum_flows(self):
        """A row per link with a minimum flow: steps met, the share met, the deficits."""
        from ._analysis import minimum_flows

        return minimum_flows(self)

    def demand_performance(self):
        """Reliability, resilience and vulnerability per demand (definitions in docs/report.md)."""
        from ._analysis import demand_performance

        return demand_performance(self)

    def compare(self, other, year=None):
        """This run (a) against other (b) on the objects and steps both have: a Comparison whose
        DataFrames (shortage, storage, flow, and each _by_year) hold a, b, b - a and its sign."""
        from ._analysis import Comparison

        return Comparison(self, other, year)

    def report(self, path, links=None, reservoirs=10, title=None):
        """Writes the run's HTML report (self-contained: inline SVG): flow-duration curves of the
        given links (default: the four of largest mean flow), the given number of the largest
        reservoirs' storage traces (the others can be chosen by name in the page)."""
        from .report import write_report

        if self.nodes.empty:
            raise ValueError(f"{self.path or 'the results'}: the table has its header but no rows (no step was "
                             "written); there is nothing to report")

        if title is None:
            title = f"{self.name}: run report" if self.name else "Fluvix run report"
        write_report(self, path, title=title, links=links, largest=reservoirs)
        return path

    def compare_report(self, other, path, title=None, year=None):
        """Writes the HTML page of this run (a) against other (b): both in every plot, the map
        shows b - a."""
        from .report import write_compare

        write_compare(self, other, path, title=title, year=year)
        return path
