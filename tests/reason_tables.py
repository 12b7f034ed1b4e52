#!/usr/bin/env python3
"""The failure reasons have one set of numbers, the public header's
ZEV_WHY_* defines; zev, the Python binding and the C# binding each keep a
table of their names and texts. This checks that every table gives each
number the header's name (ZEV_WHY_NOT_A_NUMBER is "not-a-number") and that
no table misses a reason a call can leave or holds one the header lacks.

  reason_tables.py SOURCE_ROOT
"""

import re
import sys
from pathlib import Path


def header_reasons(root):
    text = (root / "include/zuzovEraVe.h").read_text()
    found = re.findall(r"^#define ZEV_WHY_(\w+) (\d+)\b", text, re.M)
    return {int(number): name.lower().replace("_", "-") for name, number in found}


def zev_table(root, header):
    # reason_name()'s switch: case ZEV_WHY_X: return "x";
    text = (root / "tools/zev/why.cpp").read_text()
    body = text[text.index("std::string reason_name("):]
    body = body[:body.index("default:")]
    numbers = {name: number for number, name in header.items()}
    pairs = re.findall(r"case ZEV_WHY_(\w+):\s*return \"([a-z-]+)\";", body)
    return {numbers[macro.lower().replace("_", "-")]: name for macro, name in pairs}


def python_table(root):
    text = (root / "python/zuzoverave/__init__.py").read_text()
    body = text[text.index("_REASONS = {"):]
    body = body[:body.index("\n}\n")]
    return {int(n): name for n, name in re.findall(r"^\s*(\d+): \(\"([a-z-]+)\"", body, re.M)}


def csharp_table(root):
    text = (root / "bindings/dotnet/ZuzovEraVe.cs").read_text()
    body = text[text.index("string[,] Reasons = {"):]
    body = body[:body.index("};")]
    rows = re.findall(r"\{ (null|\"[a-z-]+\"),", body)
    return {i: row.strip('"') for i, row in enumerate(rows) if row != "null"}


def main():
    root = Path(sys.argv[1])
    header = header_reasons(root)
    # What a call on a unit can leave: all but "none" and the scan's "foreign".
    calls = {n: name for n, name in header.items() if name not in ("none", "foreign")}
    tables = {
        "tools/zev/why.cpp reason_name()": (zev_table(root, header), header),
        "python/zuzoverave/__init__.py _REASONS": (python_table(root), calls),
        "bindings/dotnet/ZuzovEraVe.cs Reasons": (csharp_table(root), calls),
    }
    faults = []
    for where, (table, expected) in tables.items():
        for n in sorted(set(table) | set(expected)):
            have, want = table.get(n), expected.get(n)
            if have != want:
                faults.append(f"{where}: reason {n} is {have!r}, the header's is {want!r}")
    if len(header) < 2:
        faults.append("include/zuzovEraVe.h: no ZEV_WHY_* defines found")
    for fault in faults:
        print(fault)
    print(f"{len(header)} reasons, {len(tables)} tables: " + ("agree" if not faults else "DISAGREE"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
