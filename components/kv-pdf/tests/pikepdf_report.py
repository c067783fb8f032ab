"""Reads a PDF with pikepdf and prints the facts the writer tests compare, one per line.

Usage: pikepdf_report.py FILE.pdf
Every object is reached through the document's own references (trailer, catalog,
page resources, outline links), so the numbers printed are where pikepdf found them.
"""
import sys

import pikepdf


def number(obj):
    return obj.objgen[0]


def main(path):
    pdf = pikepdf.open(path)
    out = []
    root = pdf.trailer.Root
    pages = root.Pages
    info = pdf.trailer.Info
    out.append(f"catalog {number(root)} {root.Type} lang {root.Lang}")
    out.append(f"pages {number(pages)} {pages.Type} count {int(pages.Count)}")
    out.append(f"info {number(info)} title {str(info.Title)!r}")
    page_index = {p.objgen: i for i, p in enumerate(pdf.pages)}
    for i, page in enumerate(pdf.pages):
        fonts = page.Resources.Font
        names = " ".join(f"{k}={number(fonts[k])}" for k in sorted(fonts.keys()))
        out.append(f"page {i} {number(page)} fonts {names}".rstrip())
    if pdf.pages:
        fonts = pdf.pages[0].Resources.Font
        for key in sorted(fonts.keys()):
            font = fonts[key]
            cid = font.DescendantFonts[0]
            descriptor = cid.FontDescriptor
            base = str(font.BaseFont)
            # Drop the six-letter subset tag: it follows the glyph set.
            base = base[8:] if len(base) > 8 and base[7] == "+" else base
            w = cid.W
            runs = [(int(w[k]), len(w[k + 1])) for k in range(0, len(w), 2)]
            out.append(
                f"font {key} {number(font)} {font.Subtype} {base} "
                f"cid {number(cid)} {cid.Subtype} descriptor {number(descriptor)} "
                f"file {number(descriptor.FontFile2)} tounicode {number(font.ToUnicode)} "
                f"w {' '.join(f'{first}+{n}' for first, n in runs)}"
            )
    if "/Outlines" in root:
        outlines = root.Outlines
        out.append(f"outlines {number(outlines)} count {int(outlines.Count)}")

        def walk(item, depth):
            while item is not None:
                count = int(item.Count) if "/Count" in item else 0
                dest = page_index[item.Dest[0].objgen]
                out.append(f"{'  ' * depth}item {number(item)} {str(item.Title)!r} "
                           f"count {count} page {dest}")
                if "/First" in item:
                    walk(item.First, depth + 1)
                item = item.Next if "/Next" in item else None

        walk(outlines.First, 1)
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
