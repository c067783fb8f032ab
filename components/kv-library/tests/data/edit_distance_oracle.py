# Reference for the library's edit distance: python's str.lower (full Unicode
# lower-casing, final sigma included) and a plain Levenshtein over characters.
# Reads "a<TAB>b" lines, prints one distance per line.
import sys


def levenshtein(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (ca != cb))
    return row[len(b)]


for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    a, b = line.split("\t")
    print(levenshtein(a.lower(), b.lower()))
