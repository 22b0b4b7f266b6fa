#!/usr/bin/python3
"""Mean structural similarity of two PDFs' pages, drawn by pdftoppm at the
same resolution in grey: prints one number (the mean over the pages both
have, at most MAX_PAGES of them, evenly spread).

Usage: compress_ssim.py SOURCE.pdf COPY.pdf [DPI] [MAX_PAGES]
"""
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def render(pdf, page, dpi, folder, name):
    prefix = Path(folder) / name
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-singlefile", "-f", str(page),
                    "-l", str(page), pdf, str(prefix)], check=True)
    return np.asarray(Image.open(str(prefix) + ".pgm").convert("L"))


def main():
    source, copy = sys.argv[1], sys.argv[2]
    dpi = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    most = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    pages = min(page_count(source), page_count(copy))
    if pages < 1:
        print("nan")
        return
    chosen = sorted({1 + (i * (pages - 1)) // max(1, most - 1) for i in range(min(most, pages))})
    scores = []
    with tempfile.TemporaryDirectory() as folder:
        for page in chosen:
            a = render(source, page, dpi, folder, "a")
            b = render(copy, page, dpi, folder, "b")
            h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
            scores.append(structural_similarity(a[:h, :w], b[:h, :w], data_range=255))
    print(f"{sum(scores) / len(scores):.4f}")


if __name__ == "__main__":
    main()
