#!/usr/bin/env python3
"""An independent check of the profile reader: a JSON Schema of the profile
document, built here from the key tables (every record in its object and its
array form), must accept every fixture and agree with the reader on every row
of the read table: a row the reader accepts is valid, a row it refuses is not.

Rows the schema cannot judge are left out: text that is not JSON, and whole
floats where a count is expected (a schema integer admits 2.0).

Usage: profile_schema_check.py <tests/data folder> [profile files...]
(the profile files, such as the built-in ones, must be accepted too)
"""
import copy
import json
import re
import sys

import jsonschema

# Kinds: "str", "f64", "u32", "bool", ("list", kind), ("map", kind), "size", "count",
# ("enum", words), or a record name. Presence: "req", "dflt" (absent takes a default,
# null refused), "opt" (absent or null).
ENUMS = {
    "FormSection": ["board", "assembly", "stencil"],
    "FormFrom": ["process", "layers", "size", "width", "height", "quantity", "boards",
                 "delivery", "panelColumns", "panelRows", "thickness", "outerCopper",
                 "innerCopper", "mask", "silk", "finish", "castellated", "stackup", "service",
                 "sides", "stencil", "uniqueParts", "smdParts", "thtParts", "remark"],
    "Severity": ["error", "warning"],
    "LayerKind": ["copper", "prepreg", "core"],
    "DrillUnits": ["mm", "inch"],
    "SlotStyle": ["route", "g85"],
    "BomField": ["item", "value", "designators", "quantity", "footprint", "lcsc",
                 "manufacturer", "mpn", "description", "mount", "notes"],
    "CplField": ["designator", "value", "footprint", "x", "y", "side", "rotation", "refX",
                 "refY", "padX", "padY"],
    "CplUnits": ["mm", "mil"],
    "ZeroOrientation": ["tape", "unpublished", "ipc-7351b"],
    "BottomAngles": ["from-top", "from-below"],
    "Side": ["top", "bottom"],
    "Separation": ["mouse-bites", "v-score"],
    "PartClass": ["basic", "preferred", "extended"],
    "FeeBasis": ["order", "side", "smtJoint", "thtJoint", "thtOrder", "uniquePart",
                 "largeBoard", "xrayPart", "smtMinimumPerBoard", "boardQuantity",
                 "minimumOver"],
    "FileKey": ["F.Cu", "In1.Cu", "In2.Cu", "B.Cu", "F.Mask", "B.Mask", "F.Silkscreen",
                "B.Silkscreen", "F.Paste", "B.Paste", "Edge.Cuts", "PTH", "NPTH", "DrillMap",
                "IPC-D-356"],
}

RULES = ["clearance", "trackWidth", "viaDrill", "viaDiameter", "viaAnnularRing", "annularRing",
         "drill", "maxDrill", "npthDrill", "slotWidth", "npthSlotWidth", "holeToHole",
         "viaToVia", "holeClearance", "pthHoleClearance", "padToPad", "edgeClearance",
         "silkWidth", "silkTextHeight", "silkClearance", "maskWeb", "maskExpansion",
         "maskToTrace", "innerHoleClearance", "innerPthClearance", "vscoreClearance",
         "castellatedDrill", "castellatedSpacing", "smdPad", "bgaPad"]

S, F, U, B = "str", "f64", "u32", "bool"
def L(k): return ("list", k)
def E(name): return ("enum", name)

RECORDS = {
    "Cited": [("value", F, "req"), ("source", S, "req"), ("note", S, "opt"), ("verified", B, "dflt")],
    "CitedRange": [("min", F, "opt"), ("max", F, "opt"), ("source", S, "req"), ("note", S, "opt"),
                   ("verified", B, "dflt")],
    "Range": [("min", F, "opt"), ("max", F, "opt")],
    "When": [("thickness", "Range", "opt"), ("outerCopper", L(F), "opt"), ("innerCopper", L(F), "opt"),
             ("mask", L(S), "opt"), ("silk", L(S), "opt"), ("finish", L(S), "opt"),
             ("castellated", B, "opt")],
    "Source": [("id", S, "req"), ("title", S, "req"), ("url", S, "opt"), ("checked", S, "req"),
               ("updated", S, "opt")],
    "Upload": [("page", S, "req"), ("source", S, "req"), ("note", S, "opt"), ("api", "UploadApi", "opt")],
    "UploadApi": [("url", S, "req"), ("field", S, "req"), ("source", S, "req"), ("note", S, "req")],
    "Marking": [("addedByDefault", B, "req"), ("choices", L("MarkingChoice"), "req"),
                ("source", S, "req"), ("note", S, "req")],
    "MarkingChoice": [("id", S, "req"), ("name", S, "req"), ("fee", F, "req"),
                      ("placeholder", "Placeholder", "opt"), ("note", S, "opt")],
    "Placeholder": [("text", S, "opt"), ("sizes", L("size"), "dflt")],
    "UploadForm": [("checked", S, "req"), ("source", S, "req"), ("note", S, "opt"),
                   ("fields", L("FormField"), "req")],
    "FormField": [("id", S, "req"), ("section", E("FormSection"), "req"), ("label", S, "req"),
                  ("from", E("FormFrom"), "opt"), ("value", S, "opt"), ("values", ("map", S), "dflt"),
                  ("note", S, "opt"), ("when", "When", "opt"), ("panel", B, "opt"),
                  ("minLayers", U, "opt"), ("source", S, "opt")],
    "Process": [("id", S, "req"), ("name", S, "req"), ("layers", U, "req"), ("summary", S, "req"),
                ("impedanceControl", B, "dflt"), ("dielectric", "Cited", "opt"),
                ("stackups", L(S), "dflt"), ("rules", "RuleSet", "req"),
                ("recommended", "RuleSet", "dflt"), ("adjust", L("Adjust"), "dflt"),
                ("board", L("SizeLimit"), "req"), ("options", "OptionSpecs", "req"),
                ("constraints", L("Constraint"), "dflt")],
    "RuleSet": [(k, "Cited", "opt") for k in RULES],
    "Adjust": [("when", "When", "req"), ("rules", "RuleSet", "req"), ("note", S, "req")],
    "Constraint": [("id", S, "req"), ("when", "When", "dflt"), ("require", "When", "opt"),
                   ("forbid", "When", "opt"), ("message", S, "req"),
                   ("severity", E("Severity"), "dflt"), ("source", S, "req")],
    "OptionSpecs": [("thickness", "NumberChoice", "req"), ("outerCopper", "NumberChoice", "req"),
                    ("innerCopper", "NumberChoice", "opt"), ("mask", "TextChoice", "req"),
                    ("silk", "TextChoice", "req"), ("finish", "TextChoice", "req"),
                    ("castellated", "Availability", "req")],
    "NumberChoice": [("values", L(F), "req"), ("default", F, "req"), ("source", S, "req"),
                     ("fixed", B, "dflt"), ("note", S, "opt"), ("verified", B, "dflt")],
    "TextChoice": [("values", L(S), "req"), ("default", S, "req"), ("source", S, "req"),
                   ("fixed", B, "dflt"), ("note", S, "opt"), ("verified", B, "dflt")],
    "Availability": [("available", B, "req"), ("source", S, "req"), ("note", S, "opt")],
    "SizeLimit": [("when", "When", "dflt"), ("min", "size", "opt"), ("max", "size", "opt"),
                  ("source", S, "req"), ("note", S, "opt")],
    "Stackup": [("id", S, "req"), ("name", S, "req"), ("thickness", F, "req"),
                ("outerCopper", F, "req"), ("innerCopper", F, "opt"),
                ("layers", L("StackLayer"), "req"), ("mask", "MaskCoat", "opt"),
                ("trace", "TraceShape", "opt"), ("source", S, "req"), ("note", S, "opt"),
                ("verified", B, "dflt")],
    "StackLayer": [("kind", E("LayerKind"), "req"), ("layer", S, "opt"), ("material", S, "opt"),
                   ("thickness", F, "req"), ("er", F, "opt"), ("outerTrace", F, "opt"),
                   ("innerTrace", F, "opt"), ("traceSource", S, "opt")],
    "MaskCoat": [("overCopper", F, "req"), ("overLaminate", F, "opt"), ("er", F, "opt"),
                 ("source", S, "opt"), ("note", S, "opt")],
    "TraceShape": [("etch", F, "req"), ("outerThickness", F, "opt"), ("source", S, "req"),
                   ("note", S, "opt")],
    "Outputs": [("source", S, "req"), ("note", S, "req"), ("x2", B, "req"), ("files", "files", "req"),
                ("drill", "DrillFormat", "req"), ("package", "Package", "req")],
    "DrillFormat": [("units", E("DrillUnits"), "req"), ("slots", E("SlotStyle"), "req"),
                    ("source", S, "req"), ("note", S, "req")],
    "Package": [("archive", S, "req"), ("readme", S, "req"), ("readmeInArchive", B, "dflt"),
                ("detection", "Detection", "opt"), ("source", S, "req"), ("note", S, "req")],
    "Detection": [("drillExtensions", L(S), "req"), ("onlyOutputs", B, "dflt"), ("source", S, "req"),
                  ("note", S, "req")],
    "BomFormat": [("file", S, "req"), ("columns", L("BomColumn"), "req"),
                  ("designatorSeparator", S, "req"), ("maxDesignatorsPerLine", U, "opt"),
                  ("dnp", S, "opt"), ("source", S, "req"), ("note", S, "req")],
    "CplFormat": [("file", S, "req"), ("columns", L("CplColumn"), "req"), ("units", E("CplUnits"), "req"),
                  ("unitSuffix", B, "req"), ("top", S, "req"), ("bottom", S, "req"),
                  ("source", S, "req"), ("note", S, "req"), ("verified", B, "dflt")],
    "BomColumn": [("header", S, "req"), ("field", E("BomField"), "req")],
    "CplColumn": [("header", S, "req"), ("field", E("CplField"), "req")],
    "Rotation": [("zero", E("ZeroOrientation"), "req"), ("summary", S, "req"),
                 ("bottom", "BottomRule", "opt"), ("fabCorrects", B, "req"),
                 ("fabCorrectsNote", S, "opt"), ("source", S, "req"),
                 ("offsets", L("RotationOffset"), "req"), ("offsetsNote", S, "opt"),
                 ("offsetsVerified", B, "dflt")],
    "BottomRule": [("rule", E("BottomAngles"), "req"), ("note", S, "req"), ("source", S, "req"),
                   ("verified", B, "dflt")],
    "RotationOffset": [("prefix", S, "req"), ("degrees", F, "req"), ("source", S, "req"),
                       ("note", S, "opt")],
    "Service": [("id", S, "req"), ("name", S, "req"), ("summary", S, "req"),
                ("sides", L(E("Side")), "req"), ("layers", L(U), "req"), ("thickness", "Range", "opt"),
                ("boardMin", "size", "req"), ("boardMax", "size", "req"), ("panelMax", "size", "opt"),
                ("separations", L(E("Separation")), "req"), ("separationsSource", S, "opt"),
                ("quantity", "Quantity", "req"), ("smallestPackage", S, "req"), ("minPitch", F, "req"),
                ("minBgaPitch", F, "opt"), ("railsRequired", B, "req"),
                ("fiducialsRequired", B, "req"), ("castellated", B, "req"),
                ("throughHole", B, "dflt"), ("edgeClearance", F, "opt"), ("source", S, "req"),
                ("note", S, "opt"), ("combos", L("Combo"), "dflt"), ("combosSource", S, "opt"),
                ("combosNote", S, "opt"), ("combosVerified", B, "dflt"),
                ("promo", "AssemblyPromo", "opt"), ("quoteOnly", B, "dflt"), ("fees", L("Fee"), "req"),
                ("unpriced", L("UnpricedFee"), "dflt")],
    "Combo": [("layers", L(U), "req"), ("thickness", F, "req"), ("mask", L(S), "req"),
              ("finish", L(S), "req"), ("quantity", "count", "req")],
    "Assembly": [("services", L("Service"), "req"), ("parts", "PartsCatalog", "opt"),
                 ("bom", "BomFormat", "req"), ("cpl", "CplFormat", "req"),
                 ("rotation", "Rotation", "req"), ("spacing", "Spacing", "opt"),
                 ("panel", "PanelRules", "opt")],
    "PartsCatalog": [("catalog", S, "req"), ("classes", L(E("PartClass")), "req"),
                     ("source", S, "req"), ("note", S, "req")],
    "Spacing": [("families", L(S), "req"), ("rows", L(L(F)), "req"), ("source", S, "req"),
                ("note", S, "req")],
    "Fee": [("item", S, "req"), ("basis", E("FeeBasis"), "req"), ("amount", F, "opt"),
            ("tiers", L("Tier"), "dflt"), ("classes", L(E("PartClass")), "dflt"),
            ("overCm2", F, "opt"), ("perCm2", F, "opt"), ("over", S, "opt"), ("source", S, "req"),
            ("note", S, "opt")],
    "Tier": [("upTo", F, "req"), ("rate", F, "req")],
    "AssemblyPromo": [("item", S, "req"), ("price", F, "req"), ("maxBoards", U, "req"),
                      ("maxPartsPerBoard", U, "req"), ("maxParts", U, "req"),
                      ("maxUniqueParts", U, "req"), ("maxThtJoints", U, "req"),
                      ("source", S, "req"), ("note", S, "req")],
    "Quantity": [("min", U, "req"), ("max", U, "opt")],
    "UnpricedFee": [("item", S, "req"), ("source", S, "req"), ("note", S, "req")],
    "PanelRules": [("railWidth", F, "opt"), ("toolingHole", F, "opt"), ("fiducial", F, "opt"),
                   ("fiducialInset", F, "opt"), ("boardSpacing", F, "opt"),
                   ("vscoreMinPanel", "size", "opt"), ("vscoreMaxPanel", "size", "opt"),
                   ("vscoreMinPitch", F, "opt"), ("vscoreThickness", "CitedRange", "opt"),
                   ("vscoreMaxLines", "Cited", "opt"), ("tabMinWidth", "Cited", "opt"),
                   ("mouseBiteHole", "CitedRange", "opt"), ("mouseBiteSpacing", "CitedRange", "opt"),
                   ("railsWhenCopperWithin", F, "opt"), ("panelizeBelow", "size", "opt"),
                   ("source", S, "req"), ("note", S, "req")],
    "Pricing": [("currency", S, "req"), ("checked", S, "req"), ("source", S, "req"),
                ("notes", L(S), "req"), ("boards", L("BoardPricing"), "req")],
    "BoardPricing": [("processes", L(S), "req"), ("quantities", L(U), "dflt"),
                     ("minQuantity", U, "opt"), ("promos", L("Promo"), "dflt"),
                     ("tiers", L("PriceTier"), "req"), ("adders", L("Adder"), "dflt"),
                     ("unpriced", L("Unpriced"), "dflt")],
    "PriceTier": [("id", S, "req"), ("name", S, "req"), ("minQuantity", U, "opt"),
                  ("maxQuantity", U, "opt"), ("multipleOf", U, "opt"), ("minOrderM2", F, "opt"),
                  ("charges", L("Charge"), "req"), ("source", S, "req"), ("note", S, "opt")],
    "Charge": [("item", S, "req"), ("fixed", F, "opt"), ("perM2", F, "opt"), ("perBoard", F, "opt"),
               ("perBoardM2", F, "opt"), ("overBoardM2", F, "opt"), ("smallSide", F, "opt")],
    "Adder": [("when", "When", "dflt"), ("tiers", L(S), "dflt"), ("charge", "Charge", "req"),
              ("source", S, "req"), ("note", S, "opt"), ("verified", B, "dflt")],
    "Promo": [("item", S, "req"), ("price", F, "req"), ("maxSize", "size", "opt"),
              ("quantities", L(U), "dflt"), ("maxQuantity", U, "opt"), ("maxOrderM2", F, "opt"),
              ("when", "When", "dflt"), ("source", S, "req"), ("note", S, "opt")],
    "Unpriced": [("when", "When", "req"), ("note", S, "req")],
    "Profile": [("format", U, "req"), ("id", S, "req"), ("name", S, "req"), ("website", S, "req"),
                ("lastChecked", S, "req"), ("about", S, "req"), ("upload", "Upload", "req"),
                ("sources", L("Source"), "req"), ("processes", L("Process"), "req"),
                ("stackups", L("Stackup"), "dflt"), ("outputs", "Outputs", "req"),
                ("assembly", "Assembly", "opt"), ("pricing", "Pricing", "opt"),
                ("marking", "Marking", "opt"), ("uploadForm", "UploadForm", "opt")],
}


def kind_schema(kind):
    if kind == S:
        return {"type": "string"}
    if kind == F:
        return {"type": "number"}
    if kind == U:
        return {"type": "integer", "minimum": 0, "maximum": 4294967295}
    if kind == B:
        return {"type": "boolean"}
    if kind in ("size", "count"):
        item = kind_schema(F if kind == "size" else U)
        return {"type": "array", "prefixItems": [item, item], "minItems": 2, "maxItems": 2}
    if kind == "files":
        return {"type": "object", "propertyNames": {"enum": ENUMS["FileKey"]},
                "additionalProperties": {"type": "string"}}
    if isinstance(kind, tuple) and kind[0] == "list":
        return {"type": "array", "items": kind_schema(kind[1])}
    if isinstance(kind, tuple) and kind[0] == "map":
        return {"type": "object", "additionalProperties": kind_schema(kind[1])}
    if isinstance(kind, tuple) and kind[0] == "enum":
        words = ENUMS[kind[1]]
        return {"oneOf": [{"enum": words},
                          {"type": "object", "minProperties": 1, "maxProperties": 1,
                           "propertyNames": {"enum": words},
                           "additionalProperties": {"type": "null"}}]}
    return {"$ref": f"#/$defs/{kind}"}


def field_schema(kind, presence):
    s = kind_schema(kind)
    return {"anyOf": [{"type": "null"}, s]} if presence == "opt" else s


def record_schema(fields):
    required = [k for k, _, p in fields if p == "req"]
    last_required = max((i for i, (_, _, p) in enumerate(fields) if p == "req"), default=-1)
    obj = {"type": "object", "additionalProperties": False,
           "properties": {k: field_schema(kind, p) for k, kind, p in fields}, "required": required}
    arr = {"type": "array", "prefixItems": [field_schema(kind, p) for _, kind, p in fields],
           "minItems": last_required + 1, "maxItems": len(fields)}
    return {"oneOf": [obj, arr]}


SCHEMA = {"$schema": "https://json-schema.org/draft/2020-12/schema", "$ref": "#/$defs/Profile",
          "$defs": {name: record_schema(fields) for name, fields in RECORDS.items()}}

# The reader refuses these, the schema's integers admit them.
WHOLE_FLOAT_COUNT = re.compile(r"floating point `-?\d+\.0`, expected u32")


def put(doc, path, value):
    at = doc
    for key in path[:-1]:
        at = at[key]
    at[path[-1]] = value


def drop(doc, path):
    at = doc
    for key in path[:-1]:
        at = at[key]
    del at[path[-1]]


def main(data, profiles):
    validator = jsonschema.Draft202012Validator(SCHEMA)
    failures = 0
    for path in profiles:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        for e in validator.iter_errors(doc):
            print(f"profile {path} refused at {list(e.absolute_path)}: {e.message}")
            failures += 1
            break
    bases = {}
    for name in ("minimal", "generic", "full"):
        with open(f"{data}/profiles/{name}.json", encoding="utf-8") as f:
            bases[name] = json.load(f)
        for e in validator.iter_errors(bases[name]):
            print(f"fixture {name} refused at {list(e.absolute_path)}: {e.message}")
            failures += 1
            break
    with open(f"{data}/read_cases.json", encoding="utf-8") as f:
        rows = json.load(f)
    checked = 0
    for row in rows:
        error = row["error"]
        if error is not None and (error.startswith("This isn't valid JSON") or WHOLE_FLOAT_COUNT.search(error)):
            continue
        if "text" in row:
            doc = json.loads(row["text"])
        else:
            doc = copy.deepcopy(bases[row["base"]])
            if "profileArray" in row:
                keys = [k for k, _, _ in RECORDS["Profile"]]
                values = [doc.get(k, [] if k == "stackups" else None) for k in keys]
                n = row["profileArray"]
                doc = (values + [None] * n)[:n]
            for path, value in row.get("set", []):
                put(doc, path, value)
            for path in row.get("remove", []):
                drop(doc, path)
        valid = validator.is_valid(doc)
        checked += 1
        if valid != (error is None):
            print(f"row '{row['name']}': reader {'accepts' if error is None else 'refuses'}, "
                  f"schema {'accepts' if valid else 'refuses'}")
            failures += 1
    print(f"{checked} rows checked, {failures} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
