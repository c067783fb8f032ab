#!/usr/bin/env python3
"""Reads board scene records the way the front end does, independently of the encoder.

Usage: scene_decode.py RECORD... ; exits 1 with the first fault found, else prints one
summary line per record. Checks the magic, the header length and padding, every array's
size from its descriptor, 4-byte alignment, runs summing to the triangles, owners inside
the list their word names, indices inside their vertices, and that nothing trails.
"""
import json
import struct
import sys

NO_OWNER = 0xFFFFFFFF
OWNER_LISTS = {
    "pads": "pads", "tracks": "tracks", "vias": "vias", "zones": "zones",
    "components": "components", "graphics": "graphics", "designators": "components",
    "legends": "legends", "keepouts": "keepouts", "ratsnest": "ratsnest",
}


class Fault(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fault(what)


class Reader:
    def __init__(self, data, at):
        self.data, self.at = data, at

    def take(self, fmt, count):
        check(self.at % 4 == 0, "array at %d is not 4-byte aligned" % self.at)
        size = struct.calcsize("<%d%s" % (count, fmt))
        check(self.at + size <= len(self.data), "array runs past the end at %d" % self.at)
        values = struct.unpack_from("<%d%s" % (count, fmt), self.data, self.at)
        self.at += size
        return values

    def pad(self):
        while self.at % 4:
            check(self.data[self.at] == 0, "padding byte at %d is not zero" % self.at)
            self.at += 1


def owner_ok(header, word, owner):
    if owner == NO_OWNER:
        return True
    check(word in OWNER_LISTS, "unknown owners word %r" % word)
    return owner < len(header.get(OWNER_LISTS[word], []))


def decode(data):
    check(data[:4] == b"KVB1", "magic")
    (length,) = struct.unpack_from("<I", data, 4)
    header = json.loads(data[8:8 + length].decode("utf-8"))
    r = Reader(data, 8 + length)
    r.pad()
    triangles_total = 0
    for info in header["meshes"]:
        R, G, C, K, N = (info[k] for k in ("ringVertices", "rings", "capsules", "capsuleVertices",
                                             "runs"))
        V = info["vertices"] - R - K
        T = info["triangles"] - (R - 2 * G) - (K - 2 * C)
        check(V >= 0 and T >= 0, "negative own counts")
        check(info["index16"] == (V <= 65536), "index16 flag")
        r.take("f", 2 * R)
        r.take("f", 2 * V)
        starts = r.take("I", G)
        owners = r.take("I", G)
        check(list(starts) == sorted(starts) and all(s < R for s in starts), "ring starts")
        check(all(b - a >= 3 for a, b in zip(starts, list(starts[1:]) + [R])), "ring of < 3")
        caps = r.take("f", 5 * C)
        cap_owners = r.take("I", C)
        segments = r.take("H", C)
        r.pad()
        drawn = 0
        for i, n in enumerate(segments):
            check(2 <= n <= 8192, "segment count %d" % n)
            disc = caps[5 * i] == caps[5 * i + 2] and caps[5 * i + 1] == caps[5 * i + 3]
            drawn += 2 * n + (0 if disc else 2)
        check(drawn == K, "capsule vertices")
        indices = r.take("H" if info["index16"] else "I", 3 * T)
        r.pad()
        check(all(i < V for i in indices), "index past the vertices")
        runs = r.take("I", 2 * N)
        check(sum(runs[1::2]) == T, "runs do not sum to the triangles")
        for o in list(owners) + list(cap_owners) + list(runs[0::2]):
            check(owner_ok(header, info["owners"], o), "owner %d of %s" % (o, info["owners"]))
        triangles_total += info["triangles"]
    for info in header["strips"]:
        P, S = info["points"], info["strips"]
        r.take("f", 2 * P)
        starts = r.take("I", S)
        owners = r.take("I", S)
        check(list(starts) == sorted(starts) and all(s < P for s in starts), "strip starts")
        for o in owners:
            check(owner_ok(header, info["owners"], o), "strip owner %d" % o)
    check(r.at == len(data), "trailing data")
    if "stats" in header:
        check(header["stats"]["triangles"] == triangles_total, "stats triangles")
    return header


def main(paths):
    for path in paths:
        try:
            with open(path, "rb") as f:
                header = decode(f.read())
        except (Fault, KeyError, ValueError, struct.error) as e:
            print("%s: %s" % (path, e))
            return 1
        print("%s: %d meshes, %d strips" % (path, len(header["meshes"]), len(header["strips"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
