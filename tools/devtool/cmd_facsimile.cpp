// Facsimile commands: fxname (the file name a typed name becomes) and
// fxgroup (a group's first grid, a group file read from a library, and a
// group mapped onto a page), each printing the layout or the rectangles.

#include "tools/devtool/devtool.h"

#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelibrary.h"

#include <QFileInfo>
#include <QJsonArray>

using namespace devtool;

namespace {

// Handles two commands and prints their results as JSON. The fxgroup handler picks a helper by its
// first argument and passes it the whole list, so each helper finds its own operands from index 1
// on. Pages and picture grids end up in a FacsimileLayout, which layoutObject and rectArray turn
// into JSON. Each handler returns what ok or fail gives back, or a bare 1 where a number could not
// be parsed.
QJsonArray rectArray(const QList<QRectF> &rects)
{
    QJsonArray out;
    for (const QRectF &r : rects)
        out.append(QJsonArray { r.x(), r.y(), r.width(), r.height() });
    return out;
}

QJsonObject layoutObject(const FacsimileLayout &layout)
{
    QJsonArray items;
    for (const QString &item : layout.items)
        items.append(item);
    return QJsonObject { { "valid", layout.isValid() }, { "pageWidthMm", layout.pageWidthMm },
        { "pageHeightMm", layout.pageHeightMm }, { "items", items },
        { "placements", rectArray(layout.placements) } };
}

// Builds a layout from picture sizes alone, with no picture files: each WxH argument becomes a
// blank image of that size. With only the sheet size given, both lists stay empty and are still
// passed on.
int initialGrid(const QStringList &a)
{
    double w = 0, h = 0;
    // The count is tested first, so a[1] and a[2] are read only when they exist. The same test
    // then picks between the usage text and a bare 1.
    if (a.size() < 3 || !parseDouble(a[1], &w) || !parseDouble(a[2], &h))
        return a.size() < 3 ? fail("usage: fxgroup initial SHEET_W SHEET_H WxH...") : 1;
    QStringList names;
    QList<QImage> images;
    for (int i = 3; i < a.size(); ++i) {
        // "300x100" splits into two parts and is taken; "300" gives one part and "1x2x3" three, so
        // both are refused as not a size.
        const QStringList parts = a[i].split(QLatin1Char('x'));
        int pw = 0, ph = 0;
        if (parts.size() != 2 || !parseInt(parts[0], &pw) || !parseInt(parts[1], &ph))
            return parts.size() != 2 ? fail(QStringLiteral("not a size: %1").arg(a[i])) : 1;
        // Pictures start at argument 3, so the first is named 1.png. Name and image are added in
        // the same pass, which keeps both lists equal in length and order.
        names << QStringLiteral("%1.png").arg(i - 2);
        // A picture of that pixel size; 0 × 0 stands for one that cannot be read.
        images << (pw > 0 && ph > 0 ? QImage(pw, ph, QImage::Format_ARGB32) : QImage());
    }
    return ok(layoutObject(FacsimileLayout::initial(names, images, QSizeF(w, h))));
}

int loadGroup(const QStringList &a)
{
    if (a.size() != 3)
        return fail("usage: fxgroup load LIBRARY FILE");
    QString message;
    // A layout that is not valid still goes out through ok; the caller has to look at "valid" and
    // "message" to tell.
    const FacsimileLayout layout = FacsimileLayout::load(a[1], a[2], &message);
    QJsonObject out = layoutObject(layout);
    out.insert("message", message);
    return ok(out);
}

int mapGroup(const QStringList &a)
{
    double w = 0, h = 0;
    if (a.size() != 4)
        return fail("usage: fxgroup map FILE PAGE_W PAGE_H");
    if (!parseDouble(a[2], &w) || !parseDouble(a[3], &h))
        return 1;
    // The file's own folder stands for the library when it is not below one.
    QString message;
    const QFileInfo info(a[1]);
    QString library = info.absolutePath();
    // For /lib/groups/a the folder is /lib/groups, whose last part is "groups", so the library
    // becomes /lib. For /tmp/a it stays /tmp.
    if (QFileInfo(library).fileName() == QLatin1String("groups"))
        library = QFileInfo(library).absolutePath();
    const FacsimileLayout layout = FacsimileLayout::load(library, info.absoluteFilePath(), &message);
    return ok(QJsonObject {
        { "rects", rectArray(layout.mappedToPage(QSizeF(w, h))) }, { "message", message } });
}

Registrar name("fxname", "TEXT (the facsimile file name a typed name becomes)",
    [](const QStringList &a) {
        if (a.size() != 1)
            return fail("usage: fxname TEXT");
        return ok({ { "name", normalizeFacsimileName(a[0]) } });
    });

Registrar group("fxgroup",
    "initial SHEET_W SHEET_H WxH... | load LIBRARY FILE | map FILE PAGE_W PAGE_H "
    "(a group's grid, a group file, a group on a page; 0x0 is an unreadable picture)",
    [](const QStringList &a) {
        // value(0) gives an empty string when there are no arguments, so a bare fxgroup reaches
        // the usage text instead of reading past the list.
        const QString verb = a.value(0);
        if (verb == QLatin1String("initial"))
            return initialGrid(a);
        if (verb == QLatin1String("load"))
            return loadGroup(a);
        if (verb == QLatin1String("map"))
            return mapGroup(a);
        return fail("usage: fxgroup initial|load|map ...");
    });

} // namespace
