"""Reads a DXF with ezdxf and prints what it holds, for the DXF tests.

Output: "version <v>", "audit <errors>", "layers <names in table order>", then one line per
entity in file order: "<type> <layer> <numbers...>", numbers as repr() of the floats
(LINE: start x y, end x y; CIRCLE: centre x y, radius; ARC: centre x y, radius, start and
end angle). Exits 1 when the file cannot be read.
"""
import sys

import ezdxf

try:
    doc = ezdxf.readfile(sys.argv[1])
except Exception as e:  # the file is the thing under test: any failure is its verdict
    print("unreadable", e)
    sys.exit(1)
print("version", doc.dxfversion)
auditor = doc.audit()
print("audit", len(auditor.errors))
print("layers", " ".join(layer.dxf.name for layer in doc.layers))
for e in doc.modelspace():
    t = e.dxftype()
    d = e.dxf
    if t == "LINE":
        nums = [d.start.x, d.start.y, d.end.x, d.end.y]
    elif t == "CIRCLE":
        nums = [d.center.x, d.center.y, d.radius]
    elif t == "ARC":
        nums = [d.center.x, d.center.y, d.radius, d.start_angle, d.end_angle]
    else:
        nums = []
    print(t, d.layer, " ".join(repr(float(n)) for n in nums))
