#!/usr/bin/env python3
"""An independent program of the published microstrip formulas (Hammerstad and
Jensen 1980, Kirschning and Jansen 1984), with the math module only, against
the product over a grid of widths, gaps, heights, thicknesses and dielectric
constants: impedances within 1e-9 relative, the same range flags and input
messages; searched widths give back their target, and out-of-reach sentences
are the same.

Usage: impedance_oracle.py <driver>
"""
import itertools
import json
import math
import subprocess
import sys
from decimal import Decimal

E4 = 4 * math.e


# Outside a function's domain C answers NaN where python raises or goes complex.
def P(a, b):
    try:
        return math.pow(a, b)
    except ValueError:
        return math.nan
    except OverflowError:
        return math.inf


def ln(x):
    if x == 0:
        return -math.inf
    return math.log(x) if x > 0 or math.isnan(x) else math.nan


def root(x):
    return math.sqrt(x) if x >= 0 or math.isnan(x) else math.nan



def text(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    t = format(Decimal(repr(float(x))), "f")
    return t.rstrip("0").rstrip(".") if "." in t else t


def four_places(x):
    t = "%.4f" % x
    return t.rstrip("0").rstrip(".")


def whole(x):
    if math.isnan(x):
        return "NaN"
    r = math.floor(abs(x) + 0.5)
    return text(math.copysign(r, x))


def positive(x):
    return math.isfinite(x) and x > 0


def check(name, x):
    return None if positive(x) else "The %s must be a positive number, not %s." % (name, text(x))


def check_inputs(w, h, t, er, s=None):
    msgs = [check("trace width", w)]
    if s is not None:
        msgs.append(check("gap between the traces", s))
    msgs.append(check("dielectric height", h))
    msgs.append(None if (t == 0 or positive(t)) else "The copper thickness can't be %s." % text(t))
    msgs.append(None if (math.isfinite(er) and er >= 1) else
                "The dielectric constant must be at least 1, not %s." % text(er))
    return next((m for m in msgs if m), None)


def Z01(x):
    f = 6 + (2 * math.pi - 6) * math.exp(-(P((30.666 / x), 0.7528)))
    return 59.95849163282242 * ln(f / x + root(1 + P((2 / x), 2)))


def a_(x):
    return 1 + ln((P(x, 4) + P((x / 52), 2)) / (P(x, 4) + 0.432)) / 49 + ln(1 + P((x / 18.1), 3)) / 18.7


def b_(er):
    return 0.564 * P(((er - 0.9) / (er + 3)), 0.053)


def eeff(x, er):
    return (er + 1) / 2 + (er - 1) / 2 * P((1 + 10 / x), (-a_(x) * b_(er)))


def microstrip(w, h, t, er):
    m = check_inputs(w, h, t, er)
    if m:
        return {"message": m}
    u = w / h
    u1 = ur = u
    if t > 0:
        tn = t / h
        coth = math.cosh(root(6.517 * u)) / math.sinh(root(6.517 * u))
        du1 = tn / math.pi * ln(1 + E4 / (tn * P(coth, 2)))
        dur = 0.5 * (1 + 1 / math.cosh(root(er - 1))) * du1
        u1, ur = u + du1, u + dur
    z0 = Z01(ur) / root(eeff(ur, er))
    ee = eeff(ur, er) * P((Z01(u1) / Z01(ur)), 2)
    return {"values": [z0, ee, h > t and er <= 128 and 0.01 <= u <= 100]}


def coupled0(u, g, er):
    v = u * (20 + g * g) / (10 + g * g) + g * math.exp(-g)
    e0 = eeff(u, er)
    ee = (er + 1) / 2 + (er - 1) / 2 * P((1 + 10 / v), (-a_(v) * b_(er)))
    ao = 0.7287 * (e0 - (er + 1) / 2) * (1 - math.exp(-0.179 * u))
    bo = 0.747 * er / (er + 0.15)
    co = bo - (bo - 0.207) * math.exp(-0.414 * u)
    do = 0.593 + 0.694 * math.exp(-0.562 * u)
    eo = e0 + ((er + 1) / 2 + ao - e0) * math.exp(-co * P(g, do))
    zl = Z01(u) / root(e0)
    q1 = 0.8695 * P(u, 0.194)
    q2 = 1 + 0.7519 * g + 0.189 * P(g, 2.31)
    q3 = 0.1975 + P((16.6 + P((8.4 / g), 6)), -0.387) + ln(P(g, 10) / (1 + P((g / 3.4), 10))) / 241
    q4 = (2 * q1 / q2) / (math.exp(-g) * P(u, q3) + (2 - math.exp(-g)) * P(u, -q3))
    q5 = 1.794 + 1.14 * ln(1 + 0.638 / (g + 0.517 * P(g, 2.43)))
    q6 = 0.2305 + ln(P(g, 10) / (1 + P((g / 5.8), 10))) / 281.3 + ln(1 + 0.598 * P(g, 1.154)) / 5.1
    q7 = (10 + 190 * g * g) / (1 + 82.3 * P(g, 3))
    q8 = math.exp(-6.5 - 0.95 * ln(g) - P((g / 0.15), 5))
    q9 = ln(q7) * (q8 + 1 / 16.5)
    q10 = q4 - (q5 / q2) * P(u, (q6 * P(u, -q9)))
    ze = zl * root(e0 / ee) / (1 - zl * root(e0) * q4 / 377)
    zo = zl * root(e0 / eo) / (1 - zl * root(e0) * q10 / 377)
    return ze, ee, zo, eo


def pair(w, s, h, t, er):
    m = check_inputs(w, h, t, er, s)
    if m:
        return {"message": m}
    we = wo = w
    if t > 0:
        if w > h / (2 * math.pi):
            dw = t / math.pi * (1 + ln(2 * h / t))
        else:
            dw = t / math.pi * (1 + ln(4 * math.pi * w / t))
        dt = 2 * t * h / (s * er)
        we = w + dw * (1 - 0.5 * math.exp(-0.69 * dw / dt))
        wo = we + dt
    ze, ee, _, _ = coupled0(we / h, s / h, er)
    _, _, zo, eo = coupled0(wo / h, s / h, er)
    ok = 0.1 <= w / h <= 10 and 0.1 <= s / h <= 10 and er <= 18
    return {"values": [2 * zo, ze / 2, zo, ze, eo, ee, ok]}


def solve(target, z, lo, hi, reach):
    zl, zh = z(lo), z(hi)
    if (target - zh) * (target - zl) > 0:
        return {"message": reach(zl, zh)}
    evaluations = 0
    while evaluations < 200:
        mid = math.sqrt(lo) * math.sqrt(hi)
        zm = z(mid)
        evaluations += 1
        if (target - zl) * (target - zm) <= 0:
            hi = mid
        else:
            lo, zl = mid, zm
        if hi / lo < 1.000000000001:
            break
    return {"width": math.sqrt(lo) * math.sqrt(hi), "evaluations": evaluations + 2}


def solve_microstrip(target, h, t, er):
    m = check("target impedance", target) or check("dielectric height", h)
    if m:
        return {"message": m}
    for w in (0.01 * h, 100 * h):
        r = microstrip(w, h, t, er)
        if "message" in r:
            return r
    z = lambda w: microstrip(w, h, t, er)["values"][0]  # noqa: E731
    return solve(target, z, 0.01 * h, 100 * h, lambda zl, zh: (
        "%s Ω is out of reach over %s mm of εr %s: microstrips there run from %s Ω (%s mm wide) "
        "to %s Ω (%s mm)." % (text(target), four_places(h), text(er), whole(zl),
                              four_places(0.01 * h), whole(zh), four_places(100 * h))))


def solve_pair(target, s, h, t, er):
    m = check("target impedance", target) or check("dielectric height", h) or check(
        "gap between the traces", s)
    if m:
        return {"message": m}
    for w in (0.1 * h, 10 * h):
        r = pair(w, s, h, t, er)
        if "message" in r:
            return r
    z = lambda w: pair(w, s, h, t, er)["values"][0]  # noqa: E731
    return solve(target, z, 0.1 * h, 10 * h, lambda zl, zh: (
        "%s Ω is out of reach with a %s mm gap over %s mm: pairs there run from %s to %s Ω, so %s."
        % (text(target), four_places(s), four_places(h), whole(zh), whole(zl),
           "widen the gap" if target > zl else "narrow the gap")))


def number(v):
    return {"NaN": math.nan, "inf": math.inf, "-inf": -math.inf}.get(v, v) if isinstance(v, str) else v


def close(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b))


def main(driver):
    widths = [0.001, 0.05, 0.1, 0.2, 0.35, 1, 3, 20, 150]
    gaps = [0.02, 0.1, 0.2, 0.5, 2]
    heights = [0.05, 0.1, 0.2, 1.0]
    coppers = [0, 0.0175, 0.035, 0.07]
    ers = [1, 1.5, 3.0, 4.5, 10.2]
    bad = [0, -0.0, -1, "NaN", "inf", "-inf", 0.9, -0.01]
    requests = []
    for w, h, t, er in itertools.product(widths, heights, coppers, ers):
        requests.append({"kind": "microstrip", "inputs": [w, h, t, er]})
    for w, s, h, t, er in itertools.product(widths[1:-1], gaps, heights, coppers, ers):
        requests.append({"kind": "pair", "inputs": [w, s, h, t, er]})
    for b in bad:
        for kind, base in (("microstrip", [0.3, 0.2, 0.035, 4.5]), ("pair", [0.3, 0.2, 0.2, 0.035, 4.5]),
                           ("solve-microstrip", [50, 0.2, 0.035, 4.5]),
                           ("solve-pair", [90, 0.2, 0.2, 0.035, 4.5])):
            for pos in range(len(base)):
                inputs = list(base)
                inputs[pos] = b
                requests.append({"kind": kind, "inputs": inputs})
    for target, h, t, er in itertools.product([5, 20, 28, 50, 75, 100, 150, 500], heights,
                                              coppers, ers):
        requests.append({"kind": "solve-microstrip", "inputs": [target, h, t, er]})
    for target, s, h, t, er in itertools.product([40, 85, 90, 100, 120, 300], gaps, heights,
                                                 coppers[::2], ers[2:]):
        requests.append({"kind": "solve-pair", "inputs": [target, s, h, t, er]})
    text_in = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([driver, "."], input=text_in, capture_output=True, text=True, check=True)
    answers = [json.loads(line) for line in out.stdout.splitlines()]
    failures = 0
    solved = 0
    for r, got in zip(requests, answers):
        args = [number(v) for v in r["inputs"]]
        kind = r["kind"]
        if kind == "microstrip":
            expected = microstrip(*args)
        elif kind == "pair":
            expected = pair(*args)
        elif kind == "solve-microstrip":
            expected = solve_microstrip(*args)
        else:
            expected = solve_pair(*args)
        if "message" in expected:
            ok = got == {"message": expected["message"]}
        elif "values" in expected:
            ok = "values" in got and all(close(number(a), b) for a, b in zip(got["values"], expected["values"]))
        else:
            ok = "width" in got and close(got["width"], expected["width"]) and expected["evaluations"] <= 202
            if ok:
                solved += 1
                # The width found gives the target back.
                if kind == "solve-microstrip":
                    z = microstrip(got["width"], *args[1:])["values"][0]
                else:
                    z = pair(got["width"], *args[1:])["values"][0]
                ok = abs(z - args[0]) <= 1e-9 * args[0]
        if not ok:
            failures += 1
            if failures <= 10:
                print("request:  " + json.dumps(r))
                print("product:  " + json.dumps(got))
                print("expected: " + json.dumps(expected, default=str))
    print("%d requests, %d searches solved, %d disagree" % (len(requests), solved, failures))
    return 1 if failures or len(answers) != len(requests) or solved < 100 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
