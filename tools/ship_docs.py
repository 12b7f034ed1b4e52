#!/usr/bin/env python3
"""The documents as they are shipped, and a check of their links.

  ship_docs.py copy LAYOUT SRC DEST   copies the documents of the source
      tree SRC into DEST laid out for LAYOUT ("installed": the tree
      `cmake --install` makes, DEST being its prefix; "release": the Windows
      release folder), and rewrites each relative link to where its target
      is shipped in that layout. A link to a file that is not shipped (a
      build script, a source file) keeps its text and loses the link.
  ship_docs.py check ROOT...          checks every relative link in every
      Markdown document under each ROOT: its file (or folder) exists and,
      for a link into a Markdown document, the heading it names does too.

The layouts say where each shipped file of the source tree goes; links
between the documents and to the shipped files follow from them.
"""

import os
import re
import shutil
import sys

# source path (a folder ends in "/") -> shipped path, per layout. The first
# entry that matches a path wins.
LAYOUTS = {
    "installed": [
        ("README.md", "share/doc/zuzovEraVe/README.md"),
        ("LICENSE", "share/doc/zuzovEraVe/LICENSE"),
        ("CHANGELOG.md", "share/doc/zuzovEraVe/CHANGELOG.md"),
        ("docs/", "share/doc/zuzovEraVe/docs/"),
        ("sim/README.md", "share/doc/zuzovEraVe/sim/README.md"),
        ("examples/", "share/zuzovEraVe/examples/"),
        ("python/", "share/zuzovEraVe/python/"),
        ("bindings/dotnet/ZuzovEraVe.cs", "share/zuzovEraVe/dotnet/ZuzovEraVe.cs"),
        ("include/", "include/"),
        ("udev/60-zuzovEraVe.rules", "lib/udev/rules.d/60-zuzovEraVe.rules"),
    ],
    "release": [
        ("docs/windows-release.md", "README.md"),
        ("LICENSE", "LICENSE"),
        ("CHANGELOG.md", "CHANGELOG.md"),
        ("docs/", "docs/"),
        ("sim/README.md", "docs/simulator.md"),
        ("examples/", "examples/"),
        ("python/", "bindings/python/"),
        ("bindings/dotnet/ZuzovEraVe.cs", "bindings/dotnet/ZuzovEraVe.cs"),
        ("include/", "include/"),
    ],
}
# The documents each layout ships (source paths); each other entry of the
# layout is shipped by the build or the release script.
DOCUMENTS = {
    "installed": ["README.md", "LICENSE", "CHANGELOG.md", "docs/manual.md",
                  "docs/performance.md", "docs/serve-panel.png", "sim/README.md"],
    "release": ["docs/windows-release.md", "LICENSE", "CHANGELOG.md", "docs/manual.md",
                "docs/performance.md", "docs/serve-panel.png", "sim/README.md",
                "python/README.md"],
}
# Documents of one layout only.
NOT_SHIPPED = {"installed": ["docs/windows-release.md"], "release": []}

LINK = re.compile(r"(!?\[(?:[^\[\]]|\[[^\]]*\])*\])\(([^()\s]+)\)")


def shipped(layout, path):
    """Where the source file `path` goes in `layout`, or None."""
    for src, dest in LAYOUTS[layout]:
        if src.endswith("/") and (path + "/").startswith(src):
            return dest + path[len(src):] if path + "/" != src else dest
        if path == src:
            return dest
    return None


def is_relative(target):
    return not re.match(r"^([a-z][a-z0-9+.-]*:|#|/)", target)


def rewrite(layout, doc_src, text):
    doc_dest = shipped(layout, doc_src)

    def fix(match):
        label, target = match.group(1), match.group(2)
        if not is_relative(target):
            return match.group(0)
        path, _, fragment = target.partition("#")
        source = os.path.normpath(os.path.join(os.path.dirname(doc_src), path))
        dest = shipped(layout, source)
        if dest is None or source in NOT_SHIPPED[layout]:
            return label[1:-1] if not label.startswith("!") else label
        new = os.path.relpath(dest, os.path.dirname(doc_dest))
        if path.endswith("/") and not new.endswith("/"):
            new += "/"
        return f"{label}({new}{'#' + fragment if fragment else ''})"

    return LINK.sub(fix, text)


def copy(layout, src, dest):
    for doc in DOCUMENTS[layout]:
        target = os.path.join(dest, shipped(layout, doc))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if doc.endswith(".md"):
            with open(os.path.join(src, doc), encoding="utf-8") as f:
                text = f.read()
            with open(target, "w", encoding="utf-8") as f:
                f.write(rewrite(layout, doc, text))
        else:
            shutil.copyfile(os.path.join(src, doc), target)


def anchors(path):
    """The anchors of a Markdown document's headings, as GitHub makes them."""
    result = set()
    with open(path, encoding="utf-8") as f:
        in_code = False
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            if in_code:
                continue
            match = re.match(r"^#{1,6}\s+(.*?)\s*$", line)
            if match:
                title = match.group(1).lower().replace("`", "")
                result.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return result


def check(roots):
    bad = []
    count = 0
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if d not in (".git", "build", "dist"))
            for name in sorted(filenames):
                if not name.endswith(".md"):
                    continue
                doc = os.path.join(dirpath, name)
                with open(doc, encoding="utf-8") as f:
                    text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
                for match in LINK.finditer(text):
                    target = match.group(2)
                    if target.startswith("#"):
                        path, fragment = doc, target[1:]
                    elif is_relative(target):
                        rel, _, fragment = target.partition("#")
                        path = os.path.normpath(os.path.join(dirpath, rel))
                    else:
                        continue
                    count += 1
                    if not os.path.exists(path):
                        bad.append(f"{doc}: {target}: no such file")
                    elif fragment and path.endswith(".md") and fragment not in anchors(path):
                        bad.append(f"{doc}: {target}: no such heading")
    for line in bad:
        print(line)
    print(f"{count} relative links checked, {len(bad)} dead")
    return 1 if bad else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "copy" and argv[2] in LAYOUTS:
        copy(argv[2], argv[3], argv[4])
        return 0
    if len(argv) >= 3 and argv[1] == "check":
        return check(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
