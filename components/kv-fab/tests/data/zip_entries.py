# Lists a zip archive as python's zipfile reads it: one line per entry with its
# name, method, Unix mode, date and time, flag bits, extra and comment lengths,
# the host system and the SHA-256 of its content, then "ok" or the first entry
# whose checksum fails.
import hashlib
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    if z.comment:
        print("archive comment", len(z.comment))
    for i in z.infolist():
        digest = hashlib.sha256(z.read(i)).hexdigest()
        print("%s|%d|%o|%s|%d|%d|%d|%d|%s" % (
            i.filename, i.compress_type, i.external_attr >> 16, "-".join(map(str, i.date_time)),
            i.flag_bits, len(i.extra), len(i.comment), i.create_system, digest))
    bad = z.testzip()
    print("ok" if bad is None else "bad " + bad)
