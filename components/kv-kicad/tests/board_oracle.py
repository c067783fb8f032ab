#!/usr/bin/python3
"""The board import against KiCad's own reading of each Debian demo board.

Debian's pcbnew module loads every demo; its footprint references,
positions, sides and orientations, pad nets and angles, track, via and zone
counts and the board edges' bounding box are compared with what the import
(through kv-kicad-board-dump) makes of the same file: positions after the
origin shift and the y flip within 1 nm of the rounded values, rotations
exactly. Without pcbnew or the demos the check is skipped (exit 77).
"""
import glob
import json
import subprocess
import sys

SKIP = 77


def normalize(a):
    r = a % 360.0
    r = round(r * 1e6) / 1e6
    return 0.0 if r >= 360.0 else r


def main():
    try:
        import pcbnew
    except ImportError:
        print("pcbnew is not importable; skipped")
        return SKIP
    boards = sorted(glob.glob("/usr/share/kicad/demos/**/*.kicad_pcb", recursive=True))
    if not boards:
        print("kicad-demos is not installed; skipped")
        return SKIP
    failures = []
    for path in boards:
        ours = json.loads(subprocess.run([sys.argv[1], path], check=True, capture_output=True,
                                         text=True).stdout)
        kicad = pcbnew.LoadBoard(path)
        ox, oy = ours["origin"]
        fps = [fp for fp in kicad.GetFootprints() if len(fp.Pads()) > 0]
        if len(fps) != len(ours["footprints"]):
            failures.append(f"{path}: {len(fps)} footprints with pads, ours {len(ours['footprints'])}")
            continue
        for fp, mine in zip(fps, ours["footprints"]):
            ref = fp.GetReference()
            pos = fp.GetPosition()
            x = round((pos.x / 1e6 - ox) * 1e6) / 1e6
            y = round((oy - pos.y / 1e6) * 1e6) / 1e6
            if abs(x - mine["at"][0]) > 1e-6 or abs(y - mine["at"][1]) > 1e-6:
                failures.append(f"{path}: {ref} at ({x}, {y}), ours {mine['at']}")
            if fp.IsFlipped() != mine["bottom"]:
                failures.append(f"{path}: {ref} side differs")
            a = fp.GetOrientationDegrees()
            want = normalize(180 - a if fp.IsFlipped() else a)
            if want != mine["rotate"]:
                failures.append(f"{path}: {ref} rotate {want}, ours {mine['rotate']}")
            pads = list(fp.Pads())
            for pad, (number, net, angle) in zip(pads, mine["pads"]):
                if pad.GetNumber() != number or pad.GetNetname() != net:
                    failures.append(f"{path}: {ref} pad {pad.GetNumber()} net {pad.GetNetname()!r}, "
                                    f"ours {number} {net!r}")
                # Pad angles in the file are absolute: KiCad's pad orientation is the file's.
                if normalize(pad.GetOrientationDegrees()) != normalize(angle):
                    failures.append(f"{path}: {ref} pad {number} angle "
                                    f"{pad.GetOrientationDegrees()}, file {angle}")
        tracks = [t for t in kicad.GetTracks() if t.GetClass() != "PCB_VIA"]
        vias = [t for t in kicad.GetTracks() if t.GetClass() == "PCB_VIA"]
        if len(tracks) != ours["segments"] or len(vias) != ours["vias"]:
            failures.append(f"{path}: {len(tracks)} tracks and {len(vias)} vias, "
                            f"ours {ours['segments']} and {ours['vias']}")
        if kicad.GetAreaCount() != ours["zones"]:
            failures.append(f"{path}: {kicad.GetAreaCount()} zones, ours {ours['zones']}")
        box = kicad.GetBoardEdgesBoundingBox()
        edges = [box.GetLeft() / 1e6 - ox, oy - box.GetBottom() / 1e6,
                 box.GetRight() / 1e6 - ox, oy - box.GetTop() / 1e6]
        # KiCad's box includes half the edge lines' width.
        if any(abs(a - b) > 0.5 for a, b in zip(edges, ours["outline"])):
            failures.append(f"{path}: edges {edges}, ours {ours['outline']}")
    for f in failures[:50]:
        print(f)
    print(f"{len(boards)} boards, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
