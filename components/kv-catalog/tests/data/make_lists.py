#!/usr/bin/env python3
"""Writes the test archives of the Basic+Preferred parts list into a folder.

Each archive is a zip holding an SQLite database whose `parts` table is an
FTS5 table with the published list's columns, beside a `meta` table. The rows
are a handful of real part numbers with invented figures and the cells the
reader must take apart.

    make_lists.py FOLDER             the small archives
    make_lists.py FOLDER --big N     also big.zip with N generated rows
"""
import os
import sqlite3
import struct
import sys
import tempfile
import zipfile

COLUMNS = ["LCSC Part", "First Category", "Second Category", "MFR.Part", "Package",
           "Solder Joint", "Manufacturer", "Library Type", "Description", "Datasheet",
           "Price", "Stock"]

ROWS = [
    # lcsc, first, second, mpn, package, joints, manufacturer, type, description, datasheet, price, stock
    ["C2040", "Embedded Processors & Controllers", "Microcontrollers (MCU/MPU/SOC)", "RP2040",
     "LQFN-56(7x7)", 57, "Raspberry Pi", "Extended", "Dual-core Arm Cortex-M0+ microcontroller",
     "https://www.lcsc.com/datasheet/lcsc_datasheet_C2040.pdf", "1-9:0.8,10-99:0.75", 1200],
    ["  c25804 ", "Capacitors", "Multilayer Ceramic Capacitors MLCC - SMD/SMT", "CL21B104KBCNNNC",
     "0805", 2, "Samsung Electro-Mechanics", "Basic", "50V 100nF X7R ±10% 0805", "--",
     "1-9:0.0052,10-99:0.0041,100-:0.0032", "+12"],
    ["C17414", "Resistors", "Chip Resistor - Surface Mount", "0805W8F1001T5E", "0805", 2,
     "UNI-ROYAL(Uniroyal Elec)", "Preferred", "125mW Thick Film Resistors 150V ±1% 1kΩ 0805",
     "see the maker's site", "1-:0.0011", 12.0],
    ["--", "Resistors", None, "NONUMBER", "0402", 2, None, "Basic", "no number", None, None, 5],
    ["x12", "Resistors", None, "BADNUMBER", "0402", 2, None, "Basic", "bad number", None, None, 5],
    ["", "Resistors", None, "EMPTY", "0402", 2, None, "Basic", "empty number", None, None, 5],
    ["C1525", "Capacitors", "Multilayer Ceramic Capacitors MLCC - SMD/SMT", "CL05B104KO5NNNC",
     "0402", 0, "Samsung Electro-Mechanics", "basic", "16V 100nF X7R ±10% 0402", None, None, 0],
    ["C8734", "Embedded Processors & Controllers", "Microcontrollers (MCU/MPU/SOC)",
     "STM32F103C8T6", "LQFP-48(7x7)", "-2", "STMicroelectronics", "Extended",
     "STM32F103 ARM Cortex-M3 64KB flash", "http://www.st.com/stm32f103.pdf", "1-:1.5", "3.0"],
    ["C2040", "Embedded Processors & Controllers", "Microcontrollers (MCU/MPU/SOC)", "RP2040",
     "LQFN-56(7x7)", 4, "Raspberry Pi", "Basic", "RP2040, the later row",
     None, "1-:0.7", 900],
]

META_COLUMNS = ["filename", "size", "partcount", "date", "last_update"]


def build_db(path, rows, fts5=True, meta=("basic-parts-fts5.db", 1, 9, "2024-05-01", ""),
             columns=COLUMNS):
    if os.path.exists(path):
        os.remove(path)
    c = sqlite3.connect(path)
    cols = ", ".join('"%s"' % name for name in columns)
    if fts5:
        c.execute("CREATE VIRTUAL TABLE parts USING fts5(%s, tokenize=\"trigram\")" % cols)
    else:
        c.execute("CREATE TABLE parts (%s)" % cols)
    marks = ", ".join("?" for _ in columns)
    c.executemany("INSERT INTO parts VALUES (%s)" % marks, [r[:len(columns)] for r in rows])
    if meta is not None:
        c.execute("CREATE TABLE meta (%s)" % ", ".join(META_COLUMNS))
        c.execute("INSERT INTO meta VALUES (?, ?, ?, ?, ?)", meta)
    c.commit()
    c.close()
    with open(path, "rb") as f:
        return f.read()


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compression=method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)


def write_cp437_zip(path, placeholder, raw, data):
    """A zip whose one entry name is raw bytes that aren't UTF-8 (no UTF-8 flag)."""
    write_zip(path, [(placeholder, data)])
    blob = open(path, "rb").read()
    assert len(placeholder) == len(raw) and blob.count(placeholder.encode()) == 2
    open(path, "wb").write(blob.replace(placeholder.encode(), raw))


def patch_stated_size(path, size):
    """Sets the uncompressed size of every entry in the local and central headers."""
    data = bytearray(open(path, "rb").read())
    i = 0
    while True:
        i = data.find(b"PK\x03\x04", i)
        if i < 0:
            break
        struct.pack_into("<I", data, i + 22, size)
        i += 4
    i = 0
    while True:
        i = data.find(b"PK\x01\x02", i)
        if i < 0:
            break
        struct.pack_into("<I", data, i + 24, size)
        i += 4
    open(path, "wb").write(bytes(data))


def big_rows(n):
    classes = ["Basic", "Preferred", "Extended"]
    firsts = [("Resistors", "Chip Resistor - Surface Mount", "{v}Ω ±1% 100mW 0402 Thick Film Resistor"),
              ("Capacitors", "Multilayer Ceramic Capacitors MLCC - SMD/SMT", "{v}nF 50V X7R ±10% 0603"),
              ("Embedded Processors & Controllers", "Microcontrollers (MCU/MPU/SOC)", "ARM Cortex-M{v} MCU"),
              ("Diodes", "Schottky Barrier Diodes (SBD)", "{v}V 1A SOD-123 Schottky diode")]
    packages = ["0402", "0603", "0805", "LQFP-48(7x7)", "SOD-123", "SOT-23-3"]
    rows = []
    for i in range(n):
        first, second, desc = firsts[i % len(firsts)]
        rows.append(["C%d" % (1000 + i * 7), first, second, "MPN-%06d" % i,
                     packages[i % len(packages)], 2 + i % 40, "Maker %d" % (i % 300),
                     classes[i % 3], desc.format(v=1 + i % 97),
                     "https://www.lcsc.com/datasheet/C%d.pdf" % (1000 + i * 7),
                     "1-9:%.4f,10-99:%.4f,100-:%.4f" % (0.01 + i % 9 / 100, 0.009, 0.008),
                     (i * 37) % 50000])
    return rows


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp()
    db = build_db(os.path.join(tmp, "basic.db"), ROWS)
    write_zip(os.path.join(out, "list.zip"),
              [("readme.txt", b"the Basic+Preferred list"), ("basic.db", db), ("other.db", b"x")])
    write_zip(os.path.join(out, "stored.zip"), [("basic.db", db)], zipfile.ZIP_STORED)
    write_cp437_zip(os.path.join(out, "cp437.zip"), "basic-#.db", b"basic-\x81.db", db)
    write_zip(os.path.join(out, "upper.zip"), [("basic.DB", db)])
    write_zip(os.path.join(out, "ordinary.zip"),
              [("basic.db", build_db(os.path.join(tmp, "o.db"), ROWS, fts5=False))])
    write_zip(os.path.join(out, "nometa.zip"),
              [("basic.db", build_db(os.path.join(tmp, "n.db"), ROWS, meta=None))])
    write_zip(os.path.join(out, "updated.zip"),
              [("basic.db", build_db(os.path.join(tmp, "u.db"), ROWS,
                                     meta=("f", 1, 9, "2024-05-01", "2024-06-02T03:04:05Z")))])
    write_zip(os.path.join(out, "nonumbers.zip"),
              [("basic.db", build_db(os.path.join(tmp, "e.db"), ROWS[3:6]))])
    write_zip(os.path.join(out, "nolcsc.zip"),
              [("basic.db", build_db(os.path.join(tmp, "c.db"), [r[1:] for r in ROWS],
                                     columns=COLUMNS[1:]))])
    for name, size in (("over.zip", 268435457), ("limit.zip", 268435456)):
        path = os.path.join(out, name)
        write_zip(path, [("basic.db", db)])
        patch_stated_size(path, size)
    if "--big" in sys.argv:
        n = int(sys.argv[sys.argv.index("--big") + 1])
        big = build_db(os.path.join(tmp, "big.db"), big_rows(n))
        write_zip(os.path.join(out, "big.zip"), [("basic-parts-fts5.db", big)])


if __name__ == "__main__":
    main()
