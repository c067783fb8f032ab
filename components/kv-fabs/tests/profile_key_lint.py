#!/usr/bin/env python3
"""Refuses a profile file in which one object gives a key twice.

The reader keeps the later of two values without a word, so a key repeated by
mistake in a shipped or test profile would hide the first value silently.
"""
import json
import sys


class Repeated(Exception):
    pass


def refuse_repeats(pairs):
    seen = set()
    for key, _ in pairs:
        if key in seen:
            raise Repeated(key)
        seen.add(key)
    return dict(pairs)


def main(paths):
    failures = 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            try:
                json.load(f, object_pairs_hook=refuse_repeats)
            except Repeated as e:
                print(f"{path}: the key {e.args[0]!r} is given twice in one object")
                failures += 1
    print(f"{len(paths)} files checked, {failures} with a repeated key")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
