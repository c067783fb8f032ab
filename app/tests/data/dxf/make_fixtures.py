#!/usr/bin/python3
"""Writes the DXF fixtures of the import tests with ezdxf (python3-ezdxf), and for each
the extent of what the import draws, in millimetres, as ezdxf measures it:
<name>.dxf and <name>.bbox ("minx miny maxx maxy", or "none").

Run from this folder: /usr/bin/python3 make_fixtures.py
"""
import math
import random

import ezdxf
from ezdxf import bbox

DRAWN = "LINE ARC CIRCLE LWPOLYLINE POLYLINE ELLIPSE SPLINE INSERT"


def new(units=4):
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = units
    return doc


def save(doc, name, scale=1.0, crlf=False, drop=None):
    doc.saveas(name + ".dxf")
    if drop or crlf:
        with open(name + ".dxf", "rb") as f:
            text = f.read().decode()
        lines = text.replace("\r\n", "\n").split("\n")
        if drop:
            lines = drop(lines)
        text = ("\r\n" if crlf else "\n").join(lines)
        with open(name + ".dxf", "wb") as f:
            f.write(text.encode())
    drawn = doc.modelspace().query(DRAWN)
    extents = bbox.extents(drawn, flatten=0.0001)
    with open(name + ".bbox", "w") as f:
        if extents.has_data:
            lo, hi = extents.extmin, extents.extmax
            f.write("%.6f %.6f %.6f %.6f\n" % (lo.x * scale, lo.y * scale, hi.x * scale, hi.y * scale))
        else:
            f.write("none\n")


def square_lines(msp, x0, y0, size, gap=0.0):
    corners = [(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)]
    sides = [(corners[i], corners[(i + 1) % 4]) for i in range(4)]
    sides[2] = ((sides[2][0][0], sides[2][0][1]), (sides[2][1][0] + gap, sides[2][1][1]))
    random.Random(7).shuffle(sides)
    for k, (a, b) in enumerate(sides):
        if k % 2:
            a, b = b, a  # any direction
        msp.add_line(a, b)


# Four lines in any order and direction, closed; the same with a 0.011 mm gap.
doc = new()
square_lines(doc.modelspace(), 0, 0, 10)
save(doc, "square_lines")
doc = new()
square_lines(doc.modelspace(), 0, 0, 10, gap=0.011)
save(doc, "square_gap")
doc = new()
square_lines(doc.modelspace(), 0, 0, 10)
save(doc, "square_crlf", crlf=True)

# Units: inches (a 1 x 1 square is 25.4 mm), and unitless (read as millimetres).
doc = new(units=1)
square_lines(doc.modelspace(), 0, 0, 1)
save(doc, "inches", scale=25.4)
doc = new(units=0)
square_lines(doc.modelspace(), 0, 0, 1)
save(doc, "unitless")

# A closed two-vertex LWPOLYLINE with bulge 1 on both: a circle of diameter 10.
doc = new()
doc.modelspace().add_lwpolyline([(0, 0, 0, 0, 1), (10, 0, 0, 0, 1)], format="xyseb", close=True)
save(doc, "bulge_circle")

# An ARC whose end angle equals its start angle: a full circle.
doc = new()
doc.modelspace().add_arc((5, 5), 5, 30, 30)
doc.saveas("arc_full.dxf")
with open("arc_full.bbox", "w") as f:  # ezdxf measures a zero sweep; the import draws a turn
    f.write("0.000000 0.000000 10.000000 10.000000\n")

# An ELLIPSE without codes 41 and 42: a full ellipse.
def no_params(lines):
    out, i, in_ellipse = [], 0, False
    while i < len(lines):
        code = lines[i].strip()
        if code == "0":
            in_ellipse = i + 1 < len(lines) and lines[i + 1].strip() == "ELLIPSE"
        if in_ellipse and code in ("41", "42"):
            i += 2
            continue
        out.append(lines[i])
        i += 1
    return out


doc = new()
doc.modelspace().add_ellipse((0, 0), major_axis=(8, 0), ratio=0.5)
save(doc, "ellipse_full", drop=no_params)

# A NURBS spline closed by a line.
doc = new()
msp = doc.modelspace()
control = [(0, 0), (3, 6), (7, 6), (10, 0)]
msp.add_open_spline(control, degree=3)
msp.add_line((10, 0), (0, 0))
save(doc, "spline")

# A block of one square inserted as 3 columns by 2 rows.
doc = new()
block = doc.blocks.new("cell")
block.add_lwpolyline([(0, 0), (2, 0), (2, 2), (0, 2)], close=True)
ref = doc.modelspace().add_blockref("cell", (1, 1))
ref.dxf.column_count = 3
ref.dxf.row_count = 2
ref.dxf.column_spacing = 5
ref.dxf.row_spacing = 4
save(doc, "insert_array")

# A block that inserts itself, beside a square.
doc = new()
block = doc.blocks.new("again")
block.add_blockref("again", (1, 0))
msp = doc.modelspace()
msp.add_blockref("again", (0, 0))
square_lines(msp, 0, 0, 4)
doc.saveas("self_insert.dxf")
with open("self_insert.bbox", "w") as f:
    f.write("0.000000 0.000000 4.000000 4.000000\n")

# Paper space: a circle there is neither drawn nor counted.
doc = new()
square_lines(doc.modelspace(), 0, 0, 10)
doc.layouts.get("Layout1").add_circle((50, 50), 20)
save(doc, "paper_space")

# Text and a point beside a square; a hatch beside a square.
doc = new()
msp = doc.modelspace()
square_lines(msp, 0, 0, 10)
msp.add_text("Board", dxfattribs={"height": 2}).set_placement((1, 1))
msp.add_point((5, 5))
save(doc, "text_point")
doc = new()
msp = doc.modelspace()
square_lines(msp, 0, 0, 10)
hatch = msp.add_hatch()
hatch.paths.add_polyline_path([(1, 1), (3, 1), (3, 3)], is_closed=True)
save(doc, "hatch")
