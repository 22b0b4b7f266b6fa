#pragma once
// An interface icon read from its SVG file only when it is first drawn.
// The toolkit's own SVG icons parse their file as they are made, to check
// it, and again when they are drawn; the window makes about a hundred of
// them, most on ribbon pages not shown at the start.

#include <QIcon>
#include <QString>

// The icon of the SVG file at `path` (a file or a resource path). A path
// that names no file gives a null icon, as QIcon(path) does.
QIcon deferredSvgIcon(const QString &path);

class QWidget;

// Draws, on the pool, the icons of the buttons of `root` that will show
// when it does (at their icon sizes, at the screen's scale), so the
// window's first paint finds them drawn. Call before showing `root`; each
// picture equals what the icon would draw itself.
void prepareDeferredSvgIcons(QWidget *root);
