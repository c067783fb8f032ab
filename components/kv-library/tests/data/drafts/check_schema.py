"""Checks the draft schemas with the JSON Schema reference validator.

Arguments: the whole schema file, the compact schema file, then draft files.
Both schemas must be valid draft 2020-12 schemas; every draft must validate
against the whole schema. Exit status 0 when all hold, 77 without jsonschema.
"""
import json
import sys

try:
    from jsonschema import Draft202012Validator
except ImportError:
    sys.exit(77)

whole = json.load(open(sys.argv[1], encoding="utf-8"))
compact = json.load(open(sys.argv[2], encoding="utf-8"))
Draft202012Validator.check_schema(whole)
Draft202012Validator.check_schema(compact)
validator = Draft202012Validator(whole)
for path in sys.argv[3:]:
    errors = list(validator.iter_errors(json.load(open(path, encoding="utf-8"))))
    for e in errors:
        print(path, list(e.absolute_path), e.message)
    if errors:
        sys.exit(1)
