#!/usr/bin/env python3
"""Column check of an IPC-D-356A test netlist as the package writes it.

Reads the files named on the command line and prints one line per fault; exits 1 when
any file has one. Written from the record layout alone (not from the writer's code):
every line 80 columns and a line feed, the six header records, NNAME records, the
writer's comment, further comment lines (a package's alias list), test records field by
field, then "999" last.
"""
import re
import sys

HEADER = [
    re.compile(r"P  JOB   [ -~]{0,63}"),
    re.compile(r"P  CODE  00"),
    re.compile(r"P  UNITS CUST 0"),
    re.compile(r"P  arrayDim   N"),
    re.compile(r"P  VER   IPC-D-356A"),
    re.compile(r"P  IMAGE PRIMARY"),
]
NNAME = re.compile(r"P  NNAMEN[0-9A-Z]{4}( [ -~]{0,58})?")
COMMENT = re.compile(r"C  IPC-D-356A netlist written by Korvane [ -~]*")


def check_record(rec, faults, where):
    def bad(what):
        faults.append(f"{where}: {what}: {rec!r}")

    code = rec[0:3]
    if code not in ("317", "367", "327"):
        bad("record code")
        return
    net = rec[3:17]
    if net.strip() == "" or net != net.rstrip().ljust(14) or " " in net.rstrip():
        bad("net field")
    if rec[17:20] != "   ":
        bad("columns 18-20")
    des = rec[20:26]
    if " " in des.rstrip() or not re.fullmatch(r"[!-~]* *", des):
        bad("designator")
    pin = rec[27:31]
    if rec[26] not in "- ":
        bad("column 27")
    if (rec[26] == "-") != (pin.strip() != ""):
        bad("pin hyphen")
    if not re.fullmatch(r"[!-~]* *", pin):
        bad("pin")
    if rec[31] not in "M ":
        bad("mid-point column")
    hole = rec[32:38]
    if code == "327":
        if hole != "      ":
            bad("surface feature hole columns")
    else:
        m = re.fullmatch(r"D(\d{4})([PU])", hole)
        if not m:
            bad("hole field")
        elif (m.group(2) == "P") != (code == "317"):
            bad("plating letter against the code")
    if not re.fullmatch(r"A\d\d", rec[38:41]):
        bad("access field")
    if not re.fullmatch(r"X[+-]\d{6}", rec[41:49]):
        bad("x field")
    if not re.fullmatch(r"Y[+-]\d{6}", rec[49:57]):
        bad("y field")
    if not re.fullmatch(r"X\d{4}", rec[57:62]):
        bad("width field")
    if not re.fullmatch(r"Y\d{4}", rec[62:67]):
        bad("height field")
    m = re.fullmatch(r"R(\d{3})", rec[67:71])
    if not m or int(m.group(1)) >= 360:
        bad("rotation field")
    if rec[71] != " ":
        bad("column 72")
    if not re.fullmatch(r"S[0-3]", rec[72:74]):
        bad("mask field")
    if rec[74:80] != "      ":
        bad("columns 75-80")


def check(path):
    faults = []
    with open(path, "rb") as f:
        data = f.read()
    if b"\r" in data:
        faults.append(f"{path}: carriage return")
    if not data.endswith(b"\n"):
        faults.append(f"{path}: no final line feed")
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        faults.append(f"{path}: not ASCII")
        return faults
    lines = text.split("\n")[:-1]
    for n, line in enumerate(lines, 1):
        if len(line) != 80:
            faults.append(f"{path}:{n}: {len(line)} columns")
    body = [line.rstrip() for line in lines]
    if len(body) < 8:
        faults.append(f"{path}: too short")
        return faults
    for n, pattern in enumerate(HEADER):
        if not pattern.fullmatch(body[n]):
            faults.append(f"{path}:{n + 1}: header record {body[n]!r}")
    n = 6
    names = []
    while n < len(body) and body[n].startswith("P  NNAME"):
        if not NNAME.fullmatch(body[n]):
            faults.append(f"{path}:{n + 1}: NNAME record {body[n]!r}")
        names.append(lines[n][8:13])
        n += 1
    if len(set(names)) != len(names):
        faults.append(f"{path}: repeated alias")
    if n >= len(body) or not COMMENT.fullmatch(body[n]):
        faults.append(f"{path}:{n + 1}: comment record")
    n += 1
    while n < len(body) - 1 and lines[n].startswith("C  "):
        if not re.fullmatch(r"C  [ -~]{77}", lines[n]):
            faults.append(f"{path}:{n + 1}: comment line {lines[n]!r}")
        n += 1
    while n < len(body) - 1:
        check_record(lines[n], faults, f"{path}:{n + 1}")
        n += 1
    if body[-1] != "999":
        faults.append(f"{path}: last record {body[-1]!r} is not 999")
    return faults


def main():
    faults = []
    for path in sys.argv[1:]:
        faults.extend(check(path))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
