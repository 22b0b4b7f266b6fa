#pragma once
// The pending block edits of a page painted over its rendering, so a copy
// made without committing them shows what the user sees: white patches
// where changed blocks came from, then their text and pictures where they
// are now, turned by their rotation.

#include "text/textblock.h"

#include <QImage>

#include <vector>

// The block has left its original place: an edge moved by more than half
// a point or the block turned by more than 0.1 degree. Added blocks (no
// original rectangle) never count as moved.
bool scannedExportBlockMoved(const TextBlock &block);

// Paints `blocks` over `picture`, a rendering of a page `pageHeight` points
// high at `scale` pixels per point. Unchanged blocks in their places are
// left alone, so an unedited page comes back as it was.
void paintPendingBlocks(
    QImage &picture, const std::vector<TextBlock> &blocks, double pageHeight, double scale);
