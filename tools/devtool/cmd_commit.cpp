// Committing commands: overlay (text blocks written into a page) and cells
// (table cells replaced). Pages are counted from 1; rectangles are
// [x, y, w, h] in PDF points, origin bottom-left.
//
// overlay BLOCKS.json: an array of blocks in the stored-block form ("x", "y",
// "w", "h", "html", "text", "font", "size", "paragraph", "softBreaks",
// "offsetX", "offsetY"), with optional "original" [x, y, w, h] (default: the
// block's own rectangle), "edited", "richEdited", "fitToBox", "rotation",
// "bold", "italic", "color", "image" (a picture file: a picture block) and
// "lines" (each "text", "rect", "family", "size", "bold", "italic",
// "invisible", "words" of "text" and "rect"; a line without "spans": true
// counts as scanned text). --invisible turns every line invisible.
//
// cells CELLS.json: an array of {"rect", "background" (a picture file) or
// "color", "font", "size", "words": [{"text", "rect"}]}.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace devtool;

namespace {

bool readJsonArray(const QString &path, QJsonArray *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parse {};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !json.isArray()) {
        *error = QStringLiteral("%1: not a JSON array").arg(path);
        return false;
    }
    *out = json.array();
    return true;
}

QRectF rectFrom(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 4)
        return {};
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

// A relative picture path is taken from the JSON file's folder.
QImage pictureFrom(const QJsonValue &v, const QString &jsonPath)
{
    const QString name = v.toString();
    if (name.isEmpty())
        return {};
    return QImage(QFileInfo(name).isAbsolute() ? name : QFileInfo(jsonPath).dir().filePath(name));
}

TextBlock blockFrom(const QJsonObject &o, const QString &jsonPath, bool invisible)
{
    TextBlock b;
    b.rect = QRectF(o.value("x").toDouble(), o.value("y").toDouble(), o.value("w").toDouble(),
        o.value("h").toDouble());
    b.originalRect = o.contains("original") ? rectFrom(o.value("original")) : b.rect;
    b.html = o.value("html").toString();
    b.text = o.value("text").toString();
    b.fontFamily = o.value("font").toString();
    b.fontSize = float(o.value("size").toDouble(10));
    b.paragraph = o.value("paragraph").toBool();
    b.softBreaks = o.value("softBreaks").toBool();
    b.offsetX = o.value("offsetX").toDouble();
    b.offsetY = o.value("offsetY").toDouble();
    b.edited = o.value("edited").toBool();
    b.richEdited = o.value("richEdited").toBool();
    b.fitToBox = o.value("fitToBox").toBool();
    b.rotation = o.value("rotation").toDouble();
    b.bold = o.value("bold").toBool();
    b.italic = o.value("italic").toBool();
    if (o.contains("color"))
        b.color = QColor(o.value("color").toString());
    if (o.contains("image")) {
        b.isImage = true;
        b.image = pictureFrom(o.value("image"), jsonPath);
    }
    for (const QJsonValue &lv : o.value("lines").toArray()) {
        const QJsonObject l = lv.toObject();
        TextBlock::Line line;
        line.text = l.value("text").toString();
        line.rect = rectFrom(l.value("rect"));
        line.fontFamily = l.value("family").toString(b.fontFamily);
        line.fontSize = float(l.value("size").toDouble(b.fontSize));
        line.bold = l.value("bold").toBool();
        line.italic = l.value("italic").toBool();
        line.invisible = invisible || l.value("invisible").toBool();
        if (l.value("spans").toBool() && !line.invisible) {
            TextBlock::Line::Span span;
            span.text = line.text;
            line.spans.push_back(span);
        }
        for (const QJsonValue &wv : l.value("words").toArray()) {
            const QJsonObject w = wv.toObject();
            line.words.push_back({ w.value("text").toString(), rectFrom(w.value("rect")), 100 });
        }
        b.lines.push_back(std::move(line));
    }
    return b;
}

int openPage(PdfDocument &doc, const QString &file, const QString &pageText, int *page)
{
    if (!doc.open(file))
        return fail(doc.lastError());
    int number = 0;
    if (!parseInt(pageText, &number))
        return 1;
    if (number < 1 || number > doc.pageCount())
        return fail(QStringLiteral("no page %1").arg(number));
    *page = number - 1;
    return 0;
}

Registrar overlay(
    "overlay", "FILE PAGE BLOCKS.json OUT [--invisible]", [](const QStringList &args) {
        QStringList a = args;
        const bool invisible = a.removeAll(QStringLiteral("--invisible")) > 0;
        if (a.size() != 4)
            return fail(QStringLiteral("usage: overlay FILE PAGE BLOCKS.json OUT [--invisible]"));
        PdfDocument doc;
        int page = 0;
        if (const int code = openPage(doc, a[0], a[1], &page))
            return code;
        QJsonArray array;
        QString error;
        if (!readJsonArray(a[2], &array, &error))
            return fail(error);
        std::vector<TextBlock> blocks;
        for (const QJsonValue &v : array) {
            blocks.push_back(blockFrom(v.toObject(), a[2], invisible));
            blocks.back().page = page;
        }
        if (!doc.overlayOcrText(page, blocks, false))
            return fail(
                doc.lastError().isEmpty() ? QStringLiteral("overlay failed") : doc.lastError());
        if (!doc.save(a[3]))
            return fail(doc.lastError());
        return ok({ { "blocks", int(blocks.size()) }, { "modified", doc.isModified() } });
    });

Registrar cells("cells", "FILE PAGE CELLS.json OUT", [](const QStringList &a) {
    if (a.size() != 4)
        return fail(QStringLiteral("usage: cells FILE PAGE CELLS.json OUT"));
    PdfDocument doc;
    int page = 0;
    if (const int code = openPage(doc, a[0], a[1], &page))
        return code;
    QJsonArray array;
    QString error;
    if (!readJsonArray(a[2], &array, &error))
        return fail(error);
    std::vector<PdfDocument::CellReplacement> list;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        PdfDocument::CellReplacement cell;
        cell.rect = rectFrom(o.value("rect"));
        if (o.contains("background")) {
            cell.background = pictureFrom(o.value("background"), a[2]);
        } else {
            // A plain cell picture, four pixels per point.
            const QSize size(
                std::max(1, int(cell.rect.width() * 4)), std::max(1, int(cell.rect.height() * 4)));
            if (cell.rect.width() > 0 && cell.rect.height() > 0 && size.width() < 20000
                && size.height() < 20000) {
                cell.background = QImage(size, QImage::Format_RGB32);
                cell.background.fill(QColor(o.value("color").toString(QStringLiteral("white"))));
            }
        }
        TextBlock block;
        TextBlock::Line line;
        line.fontFamily = o.value("font").toString(QStringLiteral("Arial"));
        line.fontSize = float(o.value("size").toDouble(10));
        for (const QJsonValue &wv : o.value("words").toArray()) {
            const QJsonObject w = wv.toObject();
            line.words.push_back({ w.value("text").toString(), rectFrom(w.value("rect")), 100 });
        }
        block.lines.push_back(std::move(line));
        cell.blocks.push_back(std::move(block));
        list.push_back(std::move(cell));
    }
    if (!doc.replaceTableCells(page, list))
        return fail(doc.lastError());
    if (!doc.save(a[3]))
        return fail(doc.lastError());
    return ok({ { "cells", int(list.size()) } });
});

} // namespace
