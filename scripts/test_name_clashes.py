#!/usr/bin/env python3
"""Lists the names that could clash when a test binary's files compile together.

Each test binary compiles its test files a few to a file (see kv_test in
cmake/KvHelpers.cmake), so what one file defines at namespace scope, even inside an
unnamed namespace, is seen by the files after it. This prints, per test folder, every
name that more than one of its test files defines at namespace scope, and every such
name that another of its files uses without declaring it (a call that a helper of
another file could capture). The names in SHARED below are meant to be shared, and the
files that compile on their own (KV_TEST_UNITY_SKIP in cmake/KvHelpers.cmake) are left
out.
Needs Universal Ctags. Exits non-zero when it lists anything.

    python3 scripts/test_name_clashes.py [repository root]
"""
import collections
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
KINDS = {"function", "variable", "struct", "class", "union", "enum", "typedef", "macro", "prototype"}
# Found by argument-dependent lookup on each file's own types, so meant to be shared; and
# kv-fab's gerbv test, which points KV_TEST_DATA_DIR elsewhere for one include only.
SHARED = {"PrintTo", "json_record", "KV_TEST_DATA_DIR"}
TOKEN = re.compile(r'''
 (?P<com>//[^\n]*|/\*.*?\*/)
|(?P<str>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])+')
|(?P<num>\.?[0-9](?:[0-9a-zA-Z_.']|[eEpP][+-])*)
|(?P<id>[A-Za-z_]\w*)
|(?P<other>\s+|.)''', re.S | re.X)


def tags(path):
    out = subprocess.run(["ctags", "-f", "-", "--language-force=c++", "--kinds-c++=*", "--fields=+sKZn",
                          "--output-format=json", str(path)], capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def namespace_scope(all_tags):
    names = set()
    for t in all_tags:
        if (t.get("kind") in KINDS and t.get("scopeKind") in (None, "namespace")
                and not t["name"].startswith("__anon") and not re.fullmatch(r"TEST(_F|_P)?", t["name"])):
            names.add(t["name"])
    return names - SHARED


def unqualified_uses(path):
    uses, last = set(), []
    for m in TOKEN.finditer(path.read_text()):
        kind, text = m.lastgroup, m.group(0)
        if kind == "id" and not "".join(last[-2:]).endswith((".", "->", "::")):
            uses.add(text)
        if kind != "com" and not text.isspace():
            last = (last + [text])[-2:]
    return uses


def compiled_alone():
    text = (ROOT / "cmake" / "KvHelpers.cmake").read_text()
    block = re.search(r"set\(KV_TEST_UNITY_SKIP(.*?)\)", text, re.S).group(1)
    return {(ROOT / m).resolve() for m in re.findall(r"\$\{CMAKE_SOURCE_DIR\}/(\S+)", block)}


def main():
    alone = compiled_alone()
    folders = collections.defaultdict(list)
    for f in sorted(ROOT.glob("components/*/tests/*_test.cpp")) + sorted(ROOT.glob("app/tests/*_test.cpp")):
        if f.resolve() not in alone:
            folders[f.parent].append(f)
    found = 0
    for folder, files in folders.items():
        all_tags = {f: tags(f) for f in files}
        defined = {f: namespace_scope(all_tags[f]) for f in files}
        declared = {f: {t["name"] for t in all_tags[f]} for f in files}
        where = collections.defaultdict(list)
        for f in files:
            for name in defined[f]:
                where[name].append(f.name)
        lines = [f"  {name} defined in {' '.join(fs)}" for name, fs in sorted(where.items()) if len(fs) > 1]
        for f in files:
            for name in sorted(unqualified_uses(f) - declared[f]):
                if where.get(name):
                    lines.append(f"  {name} used in {f.name}, defined in {' '.join(where[name])}")
        if lines:
            print(f"{folder.relative_to(ROOT)}:")
            print("\n".join(lines))
            found += len(lines)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
