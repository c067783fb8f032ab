#!/usr/bin/env python3
"""Recomputes IPC-7351B lands, pad centres and sizes and footprint names of the
chip, sod, melf, molded-body, small-outline, qfp, sot, no-lead and bga
generators from their parameter records, written out from the land formulas
and package tables independently of the C++ code.

Input: one generator record ({"generator": ..., "params": ...}) a line.
Output: one line a record: the name, then "number x y w h" of each lead pad
(exposed pads, paste windows and vias left out), separated by " | ", the
numbers as Python's shortest repr.
"""
import json
import math
import sys

K = 0.0125
DENS = {"most": 0, "A": 0, "nominal": 1, "B": 1, "least": 2, "C": 2}
LETTER = "MNL"


def rnd(v):
    """Round half away from zero to a whole number."""
    a = abs(v)
    f = math.floor(a)
    if a - f >= 0.5:
        f += 1
    return math.copysign(f, v)


def grid(v):
    return rnd(v / 0.05) * 0.05


def snap(v):
    r = rnd(v * 1000) / 1000
    return 0.0 if r == 0 else r


def hundredths(v):
    return str(int(rnd(v * 100)))


def tenths(v):
    return "%02d" % int(rnd(v * 10))


def short(v):
    s = repr(float(v))
    return s[:-2] if s.endswith(".0") else s


def body_dim(v):
    s = "%.1f" % (rnd(v * 10 + 1e-6) / 10)
    return s[:-2] if s.endswith(".0") else s


def two_dec(v):
    s = "%.2f" % v
    return s.rstrip("0").rstrip(".")


def mean(r):
    return (r[0] + r[1]) / 2


def pad(n, x, y, w, h):
    return (n, snap(x), snap(y), snap(w), snap(h))


def common_lands(L, T, W, toe, heel, side, z_first):
    cl, ct, cw = L[1] - L[0], T[1] - T[0], W[1] - W[0]
    smin, smax = L[0] - 2 * T[1], L[1] - 2 * T[0]
    cs = math.sqrt(cl * cl + 2 * ct * ct) if not z_first else math.sqrt(2 * ct * ct + cl * cl)
    s = smax - (smax - smin - cs) / 2
    return cl, cw, cs, s


def two_pads(z, g, x):
    return [pad("1", -(z + g) / 4, 0, (z - g) / 2, x), pad("2", (z + g) / 4, 0, (z - g) / 2, x)]


# ---- chip ----
SIZES = [("0201", "0603"), ("0402", "1005"), ("0603", "1608"), ("0805", "2012"),
         ("1206", "3216"), ("1210", "3225"), ("1806", "4516"), ("1812", "4532"),
         ("2010", "5025"), ("2512", "6332")]
RES = {"0402": ((1.00, 1.10), (0.48, 0.60), (0.10, 0.30), 0.40),
       "0603": ((1.50, 1.70), (0.70, 0.95), (0.15, 0.40), 0.60),
       "0805": ((1.85, 2.15), (1.10, 1.40), (0.15, 0.65), 0.65),
       "1206": ((3.05, 3.35), (1.45, 1.75), (0.25, 0.75), 0.71),
       "1210": ((3.05, 3.35), (2.34, 2.64), (0.25, 0.75), 0.71),
       "2010": ((4.85, 5.15), (2.35, 2.65), (0.35, 0.85), 0.71),
       "2512": ((6.15, 6.45), (3.05, 3.35), (0.35, 0.85), 0.71)}
CAP = {"0402": ((0.90, 1.10), (0.40, 0.60), (0.10, 0.30), 0.60),
       "0603": ((1.45, 1.75), (0.65, 0.95), (0.20, 0.50), 0.85),
       "0805": ((1.80, 2.20), (1.05, 1.45), (0.25, 0.75), 1.10),
       "1206": ((3.00, 3.40), (1.40, 1.80), (0.25, 0.75), 1.35),
       "1210": ((3.00, 3.40), (2.30, 2.70), (0.25, 0.75), 1.35),
       "1812": ((4.20, 4.80), (3.00, 3.40), (0.25, 0.95), 1.35)}
IND = {"0805": ((1.7, 2.3), (0.6, 1.2), (0.1, 0.3), 1.2),
       "1206": ((2.9, 3.5), (1.3, 1.9), (0.2, 0.5), 1.9),
       "1806": ((4.2, 4.8), (0.6, 1.2), (0.3, 0.8), 1.9)}
PREFIX = {"resistor": "RESC", "capacitor": "CAPC", "inductor": "INDC", "ferrite-bead": "BEADC",
          "led": "LEDC", "diode": "DIOC", "fuse": "FUSC"}


def chip(p):
    text = p["size"]
    row = None
    for imp, met in SIZES:
        if text in (imp,) or text in (met, met + "M", met + "Metric"):
            row = (imp, met)
            if text == imp:
                break
    imp, met = row
    kind = p["kind"]
    if imp == "0201":
        L, W, T, H = (0.57, 0.63), (0.27, 0.33), (0.10, 0.20), 0.26 if kind == "resistor" else 0.33
    else:
        if kind in ("resistor", "fuse"):
            order = [RES, CAP]
        elif kind == "inductor":
            order = [IND, CAP, RES]
        else:
            order = [CAP, RES]
        L, W, T, H = next(s[imp] for s in order if imp in s)
    d = DENS[p.get("density", "nominal")]
    small = (L[0] + L[1]) / 2 < 1.55
    jt = [(0.55, 0.30), (0.35, 0.20), (0.15, 0.10)][d][1 if small else 0]
    js = [0.10, 0.0, -0.10][d]
    cl, cw, cs, s = common_lands(L, T, W, 0, 0, 0, False)
    z = grid(L[0] + 2 * jt + math.sqrt(cl * cl + K))
    g = grid(s - math.sqrt(cs * cs + K))
    if g < 0.2:
        g = 0.2
    x = grid(W[0] + js + math.sqrt(cw * cw + K))
    return PREFIX[kind] + met + "X" + hundredths(H) + LETTER[d], two_pads(z, g, x)


# ---- sod, melf, molded ----
SOD = {"SOD-123": ((3.55, 3.85), (0.25, 0.60), (0.45, 0.65), 2.7, 1.55, 1.35),
       "SOD-323": ((2.30, 2.70), (0.15, 0.45), (0.25, 0.40), 1.7, 1.25, 1.1),
       "SOD-523": ((1.55, 1.70), (0.10, 0.30), (0.26, 0.34), 1.2, 0.8, 0.65)}
MOLDED = {"SMA": ("DIOM", (4.93, 5.28), (0.76, 1.52), (1.25, 1.65), 4.25, 2.67, 2.29),
          "SMB": ("DIOM", (5.21, 5.59), (0.76, 1.52), (1.96, 2.21), 4.3, 3.62, 2.41),
          "SMC": ("DIOM", (7.75, 8.13), (0.76, 1.52), (2.90, 3.20), 6.86, 5.91, 2.62),
          "3216-18": ("CAPM", (3.0, 3.4), (0.5, 1.1), (1.17, 1.21), 3.2, 1.6, 1.8),
          "3528-21": ("CAPM", (3.3, 3.7), (0.5, 1.1), (2.19, 2.21), 3.5, 2.8, 2.1),
          "6032-28": ("CAPM", (5.7, 6.3), (1.0, 1.6), (2.19, 2.21), 6.0, 3.2, 2.8),
          "7343-31": ("CAPM", (7.0, 7.6), (1.0, 1.6), (2.39, 2.41), 7.3, 4.3, 3.1)}
GOALS = {"sod": [(1.1, 0.9, 0.1), (0.7, 0.7, 0.06), (0.3, 0.5, 0.02)],
         "melf": [(1.2, 0.4, 0.2), (0.8, 0.2, 0.1), (0.4, 0.04, 0.02)],
         "molded": [(1.6, 0.5, 0.02), (1.0, 0.3, -0.1), (0.4, 0.14, -0.2)]}


def two_terminal(L, T, W, goals):
    toe, heel, side = goals
    cl, cw, cs, s = common_lands(L, T, W, toe, heel, side, True)
    z = grid(math.sqrt(cl * cl + K) + (toe + L[0]))
    g = grid(s - heel - math.sqrt(cs * cs + K))
    x = grid(math.sqrt(cw * cw + K) + (side + W[0]))
    if g < 0.2:
        g = 0.2
    return two_pads(z, g, x)


def dims_of(p):
    d = p["dims"]
    return d["span"], d["terminalLength"], d["terminalWidth"], d["bodyLength"], d["bodyWidth"], \
        d["height"]


def sod(p):
    d = DENS[p.get("density", "nominal")]
    if "dims" in p:
        L, T, W, bl, bw, h = dims_of(p)
    else:
        name = {"SC-76": "SOD-323", "SC-79": "SOD-523"}.get(p["package"], p["package"])
        L, T, W, bl, bw, h = SOD[name]
    return "SOD" + hundredths(mean(L)) + tenths(bw) + "X" + hundredths(h) + LETTER[d], \
        two_terminal(L, T, W, GOALS["sod"][d])


def melf(p):
    d = DENS[p.get("density", "nominal")]
    mini = p["package"] in ("MiniMELF", "LL-34", "SOD-80")
    L, T, W, n = ((3.3, 3.7), (0.41, 0.55), (1.60, 1.70), (3.5, 1.65)) if mini else \
        ((4.8, 5.2), (0.36, 0.50), (2.44, 2.54), (5.0, 2.49))
    return "DIOMELF" + tenths(n[0]) + tenths(n[1]) + LETTER[d], two_terminal(L, T, W,
                                                                            GOALS["melf"][d])


def molded(p):
    d = DENS[p.get("density", "nominal")]
    if "dims" in p:
        prefix = "DIOM"
        L, T, W, bl, bw, h = dims_of(p)
    else:
        name = {"DO-214AC": "SMA", "DO-214AA": "SMB", "DO-214AB": "SMC"}.get(p["package"],
                                                                           p["package"])
        prefix, L, T, W, bl, bw, h = MOLDED[name]
    return prefix + tenths(mean(L)) + tenths(bw) + "X" + hundredths(h) + LETTER[d], \
        two_terminal(L, T, W, GOALS["molded"][d])


# ---- gull wing ----
def gw_land(L, T, W, d, pitch):
    toe, heel = [(0.55, 0.45), (0.35, 0.35), (0.15, 0.25)][d]
    side = [(0.05, 0.01), (0.03, -0.02), (0.01, -0.04)][d][0 if pitch > 0.625 else 1]
    cl, cw, cs, s = common_lands(L, T, W, 0, 0, 0, False)
    z = grid(L[0] + 2 * toe + math.sqrt(cl * cl + K))
    g = grid(s - 2 * heel - math.sqrt(cs * cs + K))
    x = grid(W[0] + 2 * side + math.sqrt(cw * cw + K))
    return z, max(g, 0.2), min(x, pitch - 0.2)


def rows2(n, right, pitch, land):
    z, g, x = land
    l, c = (z - g) / 2, (z + g) / 4
    y = [(n - 1) * pitch / 2 - i * pitch for i in range(n)]
    out = [pad(str(i + 1), -c, y[i], l, x) for i in range(n)]
    out += [pad(str(n + 1 + k), c, y[r], l, x) for k, r in enumerate(right)]
    return out


def quad(cols, rows, pitch, side, end):
    def pos(i, k):
        return i * pitch - (k - 1) * pitch / 2
    ls, cs = (side[0] - side[1]) / 2, (side[0] + side[1]) / 4
    le, ce = (end[0] - end[1]) / 2, (end[0] + end[1]) / 4
    spots = [(-cs, pos(i, rows), ls, side[2]) for i in reversed(range(rows))]
    spots += [(pos(i, cols), -ce, end[2], le) for i in range(cols)]
    spots += [(cs, pos(i, rows), ls, side[2]) for i in range(rows)]
    spots += [(pos(i, cols), ce, end[2], le) for i in reversed(range(cols))]
    return [pad(str(k + 1), *s) for k, s in enumerate(spots)]


SO_LENGTHS = {"SOIC": {8: 4.9, 14: 8.65, 16: 9.9},
              "SOICW": {16: 10.3, 18: 11.55, 20: 12.8, 24: 15.4, 28: 17.9},
              "TSSOP": {8: 3.0, 14: 5.0, 16: 5.0, 20: 6.5, 24: 7.8, 28: 9.7},
              "SSOP": {16: 6.2, 20: 7.2, 24: 8.2, 28: 10.2}}


def so_preset(name):
    if name in ("SOIC-8-208mil", "SOIC-8_5.3x5.3mm"):
        return dict(pins=8, pitch=1.27, leadSpan=[7.7, 8.1], footLength=[0.5, 0.8],
                    leadWidth=[0.35, 0.48], bodyWidth=[5.18, 5.38], bodyLength=[5.18, 5.38],
                    height=2.16)
    fam, rest = name.split("-", 1)
    wide = rest.endswith("W")
    n = int(rest.rstrip("W"))
    if fam == "MSOP":
        return dict(pins=n, pitch=0.5 if n == 10 else 0.65, leadSpan=[4.9 - 0.1, 4.9 + 0.1],
                    footLength=[0.4, 0.8], leadWidth=[0.17, 0.27] if n == 10 else [0.22, 0.38],
                    bodyWidth=[2.9, 3.1], bodyLength=[2.9, 3.1], height=1.1)
    key = fam + ("W" if wide else "")
    t = {"SOIC": (1.27, [5.8, 6.2], [0.4, 1.27], [0.31, 0.51], [3.8, 4.0], 0.1, 1.75),
         "SOICW": (1.27, [10.0, 10.65], [0.4, 1.27], [0.31, 0.51], [7.4, 7.6], 0.2, 2.65),
         "TSSOP": (0.65, [6.4 - 0.1, 6.4 + 0.1], [0.45, 0.75], [0.19, 0.30], [4.3, 4.5], 0.1,
                   1.2),
         "SSOP": (0.65, [7.4, 8.2], [0.55, 0.95], [0.22, 0.38], [5.0, 5.6], 0.3, 2.0)}[key]
    length = SO_LENGTHS[key][n]
    return dict(pins=n, pitch=t[0], leadSpan=t[1], footLength=t[2], leadWidth=t[3],
                bodyWidth=t[4], bodyLength=[length - t[5], length + t[5]], height=t[6])


def small_outline(p):
    d = DENS[p.get("density", "nominal")]
    v = so_preset(p["package"]) if "package" in p else {}
    for k in ("pins", "pitch", "leadSpan", "footLength", "leadWidth", "bodyWidth", "bodyLength",
              "height"):
        if k in p:
            v[k] = p[k]
    pitch = v["pitch"]
    land = (p["land"]["z"], p["land"]["g"], p["land"]["x"]) if "land" in p else \
        gw_land(v["leadSpan"], v["footLength"], v["leadWidth"], d, pitch)
    n = v["pins"] // 2
    pads = rows2(n, list(reversed(range(n))), pitch, land)
    count = v["pins"] + (1 if "exposedPad" in p else 0)
    prefix = "SOIC" if abs(pitch - 1.27) < 1e-9 else "SOP"
    name = prefix + hundredths(pitch) + "P" + hundredths(mean(v["leadSpan"])) + "X" + \
        hundredths(v["height"]) + "-" + str(count) + ("" if "land" in p else LETTER[d])
    return name, pads


QFP = {"32": (8, 0.8, [8.9, 9.1], [6.9, 7.1], [0.3, 0.45]),
       "44": (11, 0.8, [11.9, 12.1], [9.9, 10.1], [0.3, 0.45]),
       "48": (12, 0.5, [8.9, 9.1], [6.9, 7.1], [0.17, 0.27]),
       "64": (16, 0.5, [11.9, 12.1], [9.9, 10.1], [0.17, 0.27]),
       "100": (25, 0.5, [15.9, 16.1], [13.9, 14.1], [0.17, 0.27])}


def qfp(p):
    d = DENS[p.get("density", "nominal")]
    v = {}
    if "package" in p:
        n, pitch, span, body, lw = QFP[p["package"][5:]]
        v = dict(pinsPerSide=n, pitch=pitch, leadSpan=span, body=body, leadWidth=lw,
                 height=1.6 if p["package"].startswith("L") else 1.2)
    v.update({k: p[k] for k in ("pinsPerSide", "pitch", "leadSpan", "body", "leadWidth",
                                "height") if k in p})
    foot = p.get("footLength", [0.45, 0.75])
    pitch = v["pitch"]
    land = (p["land"]["z"], p["land"]["g"], p["land"]["x"]) if "land" in p else \
        gw_land(v["leadSpan"], foot, v["leadWidth"], d, pitch)
    n = v["pinsPerSide"]
    span = hundredths(mean(v["leadSpan"]))
    name = "QFP" + hundredths(pitch) + "P" + span + "X" + span + "X" + hundredths(v["height"]) + \
        "-" + str(4 * n) + ("" if "land" in p else LETTER[d])
    return name, quad(n, n, pitch, land, land)


SOT = {"SOT-23": (3, 0.95, (2.1, 2.64), (0.3, 0.6), (0.3, 0.5), 1.12),
       "SOT-23-5": (5, 0.95, (2.6, 3.0), (0.3, 0.6), (0.3, 0.5), 1.45),
       "SOT-23-6": (6, 0.95, (2.6, 3.0), (0.3, 0.6), (0.3, 0.5), 1.45),
       "SC-70-5": (5, 0.65, (1.8, 2.4), (0.26, 0.46), (0.15, 0.3), 1.1),
       "SC-70-6": (6, 0.65, (1.8, 2.4), (0.26, 0.46), (0.15, 0.3), 1.1)}
SOT_NAMES = {"SOT-23-3": "SOT-23", "TO-236": "SOT-23", "SOT-25": "SOT-23-5",
             "SOT-26": "SOT-23-6", "SOT-353": "SC-70-5", "SOT-363": "SC-70-6"}


def sot(p):
    d = DENS[p.get("density", "nominal")]
    pk = SOT_NAMES.get(p["package"], p["package"])
    pins, pitch, L, T, W, h = SOT[pk]
    land = gw_land(L, T, W, d, 1.0)
    land = (land[0], land[1], min(land[2], pitch - 0.2))
    if pins == 3:
        z, g, x = land
        pads = rows2(2, [], 2 * pitch, land) + [pad("3", (z + g) / 4, 0, (z - g) / 2, x)]
    else:
        pads = rows2(3, [2, 0] if pins == 5 else [2, 1, 0], pitch, land)
    name = "SOT" + hundredths(pitch) + "P" + hundredths(mean(L)) + "X" + hundredths(h) + "-" + \
        str(pins) + LETTER[d]
    return name, pads


# ---- no-lead ----
def no_lead(p):
    d = DENS[p.get("density", "nominal")]
    pitch = p["pitch"]
    T, W = p["terminalLength"], p["terminalWidth"]
    kk = 0.1 ** 2 + 0.05 ** 2

    def axis(L):
        cl, cw, cs, s = common_lands(L, T, W, 0, 0, 0, False)
        z = rnd((L[0] + [0.8, 0.6, 0.4][d] + math.sqrt(cl * cl + kk)) / 0.05) * 0.05
        g = max(rnd((s - math.sqrt(cs * cs + kk)) / 0.05) * 0.05, 0.2)
        x = min(rnd((W[0] - 0.08 + math.sqrt(cw * cw + kk)) / 0.05) * 0.05, pitch - 0.2)
        return [z, g, x]

    quad4 = p["pinsX"] > 0
    if "land" in p:
        lx = ly = [p["land"]["z"], p["land"]["g"], p["land"]["x"]]
    else:
        lx, ly = axis(p["bodyX"]), axis(p["bodyY"])
        if "exposedPad" in p:
            for lnd, e, body, on in ((lx, p["exposedPad"][0], p["bodyX"], True),
                                     (ly, p["exposedPad"][1], p["bodyY"], quad4)):
                if on and mean(body) / 2 - mean(T) > e / 2:
                    want = math.ceil((e + 0.3) / 0.05 - 1e-9) * 0.05
                    if want > lnd[1] and (lnd[0] - want) / 2 >= 0.2:
                        lnd[1] = want
    n = 2 * (p["pinsX"] + p["pinsY"])
    name = ("QFN" if quad4 else "SON") + hundredths(pitch) + "P" + hundredths(mean(p["bodyX"])) + \
        "X" + hundredths(mean(p["bodyY"])) + "X" + hundredths(p["height"]) + "-" + \
        str(n + (1 if "exposedPad" in p else 0)) + ("" if "land" in p else LETTER[d])
    return name, quad(p["pinsX"], p["pinsY"], pitch, lx, ly)


# ---- bga ----
LETTERS = "ABCDEFGHJKLMNPRTUVWY"


def bga(p):
    d = DENS[p.get("density", "nominal")]
    rows, cols, pitch, ball = p["rows"], p["columns"], p["pitch"], p["ball"]
    if "land" in p:
        dia = p["land"]
    else:
        dia = snap((0.75 if ball >= 0.55 else 0.8 if ball >= 0.25 else 0.85) * ball)
    missing = {m.upper() for m in p.get("missing", [])}
    pads = []
    for r in range(rows):
        rn = LETTERS[r] if r < 20 else LETTERS[r // 20 - 1] + LETTERS[r % 20]
        for c in range(1, cols + 1):
            if rn + str(c) in missing:
                continue
            pads.append(pad(rn + str(c), -(cols - 1) * pitch / 2 + (c - 1) * pitch,
                            (rows - 1) * pitch / 2 - r * pitch, dia, dia))
    L, Wd, H = p["body"]
    name = "BGA%dC%sP%dX%d_%sX%sX%s%s" % (len(pads), hundredths(pitch), cols, rows,
                                          hundredths(L), hundredths(Wd), hundredths(H), LETTER[d])
    return name, pads


GENERATORS = {"chip": chip, "sod": sod, "melf": melf, "molded-body": molded,
              "small-outline": small_outline, "qfp": qfp, "sot": sot, "no-lead": no_lead,
              "bga": bga}

for line in sys.stdin:
    rec = json.loads(line)
    name, pads = GENERATORS[rec["generator"]](rec["params"])
    print(" | ".join([name] + ["%s %r %r %r %r" % p for p in pads]))
