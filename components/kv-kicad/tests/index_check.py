#!/usr/bin/env python3
"""Reads kicad-index.bin on its own and compares it with the KiCad folders."""
import glob, json, os, re, struct, sys, zlib

index, syms, fps = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(index, 'rb').read()
assert data[:7] == b'KVKICAD' and data[7] == 2, 'magic or format'
h, = struct.unpack_from('<I', data, 8)
info = json.loads(data[12:12 + h])
c, p = struct.unpack_from('<II', data, 12 + h)
cat = zlib.decompress(data[20 + h:20 + h + c], -15)
assert len(cat) == p, 'catalogue size'
pos = 0
def varint():
    global pos
    v = s = 0
    while True:
        b = cat[pos]; pos += 1; v |= (b & 0x7F) << s; s += 7
        if b < 0x80: return v
def text():
    global pos
    n = varint(); pos += n; return cat[pos - n:pos].decode()
def opt(read):
    global pos
    pos += 1; return read() if cat[pos - 1] else None
def texts(): return [text() for _ in range(varint())]
libs = texts()
symbols = []
for _ in range(varint()):
    lib, name = libs[varint()], text()
    opt(text); texts(); text(); opt(text); opt(text); texts(); varint(); varint()
    pos += 1; opt(varint); varint(); varint()
    symbols.append(lib + ':' + name)
footprints, codes = [], {}
for _ in range(varint()):
    lib, name = libs[varint()], text()
    text(); texts(); pads = varint(); codes[lib + ':' + name] = (pads, cat[pos], cat[pos + 1])
    pos += 2; varint(); varint()
    footprints.append(lib + ':' + name)
# pads, mount (smd, through hole) and category (passive, connector) of two known footprints
assert codes['Resistor_SMD:R_0603_1608Metric'] == (2, 0, 6), codes['Resistor_SMD:R_0603_1608Metric']
assert codes['Connector_PinHeader_2.54mm:PinHeader_1x03_P2.54mm_Vertical'] == (3, 1, 5)
left = open(index + '.txt').read().splitlines()
top = sum(len(re.findall(r'^  \(symbol "', open(f).read(), re.M)) for f in glob.glob(syms + '/*.kicad_sym'))
stem = lambda p: os.path.splitext(os.path.basename(p))[0]
mods = sorted(glob.glob(fps + '/*.pretty/*.kicad_mod'), key=lambda p: (stem(os.path.dirname(p)), stem(p)))
want_s = top - sum('symbol `' in l for l in left)
want_f = len(mods) - sum('footprint `' in l for l in left)
assert len(symbols) == want_s == info['symbols'], (len(symbols), want_s, info['symbols'])
assert len(footprints) == want_f == info['footprints'], (len(footprints), want_f)
first = os.path.basename(os.path.dirname(mods[0]))[:-7] + ':' + os.path.basename(mods[0])[:-10]
assert footprints[0] == first, (footprints[0], first)
f0 = sorted(glob.glob(syms + '/*.kicad_sym'), key=stem)[0]
names = sorted(re.findall(r'^  \(symbol "([^"]*)"', open(f0).read(), re.M))
assert symbols[0] == os.path.basename(f0)[:-10] + ':' + names[0], (symbols[0], names[0])
print(f'{len(symbols)} symbols, {len(footprints)} footprints, {len(libs)} libraries: ok')
