#!/usr/bin/python3
"""Inputs of the import benchmark, made once into FOLDER (an existing set of
the same shape is kept): photos/NNN.jpg, camera-sized JPEGs of smooth colour
with fine grain; comic/NNN.jpg, line-art pages of flat fills and text; and
comic-PAGES.cbz holding the first PAGES of them as they are (stored). Every
picture records 300 dpi, so both contenders make pages of the same size.

Usage: import_inputs.py FOLDER [PHOTOS [COMIC_PAGES [PHOTO_WIDTH PHOTO_HEIGHT]]]
"""
import sys
import zipfile
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw


_grain = {}


def photo(path, width, height, seed):
    rng = np.random.default_rng(seed)
    small = Image.fromarray(rng.integers(0, 256, (12, 16, 3), dtype=np.uint8), "RGB")
    base = np.asarray(small.resize((width, height), Image.BICUBIC), dtype=np.int16)
    # One grain for all photos, shifted per photo: drawing it anew each time
    # costs more than everything else together.
    if (width, height) not in _grain:
        _grain[(width, height)] = np.random.default_rng(0).integers(
            -4, 5, (height, width, 1), dtype=np.int16)
    grain = np.roll(_grain[(width, height)], seed * 997, axis=1)
    pixels = np.clip(base + grain, 0, 255).astype(np.uint8)
    picture = Image.fromarray(pixels, "RGB")
    draw = ImageDraw.Draw(picture)
    for _ in range(12):
        x, y = int(rng.integers(0, width)), int(rng.integers(0, height))
        r = int(rng.integers(width // 40, width // 8))
        colour = tuple(int(c) for c in rng.integers(0, 256, 3))
        draw.ellipse((x - r, y - r, x + r, y + r), outline=colour, width=max(2, width // 400))
    picture.save(path, "JPEG", quality=90, dpi=(300, 300))


def comic_page(path, seed, width=1400, height=2100):
    rng = np.random.default_rng(seed)
    picture = Image.new("RGB", (width, height), "white")
    draw = ImageDraw.Draw(picture)
    rows = 3
    for row in range(rows):
        top = 40 + row * (height - 80) // rows
        bottom = 40 + (row + 1) * (height - 80) // rows - 30
        draw.rectangle((40, top, width - 40, bottom), outline="black", width=6)
        for _ in range(8):
            x, y = int(rng.integers(60, width - 200)), int(rng.integers(top + 20, bottom - 120))
            fill = tuple(int(c) for c in rng.integers(80, 256, 3))
            draw.ellipse((x, y, x + int(rng.integers(40, 180)), y + int(rng.integers(40, 120))),
                         fill=fill, outline="black", width=3)
        for line in range(3):
            draw.text((70, top + 20 + line * 16), f"Page {seed} panel {row + 1} line {line + 1}",
                      fill="black")
    picture.save(path, "JPEG", quality=85, dpi=(300, 300))


def main():
    folder = Path(sys.argv[1])
    photos = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    width = int(sys.argv[4]) if len(sys.argv) > 4 else 4000
    height = int(sys.argv[5]) if len(sys.argv) > 5 else 3000
    (folder / "photos").mkdir(parents=True, exist_ok=True)
    (folder / "comic").mkdir(parents=True, exist_ok=True)
    for i in range(photos):
        path = folder / "photos" / f"{i:03}.jpg"
        if not path.exists():
            photo(path, width, height, i)
    made = False
    for i in range(pages):
        path = folder / "comic" / f"{i:03}.jpg"
        if not path.exists():
            comic_page(path, 1000 + i)
            made = True
    archive = folder / f"comic-{pages}.cbz"
    if made or not archive.exists():
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for i in range(pages):
                z.write(folder / "comic" / f"{i:03}.jpg", f"{i:03}.jpg")


if __name__ == "__main__":
    main()
