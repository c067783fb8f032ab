# Reference for the library's quantity text: the prefix by the thresholds,
# then "%.*f" of the quotient (exact decimal digits, ties to even), trailing
# zeros and point dropped, prefix and symbol appended.
# Reads "<float as hex> <symbol> <precision>" lines, prints one text per line.
import sys

PREFIXES = [("G", 1e9, 999999000.0), ("M", 1e6, 999999.0), ("k", 1e3, 999.999),
            ("", 1.0, 0.999999), ("m", 1e-3, 0.000999999), ("\u00b5", 1e-6, 9.99999e-7),
            ("n", 1e-9, 9.99999e-10), ("p", 1e-12, 9.99999e-13)]

out = []
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    hexed, symbol, precision = line.split(" ")
    value = float.fromhex(hexed)
    letter, scale = "", 1.0
    if value != 0.0:
        letter, scale = "f", 1e-15
        for p in PREFIXES:
            if abs(value) >= p[2]:
                letter, scale = p[0], p[1]
                break
    text = "%.*f" % (int(precision), value / scale)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    out.append(text + letter + symbol)
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
