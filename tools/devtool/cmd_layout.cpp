// Layout commands: match (the installed font of a line picture), erase
// (scanned ink under word boxes) and prepare (native blocks of a PDF page
// laid out as paragraphs), so outside tools can judge the results.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "pdf/pdffonts.h"
#include "text/blocktext.h"
#include "text/fontmatcher.h"
#include "text/textbackground.h"
#include "text/textparagraph.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QSaveFile>

using namespace devtool;

namespace {

// Three independent commands, each checking its arguments, running one text or font routine and
// printing what it measured as JSON. The match command times a font search on a line picture,
// erase paints over word boxes read from a TSV report and saves the picture, and prepare lists
// every text block of a page before and after layout. Rectangles are written as x, y, width,
// height.
QJsonArray rectJson(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

// Compares the whole value, not single flags, so whatever is not exactly one of the three, plain
// left included, reads "left".
QString alignmentName(Qt::Alignment a)
{
    if (a == Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a == Qt::AlignRight)
        return QStringLiteral("right");
    if (a == Qt::AlignJustify)
        return QStringLiteral("justify");
    return QStringLiteral("left");
}

Registrar match("match", "IMAGE TEXT [DPI]", [](const QStringList &a) {
    if (a.size() < 2 || a.size() > 3)
        return fail(QStringLiteral("usage: match IMAGE TEXT [DPI]"));
    QImage image;
    double dpi = 0;
    // With DPI left out, value(2) passes an empty string and the resolution is whatever
    // readPicture sets.
    if (!readPicture(a[0], a.value(2), &image, &dpi))
        return 1;
    const float heightPt = float(image.height() / (dpi / 72.0));
    QElapsedTimer timer;
    timer.start();
    const FontMatcher::Result r = FontMatcher::match(image, a[1], heightPt);
    // Read right after the match, so the time leaves out loading the picture.
    const double ms = timer.nsecsElapsed() / 1e6;
    return ok({ { "family", r.family }, { "bold", r.bold }, { "italic", r.italic },
        { "size", double(r.pointSize) }, { "color", r.color.name() }, { "score", double(r.score) },
        { "heightPt", double(heightPt) }, { "ms", ms } });
});

// Word boxes (pixels) of a tesseract TSV report: rows of level 5 with text.
bool tsvWordBoxes(const QString &path, QList<QRectF> *boxes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    const QList<QByteArray> rows = f.readAll().split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> cols = rows[i].split('\t');
        // Skips the header row and the empty piece that split leaves after the last line break. It
        // also guarantees that the columns up to 11, the text, can be read below.
        if (cols.size() < 12 || cols[0] == "level")
            continue;
        bool good = true;
        int v[4];
        // Columns 6 to 9 are left, top, width and height. The loop stops at the first one that is
        // not a whole number, and the row is then refused before v is used.
        for (int k = 0; k < 4 && good; ++k)
            v[k] = cols[6 + k].trimmed().toInt(&good);
        if (!good) {
            *error = QStringLiteral("%1: row %2 is not a tesseract TSV row").arg(path).arg(i + 1);
            return false;
        }
        // Tested after the numbers, so rows of pages, blocks and lines must hold valid boxes too,
        // though only words are kept. A level 5 row with 100, 40, 60, 20 and some text gives a box
        // at (100, 40), 60 wide and 20 high.
        if (cols[0].trimmed() != "5" || cols[11].trimmed().isEmpty() || v[2] <= 0 || v[3] <= 0)
            continue;
        boxes->append(QRectF(v[0], v[1], v[2], v[3]));
    }
    return true;
}

Registrar erase("erase", "IMAGE BOXES.tsv OUT.png", [](const QStringList &a) {
    if (a.size() != 3)
        return fail(QStringLiteral("usage: erase IMAGE BOXES.tsv OUT.png"));
    const QImage image(a[0]);
    if (image.isNull())
        return fail(QStringLiteral("cannot read picture %1").arg(a[0]));
    QList<QRectF> boxes;
    QString error;
    if (!tsvWordBoxes(a[1], &boxes, &error))
        return fail(error);
    // The erasers paint on this copy while reading the untouched source, so one erased box cannot
    // change what the next one sees.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends the painter before the picture is converted and saved.
        QPainter painter(&out);
        // The page rectangle is the picture's own size in pixels, so the TSV boxes apply without
        // scaling.
        TextBackground::drawRasterTextErasers(
            painter, image, QRectF(QPointF(0, 0), QSizeF(image.size())), boxes);
    }
    // QSaveFile writes to a temporary file and replaces OUT only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(a[2]);
    if (!file.open(QIODevice::WriteOnly)
        || !out.convertToFormat(QImage::Format_RGB32).save(&file, "PNG") || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(a[2], file.errorString()));
    return ok({ { "areas", int(boxes.size()) }, { "out", a[2] } });
});

Registrar prepare("prepare", "FILE PAGE", [](const QStringList &a) {
    if (a.size() != 2)
        return fail(QStringLiteral("usage: prepare FILE PAGE"));
    PdfDocument doc;
    if (!doc.open(a[0]))
        return fail(doc.lastError());
    int page = 0;
    if (!parseInt(a[1], &page))
        return 1;
    // Pages count from 1 on the command line and from 0 in the document, hence page - 1 in the
    // calls below.
    if (page < 1 || page > doc.pageCount())
        return fail(QStringLiteral("no page %1").arg(page));
    const double pageWidth = doc.pageSize(page - 1).width();
    const auto mapFamily
        = [](const QString &name) { return pdfinternal::TrueTypeFont::systemFamily(name); };

    QJsonArray out;
    for (TextBlock block : editableParagraphs(doc.extractText(page - 1))) {
        if (block.isImage)
            continue;
        // Alignment and source lines are taken before prepare runs, so they describe the block as
        // extracted. The text, rectangle, offsets and soft breaks in the output are read after it.
        const Qt::Alignment align = TextParagraph::alignment(block, pageWidth);
        QJsonArray source;
        for (const TextBlock::Line &line : block.lines)
            source.append(rectJson(line.rect));
        TextParagraph::prepare(block, pageWidth, mapFamily);
        QJsonArray laidOut;
        for (const QRectF &r : TextParagraph::lineBoxes(block))
            laidOut.append(rectJson(r));
        out.append(QJsonObject { { "text", block.text }, { "rect", rectJson(block.rect) },
            { "alignment", alignmentName(align) }, { "paragraph", block.paragraph },
            { "softBreaks", block.softBreaks }, { "offsetX", block.offsetX },
            { "offsetY", block.offsetY }, { "sourceLines", source }, { "lines", laidOut } });
    }
    return ok({ { "pageWidth", pageWidth }, { "blocks", out } });
});

} // namespace
