// Scan-font commands: scanfont (letters to a face) and capture (a page
// picture with word boxes to faces), so faces can be judged by outside tools.

#include "tools/devtool/devtool.h"

#include "text/scanfont.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRawFont>
#include <QSaveFile>
#include <map>
#include <set>
#include <tuple>

using namespace devtool;

namespace {

// Font faces are made from pictures in two ways: scanfont builds one face from a folder of single
// letters, and capture cuts faces out of a page picture with the help of a word table. Both write
// the face through writeFile, install it and report the result as JSON. The helpers that take an
// error string fill it and return false, and the command passes it to fail. In capture the data
// runs from table rows to words grouped by block and line, then to TextBlock lines in PDF points,
// and from there to ScanFont::capture.
bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file that takes the real name only on commit, so a failure
    // at any of these steps leaves an existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// A letter file is named by its character ("a.png") or its code ("u0416.png").
bool letterCode(const QString &stem, unsigned short *code)
{
    // The stem is one UTF-16 unit, so "7.png" gives 0x37. A character outside the basic plane
    // takes two units and is not accepted here.
    if (stem.size() == 1) {
        *code = stem.at(0).unicode();
        return true;
    }
    // Exactly five characters means four digits after the u, which keeps the code within 16 bits:
    // "u0416" gives 0x0416, while "u416" is refused.
    if (stem.size() == 5
        && (stem.startsWith(QLatin1Char('u')) || stem.startsWith(QLatin1Char('U')))) {
        bool good = false;
        const uint v = stem.mid(1).toUInt(&good, 16);
        *code = (unsigned short)v;
        // The code has been written even when the digits were bad, so callers must look at the
        // result before they use it.
        return good;
    }
    return false;
}

bool styleFlags(const QStringList &words, bool *bold, bool *italic, QString *error)
{
    *bold = *italic = false;
    // Order and repeats do not matter, and an empty list leaves both flags false. The first
    // unknown word ends the check.
    for (const QString &w : words) {
        if (w == QLatin1String("bold"))
            *bold = true;
        else if (w == QLatin1String("italic"))
            *italic = true;
        else {
            *error = QStringLiteral("unknown style word: %1").arg(w);
            return false;
        }
    }
    return true;
}

QFont styledFont(const QString &family, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(64);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    return f;
}

Registrar scanfont(
    "scanfont", "LETTERS_DIR BASE_FAMILY OUT.ttf [bold] [italic]", [](const QStringList &a) {
        if (a.size() < 3 || a.size() > 5)
            return fail(
                QStringLiteral("usage: scanfont LETTERS_DIR BASE_FAMILY OUT.ttf [bold] [italic]"));
        bool bold = false, italic = false;
        QString error;
        if (!styleFlags(a.mid(3), &bold, &italic, &error))
            return fail(error);
        const QDir dir(a[0]);
        if (!dir.exists())
            return fail(QStringLiteral("no such folder: %1").arg(a[0]));
        // Keyed by character code, so two files for one letter, such as "A.png" and "u0041.png",
        // leave one picture: the later in name order replaces the earlier.
        QMap<unsigned short, QImage> letters;
        QJsonArray skipped;
        const QStringList files
            = dir.entryList({ QStringLiteral("*.png"), QStringLiteral("*.pgm"),
                                QStringLiteral("*.bmp"), QStringLiteral("*.jpg") },
                QDir::Files, QDir::Name);
        for (const QString &name : files) {
            unsigned short code = 0;
            const QImage image(dir.filePath(name));
            // Both a name that gives no code and a picture that cannot be read put the file on the
            // skipped list; neither stops the command.
            if (!letterCode(QFileInfo(name).completeBaseName(), &code) || image.isNull()) {
                skipped.append(name);
                continue;
            }
            letters.insert(code, image);
        }
        // Qt may put another font in place of a family that is not installed. The answer therefore
        // reports the family name of the raw font and not the one asked for.
        const QRawFont base = QRawFont::fromFont(styledFont(a[1], bold, italic));
        if (!base.isValid())
            return fail(QStringLiteral("no usable font for %1").arg(a[1]));
        QString family;
        // The family is filled in by build and is needed below for the face to install.
        const QByteArray data = ScanFont::build(base, letters, bold, italic, family);
        if (data.isEmpty())
            return fail(
                QStringLiteral("no face could be built from %1 letters").arg(letters.size()));
        // The file is written before the face is installed, and a failed installation shows only
        // as "installed": false, with the file kept.
        if (!writeFile(a[2], data, &error))
            return fail(error);
        TextBlock::ScanFace face { data, family, base.familyName(), bold, italic };
        return ok({ { "family", family }, { "base", base.familyName() },
            { "bytes", int(data.size()) }, { "letters", int(letters.size()) },
            { "skipped", skipped }, { "installed", ScanFont::install(face) } });
    });

// One recognised word. The box is in pixels of the page picture with the origin at the top left,
// unlike the rectangles of TextBlock.
struct TsvWord {
    QString text;
    QRect box;
    float confidence = 0;
};

// Words of a `tesseract … tsv` file grouped by block and then by line.
bool readTsv(const QString &path,
    std::map<int, std::map<std::tuple<int, int>, std::vector<TsvWord>>> &out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QList<QByteArray> rows = f.readAll().split('\n');
    // Splitting empty data still gives one empty row, so an empty file is refused by the header
    // test.
    if (rows.isEmpty() || !rows.first().startsWith("level\t")) {
        *error = QStringLiteral("%1 is not a tesseract tsv file").arg(path);
        return false;
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> c = rows[i].split('\t');
        // Level 5 rows are the words; the other levels describe pages, blocks, paragraphs and
        // lines. The column count also drops the empty row after the last newline.
        if (c.size() < 12 || c[0] != "5")
            continue;
        TsvWord w;
        // Trimming also takes off the carriage return of files with Windows line ends, as the text
        // is the last column.
        w.text = QString::fromUtf8(c[11]).trimmed();
        w.box = QRect(c[6].toInt(), c[7].toInt(), c[8].toInt(), c[9].toInt());
        w.confidence = c[10].toFloat();
        if (w.text.isEmpty() || w.box.isEmpty())
            continue;
        // The keys are the block number, then paragraph and line, because line numbers start again
        // in each paragraph. The maps sort by these numbers, while words of one line keep the
        // order of the file.
        out[c[2].toInt()][{ c[3].toInt(), c[4].toInt() }].push_back(w);
    }
    return true;
}

Registrar capture(
    "capture", "PAGE.png WORDS.tsv OUT_DIR [FAMILY] [bold] [italic]", [](const QStringList &a) {
        if (a.size() < 3 || a.size() > 6)
            return fail(QStringLiteral(
                "usage: capture PAGE.png WORDS.tsv OUT_DIR [FAMILY] [bold] [italic]"));
        const QString familyName = a.size() > 3 ? a[3] : QStringLiteral("Liberation Serif");
        bool bold = false, italic = false;
        QString error;
        // Style words count only from the fifth argument on, so the family must be given before
        // them: "bold" in the fourth place is taken as a family name.
        if (!styleFlags(a.mid(4), &bold, &italic, &error))
            return fail(error);
        const QImage page(a[0]);
        if (page.isNull())
            return fail(QStringLiteral("cannot read picture %1").arg(a[0]));
        std::map<int, std::map<std::tuple<int, int>, std::vector<TsvWord>>> blocks;
        if (!readTsv(a[1], blocks, &error))
            return fail(error);
        if (!QDir().mkpath(a[2]))
            return fail(QStringLiteral("cannot make folder %1").arg(a[2]));

        // PNG stores dots per metre: 11811 times 0.0254 is about 300 dpi. 300 is also taken when
        // the picture gives no positive value.
        const double dpi = page.dotsPerMeterX() > 0 ? page.dotsPerMeterX() * 0.0254 : 300.0;
        const double scale = dpi / 72.0;
        const double pageHeight = page.height() / scale;
        // Pixels count down from the top and points up from the bottom, so the lower edge of the
        // box becomes y. At 300 dpi and 3300 pixels of height, the page is 792 points high; a box
        // at y 300 with height 50 gets y = 792 - 350 / 4.1667 = 708 and height 12.
        auto toPoints = [&](const QRect &r) {
            return QRectF(r.x() / scale, pageHeight - (r.y() + r.height()) / scale,
                r.width() / scale, r.height() / scale);
        };

        QJsonArray faces;
        // Kept across all blocks, so a family that turns up in several of them is written and
        // listed once.
        std::set<QString> written;
        int lines = 0, linesWithFace = 0;
        for (const auto &[blockNum, blockLines] : blocks) {
            TextBlock block;
            block.fitToBox = true;
            for (const auto &[key, words] : blockLines) {
                TextBlock::Line line;
                line.fontFamily = familyName;
                line.bold = bold;
                line.italic = italic;
                line.invisible = true;
                QStringList texts;
                QRect box;
                for (const TsvWord &w : words) {
                    line.words.push_back({ w.text, toPoints(w.box), w.confidence });
                    texts << w.text;
                    // The box starts as a null rectangle, and uniting that with the first word
                    // gives the word's own box, so the origin is not drawn in.
                    box = box.united(w.box);
                }
                line.text = texts.join(QLatin1Char(' '));
                line.rect = toPoints(box);
                block.lines.push_back(line);
            }
            // All lines must be in the block before this call: the loops below read the scan
            // family of each line and the block's faces as it leaves them.
            ScanFont::capture(block, page, scale, pageHeight);
            for (const TextBlock::Line &l : block.lines) {
                ++lines;
                linesWithFace += l.scanFamily.isEmpty() ? 0 : 1;
            }
            for (const TextBlock::ScanFace &face : block.scanFaces) {
                if (!written.insert(face.family).second)
                    continue;
                // The prefix is cut by its length alone: "QORL Scan X" is written as "X.ttf". The
                // name has to change together with the prefix the families are given.
                const QString file = QDir(a[2]).filePath(
                    face.family.mid(QStringLiteral("QORL Scan ").size()) + QStringLiteral(".ttf"));
                if (!writeFile(file, face.data, &error))
                    return fail(error);
                faces.append(QJsonObject { { "family", face.family }, { "base", face.base },
                    { "bold", face.bold }, { "italic", face.italic }, { "file", file },
                    { "bytes", int(face.data.size()) }, { "installed", ScanFont::install(face) } });
            }
        }
        return ok({ { "scale", scale }, { "blocks", int(blocks.size()) }, { "lines", lines },
            { "linesWithFace", linesWithFace }, { "faces", faces } });
    });

} // namespace
