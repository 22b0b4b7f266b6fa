#!/usr/bin/env python3
"""Compares the editable text blocks the native text layer gives on labelled
pages with the paragraphs a reader counted there.

usage: paragraph_counts.py DEVTOOL DOCS_DIR... [--labels FILE]

Each labelled file is looked up by name under the given folders (an unpacked
Debian package, /usr/share/doc, a cache). Prints one row per page: label,
blocks, ratio; and how many pages lie within 20 % of their label."""
import json
import os
import re
import subprocess
import sys

# A bullet or item number set apart from its item's text is a block of its
# own (so the item keeps its hanging indent); it is part of the item's
# paragraph, not one more.
MARKER = re.compile(r"^(?:[0-9]{1,3}[.)]|[a-zA-Z][.)]|\([0-9a-z]{1,3}\)|[-*\u2022\u2023\u25E6\u25AA\u25CF\u2013\u2014\u00B7\u2219\u25A0\u25A1])$")


def find(name, roots):
    for root in roots:
        for folder, _dirs, files in os.walk(root):
            if name in files:
                return os.path.join(folder, name)
    return None


def main(argv):
    labels = os.path.join(os.path.dirname(os.path.abspath(__file__)), "paragraph_labels.json")
    if "--labels" in argv:
        i = argv.index("--labels")
        labels = argv[i + 1]
        del argv[i:i + 2]
    if len(argv) < 2:
        print(__doc__)
        return 2
    devtool, roots = argv[0], argv[1:]
    with open(labels, encoding="utf-8") as f:
        pages = json.load(f)["pages"]
    within = counted = 0
    for entry in pages:
        path = find(entry["file"], roots)
        if not path:
            print(f"{entry['file']} p{entry['page']}: not found")
            continue
        run = subprocess.run([devtool, "nativeblocks", path, str(entry["page"])],
                             capture_output=True, text=True, check=False)
        if run.returncode != 0:
            print(f"{entry['file']} p{entry['page']}: {run.stderr.strip()}")
            continue
        blocks = [b for b in json.loads(run.stdout)["blocks"]
                  if not b.get("image") and not MARKER.match(b["text"].strip())]
        want = entry["paragraphs"]
        ratio = len(blocks) / want
        counted += 1
        within += abs(ratio - 1) <= 0.2
        print(f"{entry['file']:28} p{entry['page']:<3} label {want:3}  blocks {len(blocks):3}  ratio {ratio:.2f}")
    print(f"{within} of {counted} pages within 20 % of the label")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
