#!/usr/bin/env python3
"""Reads a CSV file the way a board house's importer does (python's csv module)
and prints its rows: cells separated by the unit separator, rows ended by the
record separator, so the test can compare them with the plan's values."""
import csv
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, strict=True):
        sys.stdout.write("\x1f".join(row) + "\x1e")
