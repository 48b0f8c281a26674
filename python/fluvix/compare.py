"""`fluvix compare RUN_A RUN_B --out compare.html`: two runs side by side (python3 -m fluvix.compare)."""

import sys

from .report import compare_main

if __name__ == "__main__":
    sys.exit(compare_main())
