"""Close matches of a misspelt name, for the messages that refuse it."""

import difflib


def did_you_mean(name, names):
    """"; did you mean 'A' or 'B'?" for the names closest to `name`, or "" when none is close."""
    close = difflib.get_close_matches(str(name), [str(n) for n in names], n=3, cutoff=0.6)
    if not close:
        # A difference of case alone is close, whatever the length of the name.
        close = [n for n in names if str(n).casefold() == str(name).casefold()][:3]
    if not close:
        return ""
    quoted = [repr(c) for c in close]
    return "; did you mean " + (quoted[0] if len(quoted) == 1 else ", ".join(quoted[:-1]) + " or " + quoted[-1]) + "?"
