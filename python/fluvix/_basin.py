"""What the result tables do not hold and the report needs from the model file: the unit labels,
the accrual date that decides the year, drawing positions, reservoir capacities, link minimums
and power-plant settings. Built from the model file's document (a dict), or empty."""

import calendar
import json
import os
import re

import numpy as np
import pandas as pd

# The engine's own objects that carry routed water ("EndRouting7", "ZeroFlowLink7").
_ENGINE_NODE = re.compile(r"EndRouting\d+")
_ENGINE_LINK = re.compile(r"ZeroFlowLink\d+")

# A bound at or above this (in stored units) is the engine's "no capacity".
UNBOUNDED = 99999999

YEAR_KINDS = ("calendar", "water")


class YearRule:
    """One definition of the year for every table by year: calendar years, or water years that start
    on the accrual date (a monthly model's on the first of its month), labelled "1989-90"."""

    def __init__(self, water=False, month=1, day=1):
        self.water = water
        self.month = month
        self.day = day

    @property
    def kind(self):
        return "water" if self.water else "calendar"

    def describe(self):
        if not self.water:
            return "calendar years"
        return f"water years from {self.day} {calendar.month_name[self.month]} (time.accrualDate)"

    def start_years(self, dates):
        """The calendar year in which each date's year starts."""
        d = pd.DatetimeIndex(dates)
        before = (d.month < self.month) | ((d.month == self.month) & (d.day < self.day))
        return np.where(before, d.year - 1, d.year)

    def label(self, start):
        return f"{start}-{(start + 1) % 100:02d}" if self.water else int(start)

    def labels(self, dates):
        return [self.label(y) for y in self.start_years(dates)]


class BasinInfo:
    """The model file's facts the report uses; every one has a fallback when there is no file."""

    def __init__(self, doc=None):
        self.doc = doc or {}
        settings = self.doc.get("settings", {})
        time = self.doc.get("time", {})
        self.known = bool(doc)
        self.flow_unit = settings.get("defaultFlowUnits") or "model units"
        self.storage_unit = settings.get("defaultStorageUnits") or "model units"
        self.time_step = settings.get("timeStep", "Monthly")
        self.scale = 100.0 if settings.get("accuracy") else 1.0
        self.iut = settings.get("iut", 0)
        # Not in the file: the model file's default (1 January); null: accrual off.
        self.accrual = time.get("accrualDate", "1980-01-01") if doc else None
        nodes = self.doc.get("nodes", [])
        links = self.doc.get("links", [])
        self.node_names = {n.get("name") for n in nodes if n.get("name") is not None}
        self.link_names = {l.get("name") for l in links if l.get("name") is not None}
        self.positions = {}
        for n in nodes:
            p = (n.get("graphics") or {}).get("point")
            if n.get("name") is not None and isinstance(p, list) and len(p) == 2:
                self.positions[n["name"]] = (float(p[0]), float(p[1]))
        self.capacity = {n["name"]: n["max_volume"] / self.scale for n in nodes
                         if n.get("type") == "Reservoir" and "max_volume" in n and n.get("name")}
        self.minimum = {l["name"]: l["min"] / self.scale for l in links if l.get("min") and l.get("name")}
        self.plants = {n["name"] for n in nodes if n.get("powmax") and n.get("name")}
        self.peak = {n["name"] for n in nodes if n.get("peakGeneration") and n.get("name")}

    @property
    def flow_label(self):
        return f"{self.flow_unit} per time step"

    @property
    def power_unit(self):
        return "kW" if self.iut == 0 else "power units (iut 1)"

    @property
    def head_unit(self):
        return "ft" if self.iut == 0 else "m"

    def year_rule(self, year=None):
        """The year by the option: None follows the model (water years when the accrual date is not
        1 January, as the run summary), "calendar" or "water"."""
        if year not in (None, *YEAR_KINDS):
            raise ValueError(f"unknown year {year!r}; the years are {', '.join(YEAR_KINDS)}")
        if year == "calendar":
            return YearRule()
        month, day = 1, 1
        if self.accrual:
            d = pd.Timestamp(self.accrual)
            month, day = d.month, (1 if self.time_step == "Monthly" else d.day)
        water = (month, day) != (1, 1)
        if year == "water" and not water:
            why = ("the model file is not known (give it with --model)" if not self.known else
                   "accrual is off (time.accrualDate null)" if not self.accrual else "its accrual date is 1 January")
            raise ValueError(f"water years start on the accrual date (time.accrualDate), but {why}; "
                             "use calendar years")
        return YearRule(water, month, day)

    def engine_node(self, name):
        return name not in self.node_names and bool(_ENGINE_NODE.fullmatch(str(name)))

    def engine_link(self, name):
        return name not in self.link_names and bool(_ENGINE_LINK.fullmatch(str(name)))

    def unbounded(self, hi):
        return hi * self.scale >= UNBOUNDED - 0.5


def read_doc(path):
    """The model file's document, or None when it cannot be read as JSON."""
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return None
    return doc if isinstance(doc, dict) else None


def doc_beside(tables_base):
    """The model file a run wrote its tables beside (NAME.json for NAME_nodes.csv), if there."""
    path = tables_base + ".json"
    return read_doc(path) if os.path.isfile(path) else None
