# Re-does the order estimate's arithmetic with exact decimals. The input holds
# groups of four lines: the estimate of an order, the estimates of the order
# with leaveThroughHole cleared and set, and 1 when the order's service solders
# through-hole parts (else 0). Prints "ok {groups}" or the first fault found.
import json
import sys
from decimal import Decimal, ROUND_HALF_UP

CENT = Decimal("0.01")


def money(x):
    # The shortest decimal text of the double, as repr gives it.
    return Decimal(repr(float(x)))


def cents(d):
    return d.quantize(CENT, rounding=ROUND_HALF_UP)


def amounts(record):
    out = []
    for key in ("board", "assembly", "parts"):
        priced = record[key]
        out.append(priced["estimate"] if priced else None)
    return out


def check(record, n):
    currency = record["currency"]
    total = Decimal(0)
    for e in amounts(record):
        if e is None:
            continue
        for item in e["items"]:
            if money(item["amount"]) != cents(money(item["amount"])):
                return f"{n}: item {item['name']} is not whole cents"
        if money(e["total"]) != cents(sum((money(i["amount"]) for i in e["items"]), Decimal(0))):
            return f"{n}: {e['tier']} total {e['total']} is not the sum of its items"
        if e["currency"] == currency:
            total += money(e["total"])
        elif not any(e["currency"] in m and e["tier"] in m for m in record["missing"]):
            return f"{n}: the {e['currency']} estimate is not named in missing"
    if money(record["total"]) != cents(total):
        return f"{n}: total {record['total']} but the estimates add to {cents(total)}"
    if record["complete"] != (record["missing"] == []):
        return f"{n}: complete disagrees with missing"
    if (record["assembly"] is None) != (record["parts"] is None):
        return f"{n}: assembly and parts not both present"
    board = record["board"]
    if (board["estimate"] is None) == (board["unavailable"] is None):
        return f"{n}: the board has both or neither of estimate and unavailable"
    if board["unavailable"] is not None and record["missing"][0] != board["unavailable"]:
        return f"{n}: the board's sentence is not first in missing"
    for key in ("assembly", "parts"):
        priced = record[key]
        if priced and priced["unavailable"] and priced["unavailable"] not in record["missing"]:
            return f"{n}: the {key} sentence is not in missing"
    for key in ("assembly", "parts"):
        priced = record[key]
        if priced and priced["unavailable"] and record["missing"].count(priced["unavailable"]) != 1:
            return f"{n}: the {key} sentence is in missing more than once"
    return None


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
    groups = 0
    for g in range(0, len(lines), 4):
        record, cleared, left, flag = (json.loads(lines[g]), json.loads(lines[g + 1]),
                                       json.loads(lines[g + 2]), lines[g + 3] == "1")
        for r in (record, cleared, left):
            fault = check(r, g // 4)
            if fault:
                print(fault)
                return
        saving = None
        same = [e is None for e in amounts(cleared)] == [e is None for e in amounts(left)]
        if flag and amounts(cleared)[1] is not None and same:
            saving = cents(money(cleared["total"]) - money(left["total"]))
        got = record["throughHoleSaving"]
        if (got is None) != (saving is None) or (got is not None and money(got) != saving):
            print(f"{g // 4}: saving {got}, expected {saving}")
            return
        groups += 1
    print(f"ok {groups}")


main()
