# Every pad of every footprint of a KiCad footprint folder as pcbnew loads it,
# one tab-separated line a pad: library, footprint, number, x, y, width,
# height, drill x, drill y (mm, KiCad's frame), orientation (degrees), shape
# and attribute codes, and the sides of its copper and mask ("FBfb", "-" for
# none); for a custom pad the count of outlines of its merged copper and their
# area (mm^2), else 0 and 0. Run by Debian's /usr/bin/python3, which sees pcbnew.
import os
import sys

import pcbnew

root = sys.argv[1]
for lib in sorted(d for d in os.listdir(root) if d.endswith(".pretty")):
    folder = os.path.join(root, lib)
    # One plugin a library: pcbnew.FootprintLoad makes a new plugin on every
    # call, which reads the whole folder again and is never freed (the full
    # library took quadratic time and ran out of memory).
    plugin = pcbnew.IO_MGR.PluginFind(pcbnew.IO_MGR.KICAD_SEXP)
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".kicad_mod"):
            continue
        name = entry[: -len(".kicad_mod")]
        fp = plugin.FootprintLoad(folder, name)
        if fp is None:
            continue
        for pad in fp.Pads():
            pos, size, drill = pad.GetPosition(), pad.GetSize(), pad.GetDrillSize()
            fields = [lib[: -len(".pretty")], name, pad.GetNumber()]
            fields += [repr(pcbnew.ToMM(v)) for v in (pos.x, pos.y, size.x, size.y, drill.x, drill.y)]
            fields += [repr(pad.GetOrientationDegrees()), str(pad.GetShape()), str(pad.GetAttribute())]
            sides = ((pcbnew.F_Cu, "F"), (pcbnew.B_Cu, "B"), (pcbnew.F_Mask, "f"), (pcbnew.B_Mask, "b"))
            fields.append("".join(mark for layer, mark in sides if pad.IsOnLayer(layer)) or "-")
            outlines, area = 0, 0.0
            if pad.GetShape() == pcbnew.PAD_SHAPE_CUSTOM:
                merged = pcbnew.SHAPE_POLY_SET()
                pad.MergePrimitivesAsPolygon(merged)
                outlines, area = merged.OutlineCount(), merged.Area() / 1e12
            fields += [str(outlines), repr(area)]
            print("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields))
    pcbnew.IO_MGR.PluginRelease(plugin)
