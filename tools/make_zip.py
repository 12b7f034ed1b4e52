#!/usr/bin/env python3
"""Zips a folder so that the same files always give the same zip.

Entries are in sorted order, every entry has the same time stamp
(SOURCE_DATE_EPOCH, else 2026-01-01) and the mode 0644 (0755 for folders
and for the programs and libraries: .exe, .dll), and the archive carries
no comment or extra field. The folder's own name is the top of every entry.

    make_zip.py FOLDER OUTPUT.zip
"""

import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, output = os.path.abspath(sys.argv[1]), sys.argv[2]
    top = os.path.basename(folder)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "1767225600"))
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip cannot go before 1980
    entries = []
    for dirpath, dirnames, filenames in os.walk(folder):
        rel = os.path.relpath(dirpath, folder)
        base = top if rel == "." else f"{top}/{rel.replace(os.sep, '/')}"
        entries.append((base + "/", None))
        for name in filenames:
            entries.append((f"{base}/{name}", os.path.join(dirpath, name)))
    with zipfile.ZipFile(output, "w") as zf:
        for arcname, path in sorted(entries):
            info = zipfile.ZipInfo(arcname, stamp)
            info.create_system = 3  # Unix, so that the modes below hold
            if path is None:
                info.external_attr = (0o040755 << 16) | 0x10
                zf.writestr(info, b"")
                continue
            mode = 0o755 if arcname.lower().endswith((".exe", ".dll")) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                zf.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
