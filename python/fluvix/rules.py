"""`fluvix run FILE --rules`: the run with the rule module the model file names.

The command hands its arguments here, since the rules are Python; the run itself is `fluvix run`
in this process, with the same tables, summary and exit status. A rule that raises stops the
run: its traceback is printed, and the tables of the steps before it are left as .partial.
"""

import argparse
import os
import sys
import traceback

from . import _fluvix
from ._errors import FluvixError, ModelFileError
from ._model import load
from ._rules import Hooks, load_module


def main(argv=None):
    p = argparse.ArgumentParser(prog="fluvix run --rules")
    p.add_argument("file")
    p.add_argument("--out", default="")
    p.add_argument("--back-routing", action="store_true")
    p.add_argument("--solver", default="")
    p.add_argument("--verify-solves", action="store_true")
    p.add_argument("--quiet", action="store_true")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--allow-outside-paths", action="store_true")
    p.add_argument("--no-tie-check", action="store_true")
    p.add_argument("--year", default="")
    a = p.parse_args(argv)
    try:
        model = load(a.file, allow_outside_paths=a.allow_outside_paths)
    except ModelFileError as e:
        for line in e.errors:
            print(line, file=sys.stderr)
        print(f"fluvix: the model file has {len(e.errors)} error{'s' if len(e.errors) != 1 else ''}; nothing was run",
              file=sys.stderr)
        return 2
    if not (model.rules or {}).get("module"):
        print(f"fluvix: error: {a.file} names no rule module (\"rules\": {{\"module\": ...}}); run it without --rules",
              file=sys.stderr)
        return 2
    model._hooks = Hooks()
    try:
        load_module(model)
    except Exception:  # noqa: BLE001 - the module's own error, shown as Python shows it
        traceback.print_exc()
        print(f"fluvix: error: the rule module {model.rules['module']} could not be loaded; nothing was run",
              file=sys.stderr)
        return 1
    hooks = model._hooks
    dispatch = hooks.dispatcher() if hooks else None
    status, out, err = _fluvix.run(os.path.abspath(a.file), a.out, a.back_routing, a.solver, a.verify_solves,
                                   dispatch, hooks.events(), a.quiet, a.verbose, a.allow_outside_paths,
                                   not a.no_tie_check, True, a.year)
    if dispatch is not None and dispatch.failure:
        e = dispatch.failure[0]
        traceback.print_exception(type(e), e, e.__traceback__)
    sys.stdout.write(out)
    sys.stderr.write(err)
    return status


if __name__ == "__main__":
    try:
        sys.exit(main())
    except FluvixError as e:
        print(f"fluvix: error: {e}", file=sys.stderr)
        sys.exit(1)
