#!/usr/bin/env python3
"""Checks a udev rules file the way udev reads it, for machines whose
udevadm has no `verify`: every rule is comma-separated KEY OP "VALUE"
pairs with keys and operators udev knows, match keys use == or !=,
assignments =, += or :=, every rule matches at least one key and assigns at
least one, and the rules for units match 0403:6001 with product "ZERUVUVE".

    check_rules.py FILE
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


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        found = problems(f.read())
    for p in found:
        print(f"{sys.argv[1]}: {p}")
    if not found:
        print(f"{sys.argv[1]}: rules read as udev reads them")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
