"""Checks that every row of every Markdown table in the given files has the
header's cell count, a backslash-escaped bar counting as text."""
import re
import sys

failed = False
for path in sys.argv[1:]:
    header = None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line.startswith("|"):
            header = None
            continue
        cells = len(re.split(r"(?<!\\)\|", line)) - 2
        if header is None:
            header = cells
        elif cells != header:
            print(f"{path}:{number}: {cells} cells, the header has {header}")
            failed = True
sys.exit(1 if failed else 0)
