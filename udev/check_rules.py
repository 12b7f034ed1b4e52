#!/usr/bin/env python3
"""Checks a udev rules file the way udev reads it, for machines whose
udevadm has no `verify`: every rule is comma-separated KEY OP "VALUE"
pairs with keys and operators udev knows, match keys use == or !=,
assignments =, += or :=, every rule matches at least one key and assigns at
least one, and the rules for units match 0403:6001 with product "ZERUVUVE".

    check_rules.py FILE
    check_rules.py --selftest FILE   seeds one fault at a time into FILE's
                                     rules and makes sure each is reported
"""

import re
import sys

MATCH_KEYS = {"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "KERNELS", "DRIVER", "DRIVERS",
              "ATTR", "ATTRS", "ENV", "TAG", "TAGS", "DEVPATH", "NAME", "SYMLINK", "TEST",
              "PROGRAM", "RESULT", "CONST"}
ASSIGN_KEYS = {"GROUP", "MODE", "OWNER", "ATTR", "ENV", "TAG", "SYMLINK", "NAME", "RUN",
               "SYSCTL", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
PAIR = re.compile(r'\s*([A-Z_]+)(\{[^}]*\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*')


def problems(text):
    found = []
    rules = 0
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        rules += 1
        matches = assigns = 0
        fields = {}
        for part in line.split(","):
            m = PAIR.fullmatch(part)
            if not m:
                found.append(f"line {number}: cannot read {part.strip()!r}")
                continue
            key, attr, op, value = m.groups()
            if op in ("==", "!="):
                if key not in MATCH_KEYS:
                    found.append(f"line {number}: {key} is not a match key")
                matches += 1
                fields[key + (attr or "")] = value
            else:
                if key not in ASSIGN_KEYS:
                    found.append(f"line {number}: {key} cannot be assigned")
                assigns += 1
            if key in ("ATTR", "ATTRS", "ENV") and not attr:
                found.append(f"line {number}: {key} needs {{name}}")
        if not matches or not assigns:
            found.append(f"line {number}: a rule must match and assign")
        for key, want in (("{idVendor}", "0403"), ("{idProduct}", "6001"),
                          ("{product}", "ZERUVUVE")):
            if not any(k.endswith(key) and v == want for k, v in fields.items()):
                found.append(f"line {number}: does not match {key[1:-1]} {want}")
    if rules == 0:
        found.append("no rule")
    return found


# Faults seeded into a good rules file, one at a time: (what, old, new),
# the first occurrence of old replaced by new.
FAULTS = [
    ("another product string", '{product}=="ZERUVUVE"', '{product}=="OTHER"'),
    ("another vendor", '{idVendor}=="0403"', '{idVendor}=="0404"'),
    ("an unknown match key", 'SUBSYSTEM==', 'SUBSYSTEMZ=='),
    ("an unknown assignment", 'GROUP="', 'GROOP="'),
    ("an unquoted value", 'MODE="0660"', 'MODE=0660'),
    ("ENV without a name", 'ENV{DEVTYPE}==', 'ENV=='),
    ("a rule that assigns nothing", ', GROUP="plugdev", MODE="0660"', ''),
]


def selftest(text):
    """The seeded faults the check did not report (and a note when the
    unmodified rules already fail)."""
    missed = [f"the unmodified rules already fail: {p}" for p in problems(text)]
    for what, old, new in FAULTS:
        if old not in text:
            missed.append(f"{what}: {old!r} is not in the rules")
        elif not problems(text.replace(old, new, 1)):
            missed.append(f"{what}: not reported")
    if not problems(""):
        missed.append("an empty file: not reported")
    return missed


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--selftest":
        with open(sys.argv[2], encoding="utf-8") as f:
            missed = selftest(f.read())
        for m in missed:
            print(f"{sys.argv[2]}: selftest: {m}")
        if not missed:
            print(f"{sys.argv[2]}: every seeded fault reported")
        return 1 if missed else 0
    with open(sys.argv[1], encoding="utf-8") as f:
        found = problems(f.read())
    for p in found:
        print(f"{sys.argv[1]}: {p}")
    if not found:
        print(f"{sys.argv[1]}: rules read as udev reads them")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
