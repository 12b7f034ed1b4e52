#!/usr/bin/env python3
"""Writes the manual page zev(1) from the tool's own help.

The page is made from what `zev --help`, `zev help COMMAND` and
`zev --version` print, run on the tool just built, so the page and the
help cannot disagree. The help's sections ("commands:", "options ...:",
"exit status: ...") become the page's sections, kept as the tool lays them
out; each command's own help follows under COMMANDS IN DETAIL.

    zev_man.py ZEV OUTPUT [--date YYYY-MM-DD]
"""

import argparse
import re
import subprocess
import sys

# A section starts at a line without indentation that begins with a short
# lower-case label and a colon ("commands:", "options (anywhere ...):",
# "exit status: 0 every ...").
SECTION = re.compile(r"^([a-z][a-z ]{2,30}?)(?: \([^)]*\))?:(?:\s+(.*))?$")


def run(zev, *args):
    result = subprocess.run([zev, *args], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        sys.exit(f"zev_man: '{' '.join(['zev', *args])}' failed ({result.returncode}): "
                 f"{result.stderr.strip()}")
    return result.stdout


def roff(line):
    """One line of text for troff: backslashes and hyphens escaped, no line
    read as a request."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def block(lines):
    """Preformatted lines, as the tool prints them."""
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    out = [".nf"]
    out += [roff(l) if l.strip() else ".sp" for l in lines]
    out.append(".fi")
    return out


def split_help(text):
    """(synopsis lines, description lines, [(title, lines)])."""
    synopsis, description, sections = [], [], []
    current = None
    for line in text.splitlines():
        if current is None and not sections and re.match(r"^(usage:|\s{5,}zev )", line):
            synopsis.append(re.sub(r"^(usage:)?\s*", "", line))
            continue
        match = SECTION.match(line)
        if match and not line.startswith(" "):
            current = (match.group(1).upper(), [])
            sections.append(current)
            if match.group(2):
                current[1].append(match.group(2))
            continue
        (current[1] if current else description).append(line)
    return synopsis, description, sections


def command_names(lines):
    """The first name of each command in the "commands:" section."""
    names = []
    for line in lines:
        match = re.match(r"^  ([a-z][a-z0-9-]*)[ |]", line + " ")
        if match and match.group(1) not in names:
            names.append(match.group(1))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zev")
    parser.add_argument("output")
    parser.add_argument("--date", default="")
    args = parser.parse_args()

    version = run(args.zev, "--version").split()[1]
    synopsis, description, sections = split_help(run(args.zev, "--help"))
    page = [
        f'.TH ZEV 1 "{args.date}" "zuzovEraVe {version}" "User Commands"',
        ".SH NAME",
        "zev \\- drive USB parallel\\-I/O units from the command line or a script",
        ".SH SYNOPSIS",
    ]
    for i, line in enumerate(synopsis):
        if i:
            page.append(".br")
        page.append(roff(line))
    page.append(".SH DESCRIPTION")
    paragraph = [l.strip() for l in description if l.strip()]
    page += [roff(l) for l in paragraph]
    details = []
    for title, lines in sections:
        page.append(f".SH {roff(title)}")
        page += block(lines)
        if title == "COMMANDS":
            for name in command_names(lines):
                text = run(args.zev, "help", name)
                if text not in [t for _, t in details]:
                    details.append((name, text))
    if details:
        page.append(".SH COMMANDS IN DETAIL")
        for name, text in details:
            page += [".SS " + roff(name)] + block(text.splitlines())
    page += [
        ".SH ENVIRONMENT",
        "With \\fB\\-\\-sim\\fR the simulated driver reads \\fBZEV_SIM_UNITS\\fR (its units),",
        "\\fBZEV_SIM_STATE\\fR, \\fBZEV_SIM_TRACE\\fR, \\fBZEV_SIM_TIMING\\fR and",
        "\\fBZEV_SIM_LATENCY_MS\\fR; see the simulator's notes in the documentation folder.",
        ".SH FILES",
        ".TP",
        "\\fI../lib/zuzovEraVe/sim/libftd2xx.so\\fR (beside the tool's folder)",
        "the simulated driver \\fB\\-\\-sim\\fR loads.",
        ".TP",
        "\\fI/usr/lib/udev/rules.d/60\\-zuzovEraVe.rules\\fR",
        "gives the group plugdev access to units and sets their latency timer to 1 ms.",
        ".SH SEE ALSO",
        "\\fBzuzovEraVe\\fR(3), the manual (\\fImanual.md\\fR in the documentation folder).",
    ]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
