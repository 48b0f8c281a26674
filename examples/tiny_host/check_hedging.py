#!/usr/bin/env python3
"""Runs the tiny host and checks its hedging rule by hand: a month that starts with the lake
below 40 % of its 5000 asks for half the town's 350, gets what it asks, and leaves the difference
in the lake; other months are served as in the plain run."""

import subprocess
import sys

out = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout
rows = [line.replace("|", " ").split() for line in out.splitlines() if line[:4].strip().isdigit()]
assert len(rows) == 12, out
saved = 0
hedged_months = 0
for month, plain_lake, plain_got, lake, asked, got in ([int(x) for x in r] for r in rows):
    # The hedged run's lake holds what the cuts of the months before saved.
    assert lake == plain_lake + saved, (month, lake, plain_lake, saved)
    expected = 175 if lake < 0.4 * 5000 else 350
    assert asked == expected and got == asked, (month, asked, got)
    assert plain_got == 350, month
    saved += plain_got - got
    hedged_months += expected == 175
assert hedged_months >= 2, out
print(f"tiny_host: hedged {hedged_months} of 12 months, as worked out by hand")
