#!/usr/bin/env python3
"""Judges block edits on real third-party pages.

For every text block of every corpus page (evenly sampled down to --cap
blocks a page) each operation runs on the page through the probe
(qorl-devtool blockcommit): delete, replace (one word retyped as another
made of the block's own letters) and move (dragged --dx points right and
--dy down). Independent tools judge the saved file:

  refused   the probe did not commit;
  pixels    the saved page, rendered at 100 dpi, differs from the original
            outside the edited block's old and new rectangles;
  lost      a word of another block is no longer where it stood;
  doubled   a word of another block now stands there more than once;
  qpdf      qpdf --check complains, or the page count or outline changed.

Replace also records what the next font work needs: whether the page got
a new font, the file growth, whether the block's untouched words keep their
widths (2 %) and the lines above the changed one their places (0.5 pt).

Usage: editharness.py [--devtool PATH] [--jobs 4] [--cap 12] [--docs a,b]
                      [--ops delete,replace,move] [--out DIR] [--describe]
                      [--cases FILE.json]
       editharness.py --check FILE PAGE OP --holding=TEXT
Failing cases go to OUT/failures.json, every case to OUT/results.json; each
carries the probe command that reproduces it.
"""

import argparse
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from collections import Counter, defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DPI = 100
SCALE = DPI / 72.0
PIXEL_THRESHOLD = 48  # grey levels: below this a difference is anti-aliasing noise
# Pixels of re-rasterised glyphs an operation may change outside its block: the engine
# writes regenerated coordinates and font sizes as 32-bit floats (10.9091 becomes
# 10.9090996), which moves a few edge pixels of untouched glyphs; lost or moved ink
# changes far more.
NOISE_PIXELS = 20
GROW_PX = 2
OPS = ("delete", "replace", "move")


def deps_dir():
    env = os.environ.get("QORL_DEPS_DIR")
    if env:
        return env
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "qorl-quillop", "deps")


def run(cmd, timeout=180, env=None):
    return subprocess.run(cmd, capture_output=True, timeout=timeout, env=env)


# ---- Corpus ------------------------------------------------------------------

def load_corpus(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["documents"]


def office_pdf(source, cache):
    """The source exported by LibreOffice Writer, made once into the cache."""
    base = os.path.splitext(os.path.basename(source))[0]
    out = os.path.join(cache, "office", base + ".pdf")
    if os.path.exists(out):
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qorl-office-") as tmp:
        src = os.path.join(tmp, os.path.basename(source))
        shutil.copy(source, src)
        flt = "pdf:writer_web_pdf_Export" if source.endswith(".html") else "pdf"
        profile = "file://" + os.path.join(tmp, "profile")
        r = run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                 "--convert-to", flt, "--outdir", tmp, src], timeout=300)
        made = os.path.join(tmp, base + ".pdf")
        if not os.path.exists(made):
            raise RuntimeError("LibreOffice did not export %s: %s" % (source, r.stderr.decode()[-300:]))
        shutil.move(made, out + ".part")
        os.replace(out + ".part", out)
    return out


def scan_pdf(doc_path, page, name, cache):
    """One page rendered at 300 dpi and recognised by tesseract into a PDF."""
    out = os.path.join(cache, "scan", name + ".pdf")
    if os.path.exists(out):
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qorl-scan-") as tmp:
        png = os.path.join(tmp, "page")
        run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile",
             "-f", str(page), "-l", str(page), doc_path, png])
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        run(["tesseract", png + ".png", os.path.join(tmp, "out"), "-l", "eng", "pdf"],
            timeout=300, env=env)
        made = os.path.join(tmp, "out.pdf")
        if not os.path.exists(made):
            raise RuntimeError("tesseract made no PDF of %s page %d" % (doc_path, page))
        shutil.move(made, out + ".part")
        os.replace(out + ".part", out)
    return out


def source_pdf(doc, by_name, cache):
    kind, _, rest = doc["source"].partition(":")
    if kind == "deps":
        return os.path.join(deps_dir(), rest)
    if kind == "system":
        return rest
    if kind == "office":
        return office_pdf(rest, cache)
    if kind == "scan":
        other, _, page = rest.rpartition(":")
        return scan_pdf(source_pdf(by_name[other], by_name, cache), int(page), doc["name"], cache)
    raise ValueError("unknown source " + doc["source"])


def cut_copy(doc, src, cache):
    """The document cut down to its corpus pages (the outline comes along), kept in the cache
    so that a failing case's probe command can be run again."""
    out = os.path.join(cache, "pages", doc["name"] + ".pdf")
    pages = ",".join(str(p) for p in doc["pages"])
    stamp = out + ".pages"
    if os.path.exists(out) and os.path.exists(stamp) and open(stamp).read() == pages:
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    r = run(["qpdf", "--warning-exit-0", src, "--pages", ".", pages, "--", out + ".part"])
    if r.returncode != 0:
        raise RuntimeError("qpdf could not cut %s: %s" % (src, r.stderr.decode()[-300:]))
    os.replace(out + ".part", out)
    with open(stamp, "w") as f:
        f.write(pages)
    return out


def pdfinfo(path):
    r = run(["pdfinfo", path])
    info = {}
    for line in r.stdout.decode(errors="replace").splitlines():
        key, _, value = line.partition(":")
        info[key.strip()] = value.strip()
    return info


def page_fonts(path, page):
    r = run(["pdffonts", "-f", str(page), "-l", str(page), path])
    fonts = []
    for line in r.stdout.decode(errors="replace").splitlines()[2:]:
        m = re.match(r"(.*?)\s{2,}(Type 1C|Type 1|Type 3|TrueType \(CID\)|TrueType|CID Type 0C|"
                     r"CID Type 0|CID TrueType|Type 0C|Type 0)\s+(\S+)\s+(yes|no)\s+(yes|no)", line)
        if m:
            fonts.append({"name": m.group(1).strip(), "type": m.group(2), "emb": m.group(4) == "yes"})
    return fonts


def describe(corpus, cache, out_path):
    by_name = {d["name"]: d for d in corpus}
    rows = []
    for doc in corpus:
        src = source_pdf(doc, by_name, cache)
        info = pdfinfo(src)
        kinds = Counter()
        for p in doc["pages"]:
            for f in page_fonts(src, p):
                kinds["%s%s" % (f["type"], "" if f["emb"] else " (not embedded)")] += 1
        rows.append({"name": doc["name"], "file": doc["source"], "pages": doc["pages"],
                     "producer": info.get("Producer", ""), "creator": info.get("Creator", ""),
                     "fonts": dict(sorted(kinds.items())), "kind": doc["kind"]})
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("# name\tfile\tpages\tproducer\tfont kinds on those pages (count)\tcontent\n")
        for r in rows:
            f.write("%s\t%s\t%s\t%s\t%s\t%s\n" % (
                r["name"], r["file"], ",".join(map(str, r["pages"])), r["producer"] or r["creator"],
                ", ".join("%s x%d" % kv for kv in r["fonts"].items()), r["kind"]))
    return rows


# ---- Measuring ---------------------------------------------------------------

def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P5 header: magic, width, height, maxval, each separated by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return width, height, pixels


def render(path, page, out_base):
    run(["pdftoppm", "-r", str(DPI), "-gray", "-singlefile", "-f", str(page), "-l", str(page),
         path, out_base])
    return read_pgm(out_base + ".pgm")


def bbox_words(path, page):
    """pdftotext's words of a page: (text, xmin, ymin, xmax, ymax), points from the top left."""
    r = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), path, "-"])
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                         r.stdout.decode(errors="replace")):
        text = (m.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                .replace("&quot;", '"').replace("&apos;", "'"))
        words.append((text, float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4))))
    return words


def devtool_env():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.gettempdir())
    return env


def probe(devtool, args, timeout=180):
    r = run([devtool] + args, timeout=timeout, env=devtool_env())
    out = r.stdout.decode(errors="replace").strip().splitlines()
    try:
        return json.loads(out[-1]) if out else {"ok": False, "error": r.stderr.decode()[-300:]}
    except json.JSONDecodeError:
        return {"ok": False, "error": "unreadable probe output: " + out[-1][:200]}


def outline_json(path):
    """The outline as titles and target pages: object numbers change with every save."""
    r = run(["qpdf", "--json", "--json-key=outlines", "--json-key=pages", path])
    try:
        data = json.loads(r.stdout.decode(errors="replace"))
    except json.JSONDecodeError:
        return None
    pages = {p["object"]: "page %d" % (i + 1) for i, p in enumerate(data.get("pages", []))}

    def plain(value):
        if isinstance(value, str):
            return pages.get(value, "object" if re.match(r"^\d+ \d+ R$", value) else value)
        if isinstance(value, list):
            return [plain(v) for v in value]
        if isinstance(value, dict):
            return {k: plain(v) for k, v in value.items() if k != "object"}
        if isinstance(value, float):
            # A save may write 56.7 as 56.700001.
            return round(value, 2)
        return value

    return plain(data.get("outlines"))


def same_outline(a, b):
    """Outlines equal but for the last digit the engine writes of a number."""
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 0.02
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same_outline(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same_outline(a[k], b[k]) for k in a)
    return a == b


def page_box(path, page):
    """The page's crop box (x0, y0, x1, y1) in points, as pdftoppm renders it."""
    r = run(["pdfinfo", "-box", "-f", str(page), "-l", str(page), path])
    text = r.stdout.decode(errors="replace")
    m = re.search(r"Page\s+%d CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)" % page, text)
    rot = re.search(r"Page\s+%d rot:\s+(\d+)" % page, text)
    box = tuple(float(m.group(i)) for i in range(1, 5)) if m else None
    return box, int(rot.group(1)) if rot else 0


def to_top_left(rect, box):
    """A probe rectangle [x, y, w, h] (points, origin bottom-left) as (x0, y0, x1, y1) from the
    page's top left."""
    x, y, w, h = rect
    return (x - box[0], box[3] - (y + h), x - box[0] + w, box[3] - y)


def sample(indices, cap):
    if cap <= 0 or len(indices) <= cap:
        return list(indices)
    step = len(indices) / cap
    return [indices[int(i * step)] for i in range(cap)]


def replacement_word(block_text, seed):
    """A word of the block and another of the same length ±1 made of the block's own letters."""
    rng = random.Random(seed)
    words = [m for m in re.finditer(r"(?<!\w)[^\W\d_]{3,}(?!\w)", block_text)]
    if not words:
        words = [m for m in re.finditer(r"(?<!\w)[^\W\d_]{1,}(?!\w)", block_text)]
    if not words:
        return None
    m = words[rng.randrange(len(words))]
    letters = sorted(set(c for c in block_text if c.isalpha()))
    old = m.group(0)
    for _ in range(20):
        length = max(1, len(old) + rng.choice((-1, 0, 0, 1)))
        new = "".join(rng.choice(letters) for _ in range(length))
        if new != old:
            break
    text = block_text[:m.start()] + new + block_text[m.end():]
    return old, new, m.start(), text


def prepare_page(task):
    """Per page: the original's picture, words, blocks and fonts, kept for the operations."""
    devtool, path, page, workdir = task
    base = os.path.join(workdir, "orig-%s-%d" % (os.path.basename(path)[:-4], page))
    w, h, pixels = render(path, page, base)
    blocks = probe(devtool, ["nativeblocks", path, str(page)])
    box, rotation = page_box(path, page)
    return {"path": path, "page": page, "size": (w, h), "pgm": base + ".pgm",
            "words": bbox_words(path, page), "blocks": blocks.get("blocks", []),
            "blocks_error": None if blocks.get("ok") else blocks.get("error"),
            "box": box, "rotation": rotation, "fonts": page_fonts(path, page),
            "pages": pdfinfo(path).get("Pages"), "outline": outline_json(path),
            "bytes": os.path.getsize(path)}


def grown_pixels(rects_tl, w, h):
    out = []
    for x0, y0, x1, y1 in rects_tl:
        out.append((max(0, int(x0 * SCALE) - GROW_PX), max(0, int(y0 * SCALE) - GROW_PX),
                    min(w - 1, int(x1 * SCALE + 0.999) + GROW_PX),
                    min(h - 1, int(y1 * SCALE + 0.999) + GROW_PX)))
    return out


def shifted_by_a_pixel(a, b, w, h, x, y):
    """Whether the difference at (x, y) fades out over the pixel's neighbourhood: ink drawn a
    fraction of a pixel aside (the engine writes coordinates as 32-bit floats, and the
    rasteriser snaps glyphs to quarter pixels) changes single anti-aliased pixels but hardly
    their 3 x 3 mean, while ink that appears, goes or moves changes the mean too."""
    sa = sb = n = 0
    for ny in range(max(0, y - 1), min(h, y + 2)):
        row = ny * w
        for nx in range(max(0, x - 1), min(w, x + 2)):
            sa += a[row + nx]
            sb += b[row + nx]
            n += 1
    return abs(sa - sb) <= PIXEL_THRESHOLD * n


def foreign_pixels(before, after, allowed):
    """Pixels differing by more than the threshold outside the allowed pixel rectangles, and
    their bounding box."""
    w, h, a = before
    w2, h2, b = after
    if (w, h) != (w2, h2):
        return w * h, None
    count, bbox = 0, None
    for y in range(h):
        row_a = a[y * w:(y + 1) * w]
        row_b = b[y * w:(y + 1) * w]
        if row_a == row_b:
            continue
        spans = [(x0, x1) for (x0, y0, x1, y1) in allowed if y0 <= y <= y1]
        for x in [x for x, (p, q) in enumerate(zip(row_a, row_b)) if abs(p - q) > PIXEL_THRESHOLD]:
            if any(x0 <= x <= x1 for x0, x1 in spans):
                continue
            if shifted_by_a_pixel(a, b, w, h, x, y):
                continue
            count += 1
            bbox = (x, y, x, y) if bbox is None else (
                min(bbox[0], x), min(bbox[1], y), max(bbox[2], x), max(bbox[3], y))
    return count, bbox


def near(word, text, cx, cy, tol=3.0, start=None):
    t, x0, y0, x1, y1 = word
    if t != text:
        return False
    # pdftotext gives text spelt out by /ActualText a point at its start on
    # the baseline: it stands at its place when that point is the word's start.
    if start is not None and x1 - x0 <= 1.01 and y1 - y0 <= 0.01:
        sx, top, bottom = start
        return abs(x0 - sx) <= tol and top - tol <= y0 <= bottom + tol
    return abs((x0 + x1) / 2 - cx) <= tol and abs((y0 + y1) / 2 - cy) <= tol


def other_word_changes(prep, edited, after_words):
    """Words of the other blocks, each anchored to pdftotext's word at its place on the
    original page: how many are gone, and how many now stand there twice."""
    box = prep["box"]
    lost, doubled, anchored, examples = 0, 0, 0, []
    for b in prep["blocks"]:
        if b["index"] in edited or b.get("image"):
            continue
        for line in b.get("lines", []):
            for word in line.get("words", []):
                x0, y0, x1, y1 = to_top_left(word["rect"], box)
                cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
                text = word["text"]
                before = sum(1 for wd in prep["words"] if near(wd, text, cx, cy))
                if before == 0:
                    continue
                anchored += 1
                after = sum(1 for wd in after_words if near(wd, text, cx, cy, start=(x0, y0, y1)))
                if after < before:
                    lost += 1
                    if len(examples) < 5:
                        examples.append("lost %r of block %d" % (text, b["index"]))
                elif after > before:
                    doubled += 1
                    if len(examples) < 5:
                        examples.append("doubled %r of block %d" % (text, b["index"]))
    return lost, doubled, anchored, examples


MONO_HINTS = ("mono", "courier", "cmtt", "typewriter", "consol", "cmuntt", "lmmono", "inconsolata",
              "fixed", "cmitt", "cmsltt")
SANS_HINTS = ("sans", "helvetica", "arial", "cmss", "verdana", "calibri", "carlito", "tahoma",
              "heros", "adventor", "gothic", "grotesk", "futura", "frutiger", "myriad", "lato",
              "roboto", "ubuntu", "cmunss", "lmsans", "swiss", "avantgarde", "nimbussan")
SLANT_HINTS = ("italic", "oblique", "ital", "cmti", "cmsl", "cmmi", "cmbxti", "cmitt", "slant",
               "-it", "-bi", "bolditalic")


def face_class(name):
    """A font name's class (serif, sans or mono) and slant, read from the name alone."""
    n = name.split("+", 1)[-1].lower().replace(" ", "")
    kind = "mono" if any(h in n for h in MONO_HINTS) else \
        "sans" if any(h in n for h in SANS_HINTS) else "serif"
    return kind, any(h in n for h in SLANT_HINTS)


def word_fonts(path, page, word):
    """The names of the fonts mutool reads for the letters of `word` on the page (a judge
    independent of the probe)."""
    r = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", path, str(page)])
    try:
        root = ET.fromstring(r.stdout.decode(errors="replace"))
    except ET.ParseError:
        return set()
    names = set()
    for line in root.iter("line"):
        chars = [(ch.get("c", ""), font.get("name", "")) for font in line.iter("font")
                 for ch in font.iter("char")]
        text = "".join(c for c, _ in chars)
        start = text.find(word)
        while start >= 0:
            names.update(f for _, f in chars[start:start + len(word)])
            start = text.find(word, start + 1)
    return names


def replace_fonts(prep, block, old, new, out_path, after_words, after_rect):
    """The font columns of a replace: new font on the page, growth, widths kept, lines kept."""
    page = prep["page"]
    before_fonts = {(f["name"], f["type"]) for f in prep["fonts"]}
    after_fonts = {(f["name"], f["type"]) for f in page_fonts(out_path, page)}
    box = prep["box"]
    bx0, by0, bx1, by1 = to_top_left(block["rect"], box)

    def inside(wd):
        cx, cy = (wd[1] + wd[3]) / 2, (wd[2] + wd[4]) / 2
        return bx0 - 2 <= cx <= bx1 + 2 and by0 - 2 <= cy <= by1 + 2

    before_in = [wd for wd in prep["words"] if inside(wd)]
    after_in = [wd for wd in after_words if inside(wd)]
    # The changed line: the first line of the block whose text holds the new word.
    changed_top = None
    for line in block.get("lines", []):
        if old in line["text"].split() or old in line["text"]:
            changed_top = to_top_left(line["rect"], box)[1]
            break
    widths_kept = widths_total = 0
    lines_kept = True
    for wd in before_in:
        if wd[0] == old:
            continue
        match = [a for a in after_in if a[0] == wd[0]
                 and abs((a[2] + a[4]) / 2 - (wd[2] + wd[4]) / 2) <= 3]
        if not match:
            continue
        a = min(match, key=lambda a: abs(a[1] - wd[1]))
        widths_total += 1
        wb, wa = wd[3] - wd[1], a[3] - a[1]
        if wb > 0 and abs(wa - wb) / wb <= 0.02:
            widths_kept += 1
        # A line above the changed one: its middle is above that line's top
        # (pdftotext's boxes run from the font's ascent, which may reach
        # above the probe's line box, so a box's top alone would count the
        # changed line's own later words, which rightly move).
        if changed_top is not None and (wd[2] + wd[4]) / 2 < changed_top - 1:
            if abs(a[1] - wd[1]) > 0.5 or abs(a[2] - wd[2]) > 0.5:
                lines_kept = False
    # A new face on the page must be of the old one's class and slant.
    face = None
    if after_fonts - before_fonts:
        old_faces = word_fonts(prep["path"], page, old)
        new_faces = word_fonts(out_path, page, new)
        if old_faces and new_faces:
            wanted = {face_class(f) for f in old_faces}
            face = {"old": sorted(old_faces), "new": sorted(new_faces),
                    "kept": all(face_class(f) in wanted for f in new_faces)}
    return {"new_font": sorted("%s (%s)" % f for f in after_fonts - before_fonts),
            "face": face,
            "growth_kb": round((os.path.getsize(out_path) - prep["bytes"]) / 1024.0, 1),
            "widths_kept": widths_kept, "widths_total": widths_total,
            "lines_above_kept": lines_kept,
            "new_word_shown": any(wd[0] == new or new in wd[0] for wd in after_words)}


def run_case(case):
    prep, op, index, devtool, workdir, dx, dy = case
    page, path = prep["page"], prep["path"]
    block = next(b for b in prep["blocks"] if b["index"] == index)
    tag = "%s-p%d-b%d-%s" % (os.path.basename(path)[:-4], page, index, op)
    out_path = os.path.join(workdir, tag + ".pdf")
    args = ["blockcommit", path, str(page), out_path]
    replaced = None
    if op == "delete":
        args += ["--delete", str(index)]
    elif op == "replace":
        replaced = replacement_word(block["text"], tag)
        if replaced is None:
            return None
        args += ["--replace", str(index), replaced[3]]
    else:
        args += ["--move", str(index), str(dx), str(dy)]
    result = {"doc": os.path.basename(path)[:-4], "page": page, "block": index, "op": op,
              "block_text": block["text"][:80], "command": "qorl-devtool " + " ".join(
                  "OUT.pdf" if a == out_path else
                  a if re.match(r"^[\w./,+-]+$", a) else json.dumps(a, ensure_ascii=False)
                  for a in args),
              "failed": []}
    if replaced:
        result["word"] = [replaced[0], replaced[1]]
    answer = probe(devtool, args)
    if not answer.get("ok"):
        result["refused"] = answer.get("error", "")
        result["failed"].append("refused: " + result["refused"][:200])
        return result
    # The area the edit may change: the block where it stood and where it stands now.
    rects = [block["rect"], block["originalRect"]]
    for key in ("before", "after"):
        if key in answer:
            rects += [answer[key]["rect"], answer[key]["originalRect"]]
    # ... and where its text was really written (a one-line block may grow
    # to the right), as read back from the saved page.
    if "written" in answer:
        rects.append(answer["written"])
    rects_tl = [to_top_left(r, prep["box"]) for r in rects if r[2] > 0 and r[3] > 0]
    w, h = prep["size"]
    allowed = grown_pixels(rects_tl, w, h)
    before_pixels = read_pgm(prep["pgm"])
    after_pixels = render(out_path, page, out_path[:-4])
    count, bbox = foreign_pixels(before_pixels, after_pixels, allowed)
    result["foreign_pixels"] = count
    if count > NOISE_PIXELS:
        result["failed"].append("foreign pixels: %d in px box %s" % (count, bbox))
    after_words = bbox_words(out_path, page)
    edited = {index}
    lost, doubled, anchored, examples = other_word_changes(prep, edited, after_words)
    result.update({"lost": lost, "doubled": doubled, "anchored_words": anchored})
    if lost:
        result["failed"].append("words lost: %d (%s)" % (lost, "; ".join(
            e for e in examples if e.startswith("lost"))))
    if doubled:
        result["failed"].append("words doubled: %d (%s)" % (doubled, "; ".join(
            e for e in examples if e.startswith("doubled"))))
    check = run(["qpdf", "--check", out_path])
    qpdf_bad = []
    if check.returncode != 0:
        qpdf_bad.append("qpdf --check exit %d" % check.returncode)
    if pdfinfo(out_path).get("Pages") != prep["pages"]:
        qpdf_bad.append("page count changed")
    if not same_outline(outline_json(out_path), prep["outline"]):
        qpdf_bad.append("outline changed")
    result["qpdf"] = qpdf_bad
    result["failed"] += qpdf_bad
    if op == "replace":
        result["fonts"] = replace_fonts(prep, block, replaced[0], replaced[1], out_path,
                                        after_words, answer.get("after", {}).get("rect"))
        if not result["fonts"]["new_word_shown"]:
            result["failed"].append("replacement %r not in the page text" % replaced[1])
    for suffix in (".pdf", ".pgm"):
        try:
            os.remove(out_path[:-4] + suffix)
        except OSError:
            pass
    return result


# ---- Report ------------------------------------------------------------------

def table(results, docs_order):
    per = defaultdict(list)
    for r in results:
        per[r["doc"]].append(r)
    head = ("doc", "ops", "refused", "pixels", "lost", "doubled", "qpdf",
            "repl", "newfont", "class", "+KB", "widths", "lines")
    rows = []

    def row(name, rs):
        reps = [r for r in rs if r["op"] == "replace" and "fonts" in r]
        widths_ok = sum(r["fonts"]["widths_kept"] for r in reps)
        widths_all = sum(r["fonts"]["widths_total"] for r in reps)
        return (name, len(rs), sum(1 for r in rs if "refused" in r),
                sum(1 for r in rs if r.get("foreign_pixels", 0) > NOISE_PIXELS),
                sum(r.get("lost", 0) for r in rs), sum(r.get("doubled", 0) for r in rs),
                sum(1 for r in rs if r.get("qpdf")), len(reps),
                sum(1 for r in reps if r["fonts"]["new_font"]),
                "%d/%d" % (sum(1 for r in reps if (r["fonts"].get("face") or {}).get("kept")),
                           sum(1 for r in reps if r["fonts"].get("face"))),
                "%.1f" % (sum(r["fonts"]["growth_kb"] for r in reps) / len(reps)) if reps else "-",
                "%d%%" % (100 * widths_ok / widths_all) if widths_all else "-",
                "%d/%d" % (sum(1 for r in reps if r["fonts"]["lines_above_kept"]), len(reps))
                if reps else "-")

    for name in docs_order:
        if per.get(name):
            rows.append(row(name, per[name]))
    rows.append(row("TOTAL", results))
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    lines = ["  ".join(str(v).ljust(w) for v, w in zip(head, widths))]
    lines += ["  ".join(str(v).ljust(w) for v, w in zip(r, widths)) for r in rows]
    return "\n".join(lines)


LEGEND = """ops: operations run; refused: the probe did not commit; pixels: operations that
changed ink outside the edited block's old and new rectangles (100 dpi, +-2 px);
lost/doubled: words of other blocks gone from / repeated at their places; qpdf:
operations with qpdf --check errors or a changed page count or outline. Replace only:
repl: replaces judged; newfont: replaces that added a font to the page; class: of
those, the ones whose new word mutool reads in a face of the old word's class (serif,
sans, mono) and slant, by the font names; +KB: mean
file growth; widths: untouched words of the block within 2 % of their widths; lines:
replaces whose lines above the changed one stayed within 0.5 pt."""


def check_one(args, path, page, needle, op):
    with tempfile.TemporaryDirectory(prefix="qorl-editharness-") as work:
        prep = prepare_page((args.devtool, path, int(page), work))
        block = next((b for b in prep["blocks"] if not b.get("image") and needle in b["text"]), None)
        if block is None:
            print(json.dumps({"failed": ["no block holds %r" % needle],
                              "blocks": [b["text"][:60] for b in prep["blocks"]]},
                             ensure_ascii=False))
            return 1
        result = run_case((prep, op, block["index"], args.devtool, work, args.dx, args.dy))
    print(json.dumps(result, ensure_ascii=False))
    return 1 if result is None or result["failed"] else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--devtool", default=os.path.join(ROOT, "build", "bin", "qorl-devtool"))
    parser.add_argument("--corpus", default=os.path.join(HERE, "corpus.json"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--cap", type=int, default=12, help="blocks judged per page (0: all)")
    parser.add_argument("--docs", default="", help="comma-separated corpus names")
    parser.add_argument("--ops", default=",".join(OPS))
    parser.add_argument("--dx", type=float, default=20)
    parser.add_argument("--dy", type=float, default=10)
    parser.add_argument("--out", default="", help="folder for results.json and failures.json")
    parser.add_argument("--describe", action="store_true",
                        help="write corpus.tsv (producer, font kinds) beside corpus.json and stop")
    parser.add_argument("--cases", default="",
                        help="JSON list of {doc, page, block, op}: only those cases (pages are "
                             "1-based pages of the cut corpus document)")
    parser.add_argument("--check", nargs=3, metavar=("FILE", "PAGE", "OP"),
                        help="judge one operation on the first block of the page whose text "
                             "holds --holding=TEXT; prints the case as JSON, exit 1 when it fails")
    parser.add_argument("--holding", default="", help="with --check: text the block holds")
    args = parser.parse_args()
    started = time.time()
    if args.check:
        return check_one(args, args.check[0], args.check[1], args.holding, args.check[2])
    cache = os.path.join(deps_dir(), "editcorpus")
    corpus = load_corpus(args.corpus)
    if args.describe:
        for r in describe(corpus, cache, os.path.join(HERE, "corpus.tsv")):
            print("%-16s %-28s %s" % (r["name"], r["producer"] or r["creator"], r["fonts"]))
        return 0
    wanted = set(filter(None, args.docs.split(",")))
    cases_only = None
    if args.cases:
        with open(args.cases, encoding="utf-8") as f:
            cases_only = {(c["doc"], c["page"], c["block"], c["op"]) for c in json.load(f)}
        wanted |= {c[0] for c in cases_only}
    ops = [o for o in args.ops.split(",") if o in OPS]
    if not os.access(args.devtool, os.X_OK):
        print("no probe at %s (build qorl-devtool first)" % args.devtool, file=sys.stderr)
        return 2
    out_dir = args.out or tempfile.mkdtemp(prefix="qorl-editharness-")
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qorl-editharness-work-")
    try:
        by_name = {d["name"]: d for d in corpus}
        chosen = [d for d in corpus if not wanted or d["name"] in wanted]
        page_tasks = []
        for doc in chosen:
            path = cut_copy(doc, source_pdf(doc, by_name, cache), cache)
            for k in range(1, len(doc["pages"]) + 1):
                page_tasks.append((args.devtool, path, k, work))
        with multiprocessing.Pool(args.jobs) as pool:
            preps = pool.map(prepare_page, page_tasks)
            cases, sampled_note = [], []
            for prep in preps:
                name = os.path.basename(prep["path"])[:-4]
                if prep["blocks_error"]:
                    print("%s page %d: no blocks (%s)" % (name, prep["page"], prep["blocks_error"]))
                text_blocks = [b["index"] for b in prep["blocks"] if not b.get("image")]
                picked = sample(text_blocks, args.cap) if cases_only is None else text_blocks
                if len(picked) < len(text_blocks):
                    sampled_note.append("%s p%d: %d of %d blocks" % (
                        name, prep["page"], len(picked), len(text_blocks)))
                for index in picked:
                    for op in ops:
                        if cases_only is not None and (name, prep["page"], index, op) not in cases_only:
                            continue
                        cases.append((prep, op, index, args.devtool, work, args.dx, args.dy))
            results = [r for r in pool.imap_unordered(run_case, cases, chunksize=2) if r]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    order = {d["name"]: i for i, d in enumerate(corpus)}
    results.sort(key=lambda r: (order.get(r["doc"], 99), r["page"], r["block"], OPS.index(r["op"])))
    failures = [r for r in results if r["failed"]]
    with open(os.path.join(out_dir, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False, indent=1)
    with open(os.path.join(out_dir, "failures.json"), "w", encoding="utf-8") as f:
        json.dump(failures, f, ensure_ascii=False, indent=1)
    print(table(results, [d["name"] for d in corpus]))
    print()
    print(LEGEND)
    if sampled_note:
        print("sampled evenly (--cap %d): %s" % (args.cap, "; ".join(sampled_note)))
    print("%d pages, %d operations, %d failing; every case in %s/results.json, the failing ones "
          "in failures.json with the probe command that repeats each (pages are pages of the "
          "cut copies in %s)" % (len(preps), len(results), len(failures), out_dir,
                                  os.path.join(cache, "pages")))
    print("elapsed %.0f s with %d workers" % (time.time() - started, args.jobs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
