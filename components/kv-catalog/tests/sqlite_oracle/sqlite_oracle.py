"""Databases written by Python's sqlite3 module must read back through the tool as
SQLite itself reads them: the schema and every row of the tables named."""
import os
import random
import sqlite3
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]


def field(kind, value):
    kind = kind.decode()
    if kind == "null":
        return "N"
    if kind == "integer":
        return "I%d" % value
    if kind == "real":
        return "R" + struct.pack(">d", value).hex()
    if kind == "text":
        return "T" + value.decode("utf-8", "replace").encode("utf-8").hex()
    return "B" + bytes(value).hex()


def expected(conn, table, columns, null_first=False):
    cols = ", ".join("typeof(%s), %s" % (c, c) for c in columns)
    rows = conn.execute("SELECT %s FROM %s ORDER BY rowid" % (cols, table)).fetchall()
    out = ["TABLE %s %d" % (table, len(rows))]
    for row in rows:
        fields = [field(row[i], row[i + 1]) for i in range(0, len(row), 2)]
        if null_first:
            fields = ["N"] + fields
        out.append("\t".join(fields))
    return out


def make(path, page_size, rng, rows):
    conn = sqlite3.connect(path)
    conn.text_factory = bytes
    conn.execute("PRAGMA page_size=%d" % page_size)
    conn.execute(
        'CREATE VIRTUAL TABLE parts USING fts5("LCSC Part", "First Category", Description UNINDEXED, '
        "Price, tokenize = 'porter unicode61')")
    conn.execute("CREATE TABLE meta (filename text, size integer, partcount integer, date text, last_update text, "
                 "PRIMARY KEY (filename))")
    conn.execute("CREATE TABLE t (a, b)")
    conn.execute("CREATE VIEW v AS SELECT * FROM t")
    for i in range(rows):
        desc = "".join(rng.choice("abcdefg Ωµ±") for _ in range(rng.choice([0, 5, 40, 300])))
        conn.execute("INSERT INTO parts VALUES (?, ?, ?, ?)",
                     ("C%d" % (i + 1), "Resistors", desc, "1-9:0.01,10-99:0.005"))
    conn.execute("INSERT INTO meta VALUES ('cache.sqlite3', 123456, ?, '2026-12-01', '2026-12-01 04:00:00')",
                 (rows,))
    values = [None, 0, 1, -1, 127, 128, -129, 32767, 32768, -8388609, 2**31, -2**31 - 1, 2**47, -2**47 - 1,
              2**63 - 1, -2**63, 0.0, -0.0, 1.5, 1e308, float("inf"), "", "x", b"", b"\x00\xff",
              "é" * 10]
    for v in values:
        conn.execute("INSERT INTO t VALUES (?, 2)", (v,))
    conn.execute("INSERT INTO t VALUES (CAST(x'fffe41c3' AS TEXT), CAST(x'e08041f08f' AS TEXT))")
    for size in [0, 1, 100, page_size - 40, page_size, 5000, 70000]:
        conn.execute("INSERT INTO t VALUES (?, ?)", ("y" * size, bytes(rng.randrange(256) for _ in range(size))))
    conn.commit()
    return conn


def main():
    rng = random.Random(7)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for page_size in [512, 1024, 2048, 4096, 8192, 16384, 32768, 65536]:
            path = os.path.join(tmp, "db%d.sqlite3" % page_size)
            conn = make(path, page_size, rng, 300 if page_size < 4096 else 1500)
            want = []
            for kind, name, root, sql in conn.execute(
                    "SELECT type, name, rootpage, sql FROM sqlite_schema ORDER BY rowid"):
                want.append("S\t%s\t%s\t%d\t%s" % (kind.hex(), name.hex(), root or 0, (sql or b"").hex()))
            content_cols = [r[1].decode() for r in conn.execute("PRAGMA table_info(parts_content)")]
            want += expected(conn, "parts_content", content_cols[1:], null_first=True)
            want += expected(conn, "meta", ["filename", "size", "partcount", "date", "last_update"])
            want += expected(conn, "t", ["a", "b"])
            conn.close()
            got = subprocess.run([TOOL, path, "parts_content", "meta", "t", "parts", "Meta"],
                                 capture_output=True, text=True, check=True).stdout.splitlines()
            want += ["E`parts` is a virtual table; read its content table", "Ethe database has no table `Meta`"]
            if got != want:
                failures += 1
                for i, (g, w) in enumerate(zip(got, want)):
                    if g != w:
                        print("page size %d, line %d:\n got  %s\n want %s" % (page_size, i, g[:200], w[:200]))
                        break
                else:
                    print("page size %d: %d lines, want %d" % (page_size, len(got), len(want)))
    print("failures:", failures)
    return 1 if failures else 0


sys.exit(main())
