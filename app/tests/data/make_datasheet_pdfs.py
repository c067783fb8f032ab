#!/usr/bin/env python3
"""Writes the small PDF files the datasheet tests read, into the folder given.

Every file is built here from plain objects; no third-party module is used."""

import sys
import zlib
from pathlib import Path


def pdf(objects, trailer_extra=b"", header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    """objects: list of bytes bodies, numbered from 1; object 1 is the catalog."""
    out = bytearray(header)
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, trailer_extra, xref)
    return bytes(out)


def stream(content, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(content), extra) + content + b"\nendstream"


def pages_doc(contents, fonts=b"/F1 4 0 R", page_extra=b"", info=None, extra_objects=()):
    """One page per content stream. Objects: 1 catalog, 2 pages, 3 font res, 4 Helvetica,
    5 Times-Bold, then extra objects, then page/content pairs."""
    n_extra = len(extra_objects)
    first = 6 + n_extra
    kids = b" ".join(b"%d 0 R" % (first + 2 * i) for i in range(len(contents)))
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(contents)),
        b"<< /Font << " + fonts + b" /F2 5 0 R >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
    ]
    objs += list(extra_objects)
    for i, content in enumerate(contents):
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 3 0 R "
                    b"/Contents %d 0 R %s>>" % (first + 2 * i + 1, page_extra))
        objs.append(stream(content))
    trailer = b""
    if info is not None:
        objs.append(b"<< /Title " + info + b" >>")
        trailer = b"/Info %d 0 R " % len(objs)
    return pdf(objs, trailer)


def text_at(x, y, s, font=b"/F1", size=12):
    return b"BT %s %d Tf %g %g Td (%s) Tj ET\n" % (font, size, x, y, s)


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    # Two pages in base-14 fonts, the first with a large heading (the title) and two
    # paragraphs; the second empty.
    page1 = (text_at(72, 760, b"LM358 Dual Amplifier", b"/F2", 24) +
             text_at(72, 700, b"Electrical Characteristics") +
             text_at(72, 684, b"Supply voltage 3 V to 32 V") +
             text_at(72, 600, b"Absolute maximum ratings"))
    (out / "simple.pdf").write_bytes(pages_doc([page1, b""]))
    # Fill-and-stroke, an offset repeat under a tenth of the size, a word repeated in one
    # run, invisible text, a TJ array kerned apart into two words.
    page = (b"BT /F1 12 Tf 2 Tr 72 760 Td (Bold) Tj ET\n"
            b"BT /F1 12 Tf 72 740 Td (Twice) Tj ET BT /F1 12 Tf 72.5 740 Td (Twice) Tj ET\n"
            b"BT /F1 12 Tf 72 720 Td (echo echo) Tj ET\n"
            b"BT /F1 12 Tf 3 Tr 72 700 Td (Hidden) Tj ET\n"
            b"BT /F1 12 Tf 72 680 Td [(Kern) -600 (ed)] TJ ET\n")
    (out / "repeats.pdf").write_bytes(pages_doc([page]))
    # Two aligned columns.
    cols = b"".join(text_at(72, 760 - 14 * i, b"left%d" % i) + text_at(330, 760 - 14 * i, b"right%d" % i)
                    for i in range(3))
    (out / "columns.pdf").write_bytes(pages_doc([cols]))
    # A page turned by /Rotate 90.
    (out / "rotated.pdf").write_bytes(pages_doc([text_at(72, 760, b"Turned page")],
                                                page_extra=b"/Rotate 90 "))
    # A soft hyphen and a no-break space, named by the font's ToUnicode map.
    marks = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             b"1 begincodespacerange <00> <FF> endcodespacerange\n"
             b"2 beginbfchar <AD> <00AD> <A0> <00A0> endbfchar\nendcmap end end\n")
    marked_font = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                   b"/ToUnicode 7 0 R >>", stream(marks)]
    (out / "hyphen.pdf").write_bytes(pages_doc([text_at(72, 760, b"co\xadoperate\xa0now", b"/F3")],
                                               fonts=b"/F1 4 0 R /F3 6 0 R", extra_objects=marked_font))
    # A ToUnicode ligature: code 1 of a Type 3 font maps to U+FB01 ("fi"); the font has
    # widths so its advance comes from them.
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n"
            b"2 beginbfchar <01> <FB01> <02> <0041> endbfchar\nendcmap end end\n")
    glyph = stream(b"500 0 0 0 500 700 d1 0 0 500 700 re f")
    t3 = [
        b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        b"/CharProcs << /g 8 0 R >> /Encoding << /Type /Encoding /Differences [1 /g 2 /g] >> "
        b"/FirstChar 1 /LastChar 2 /Widths [500 500] /ToUnicode 7 0 R /Resources << >> >>",
        stream(cmap),
        glyph,
    ]
    (out / "type3.pdf").write_bytes(pages_doc([b"BT /F3 12 Tf 72 760 Td (\x02\x01\x02) Tj ET\n"],
                                              fonts=b"/F1 4 0 R /F3 6 0 R", extra_objects=t3))
    # A page of more than 70,000 characters: 500 lines of 150 letters in a small font.
    long_page = b"BT /F1 1.2 Tf 10 835 Td 1.5 TL " + b"".join(b"(%s) '\n" % (b"x" * 150) for _ in range(500)) + b"ET\n"
    (out / "long.pdf").write_bytes(pages_doc([long_page]))
    # An empty page tree.
    (out / "empty.pdf").write_bytes(pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                                         b"<< /Type /Pages /Kids [] /Count 0 >>"]))
    # A title in the document information, UTF-16 with a byte-order mark.
    (out / "titled.pdf").write_bytes(pages_doc([text_at(72, 760, b"body text")],
                                               info=b"<FEFF004C004D0033003500380020D800>"))
    # Many pages.
    (out / "many.pdf").write_bytes(pages_doc([text_at(72, 760, b"p%d" % i) for i in range(5000)]))
    # An annotation with an appearance: drawn, not read.
    ap = stream(b"BT /F1 12 Tf 2 2 Td (Stamped) Tj ET", b"/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources 3 0 R ")
    annot_objs = [b"<< /Type /Annot /Subtype /FreeText /Rect [72 500 172 520] /AP << /N 7 0 R >> /DA (/F1 12 Tf) >>", ap]
    (out / "annot.pdf").write_bytes(pages_doc([text_at(72, 760, b"Body")], page_extra=b"/Annots [6 0 R] ",
                                              extra_objects=annot_objs))

    # Page-count cases. A linearized header whose /L no longer matches (the file was
    # appended to) in front of a two-page tree.
    lin = pages_doc([text_at(72, 760, b"one"), text_at(72, 760, b"two")])
    head = b"%PDF-1.7\n99 0 obj << /Linearized 1 /L 12 /N 7 /H [1 2] /O 6 /E 1 /T 1 >> endobj\n"
    (out / "linearized.pdf").write_bytes(head + lin[len(b"%PDF-1.7\n"):])
    # An incremental update that redefines the page tree's root with a third page.
    base = pages_doc([text_at(72, 760, b"one"), text_at(72, 760, b"two")])
    prev = int(base[base.rindex(b"startxref") + 10:].split()[0])
    added = bytearray(base)
    offsets = {}
    offsets[2] = len(added)
    added += b"2 0 obj\n<< /Type /Pages /Kids [6 0 R 8 0 R 10 0 R] /Count 3 >>\nendobj\n"
    offsets[10] = len(added)
    added += b"10 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 3 0 R /Contents 7 0 R >>\nendobj\n"
    xref = len(added)
    added += b"xref\n2 1\n%010d 00000 n \n10 1\n%010d 00000 n \n" % (offsets[2], offsets[10])
    added += b"trailer\n<< /Size 11 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref)
    (out / "incremental.pdf").write_bytes(bytes(added))


def bench(folder):
    """A 100-page datasheet-like file: two columns of body text, a table in a fixed-pitch
    font and headings in a bold face on every page, about 3,000 words a page."""
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    words = (b"supply voltage output current input offset typical maximum minimum temperature "
             b"range package thermal resistance junction ambient gain bandwidth slew rate noise").split()
    pages = []
    for p in range(100):
        content = bytearray(text_at(40, 800, b"Electrical Characteristics %d" % p, b"/F2", 14))
        for col, x in enumerate((40, 310)):
            content += b"BT /F1 6 Tf %d 780 Td 7.2 TL\n" % x
            for line in range(96):
                row = b" ".join(words[(p + col + line + k) % len(words)] for k in range(15))
                content += b"(%s) '\n" % row
            content += b"ET\n"
        content += b"BT /F3 6 Tf 40 60 Td 7 TL\n"
        for r in range(5):
            content += b"(PARAM%02d   %6.2f   %6.2f   %6.2f   V) '\n" % (r, r * 1.5, r * 2.5, r * 3.5)
        content += b"ET\n"
        pages.append(bytes(content))
    (out / "bench.pdf").write_bytes(pages_doc(pages, fonts=b"/F1 4 0 R /F3 6 0 R",
                                              extra_objects=[b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"]))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--bench":
        bench(sys.argv[1])
    else:
        main(sys.argv[1])
