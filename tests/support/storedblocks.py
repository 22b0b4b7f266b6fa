#!/usr/bin/env python3
"""Prints, as one JSON array, the program's stored rich blocks of a PDF: the
JSON copies carried by the "QORLText" marks of its content streams. Reads
the file with pikepdf when it is installed, else through qpdf's QDF form."""
import json
import re
import subprocess
import sys
import tempfile

ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f",
           b"(": b"(", b")": b")", b"\\": b"\\"}


def literal(data, i):
    """The PDF literal string starting after the '(' at i; (bytes, end)."""
    out = bytearray()
    depth = 1
    while i < len(data):
        c = data[i:i + 1]
        if c == b"\\":
            n = data[i + 1:i + 2]
            if n in ESCAPES:
                out += ESCAPES[n]
                i += 2
            elif n.isdigit():
                m = re.match(rb"[0-7]{1,3}", data[i + 1:i + 4])
                out.append(int(m.group(0), 8) & 0xFF)
                i += 1 + len(m.group(0))
            elif n in (b"\n", b"\r"):
                i += 2
            else:
                out += n
                i += 2
            continue
        if c == b"(":
            depth += 1
        elif c == b")":
            depth -= 1
            if depth == 0:
                return bytes(out), i + 1
        out += c
        i += 1
    raise ValueError("unterminated string")


def blocks_in(data):
    found = []
    for mark in re.finditer(rb"/QORLText\s*<<", data):
        i = mark.end()
        chunks = {}
        while True:
            m = re.compile(rb"\s*/QorlTextV2_(\d+)\s*").match(data, i)
            if not m:
                break
            i = m.end()
            if data[i:i + 1] == b"(":
                value, i = literal(data, i + 1)
            else:
                end = data.index(b">", i)
                value = bytes.fromhex(re.sub(rb"\s", b"", data[i + 1:end]).decode())
                i = end + 1
            chunks[int(m.group(1))] = value
        if chunks:
            joined = b"".join(chunks[k] for k in sorted(chunks))
            found.append(json.loads(joined.decode("utf-8")))
    return found


def content_bytes(path):
    try:
        import pikepdf
    except ImportError:
        pikepdf = None
    if pikepdf:
        with pikepdf.open(path) as pdf:
            parts = []
            for page in pdf.pages:
                parts.append(page.Contents.read_bytes() if not isinstance(page.Contents, pikepdf.Array)
                             else b"\n".join(s.read_bytes() for s in page.Contents))
            return b"\n".join(parts)
    with tempfile.NamedTemporaryFile(suffix=".pdf") as tmp:
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, tmp.name], check=False)
        with open(tmp.name, "rb") as f:
            return f.read()


if __name__ == "__main__":
    print(json.dumps(blocks_in(content_bytes(sys.argv[1])), ensure_ascii=False))
