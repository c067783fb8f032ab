#!/usr/bin/env python3
"""Reference pin groups for designs of plain parts.

Reads a JSON list of cases from stdin, each {"pins": {part: [numbers]}, "nets": [entries]}
with entries {"name", "pins"}, {"connect"} or {"nc"} over "part#number" references.
Writes, per case, the sorted list of [name or null, sorted members] of the groups that
become nets: two pins or more, or one pin that a named net or a connection lists.
"""
import json
import sys


def groups(case):
    nodes = [f"{p}#{n}" for p, numbers in case["pins"].items() for n in numbers]
    parent = {n: n for n in nodes}

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    listed = set()
    names = []  # (node, name) in document order
    for entry in case["nets"]:
        refs = [r for r in entry.get("pins", entry.get("connect", [])) if r in parent]
        if "nc" in entry:
            continue
        listed.update(refs)
        for a, b in zip(refs, refs[1:]):
            ra, rb = find(a), find(b)
            if ra != rb:
                parent[rb] = ra
        if "name" in entry and refs:
            names.append((refs[0], entry["name"]))
    members = {}
    for n in nodes:
        members.setdefault(find(n), []).append(n)
    named = {}
    for node, name in names:
        named.setdefault(find(node), name)
    out = []
    for root, ms in members.items():
        if len(ms) >= 2 or any(m in listed for m in ms):
            out.append([named.get(root), sorted(ms)])
    out.sort(key=lambda g: g[1])
    return out


print(json.dumps([groups(c) for c in json.load(sys.stdin)]))
