#!/usr/bin/env python3
"""Checks that the installed zev(1) page is the one zev's help makes now,
and that man renders it without a warning.

    check_man.py ZEV PAGE.gz
"""

import gzip
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
zev, page = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory(prefix="check_man-") as tmp:
    fresh = os.path.join(tmp, "zev.1")
    subprocess.run([sys.executable, os.path.join(here, "zev_man.py"), zev, fresh], check=True)
    with open(fresh, encoding="utf-8") as f:
        want = f.read()
with gzip.open(page, "rt", encoding="utf-8") as f:
    have = f.read()
if have != want:
    sys.exit(f"{page} differs from what zev's help gives now: rebuild")
help_text = subprocess.run([zev, "--help"], capture_output=True, text=True, check=True).stdout
env = dict(os.environ, MANWIDTH="100", LANG="C.UTF-8")
shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
if shown.returncode != 0 or shown.stderr.strip():
    sys.exit(f"man reports: {shown.stderr.strip() or shown.returncode}")
rendered = " ".join(shown.stdout.split())
for line in help_text.splitlines():
    words = " ".join(line.split())
    if words and words.startswith(("open ", "scan ", "--sim", "--json")) and words not in rendered:
        sys.exit(f"the page lacks this line of zev --help: {line!r}")
print("zev(1) matches zev --help")
