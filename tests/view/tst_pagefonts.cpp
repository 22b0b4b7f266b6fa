// A page's own font program draws its text in the editor and preview when
// it has every character; a replaced word is written back in the page's font
// without moving or widening the words around it.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"
#include "text/facechoice.h"
#include "view/editing/linefonts.h"
#include "view/editing/nativetextlayer.h"
#include "view/editing/pagefonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonArray>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

struct Found {
    TextBlock block;
    int line = -1;
};

Found lineWith(PdfDocument &doc, const QString &word)
{
    for (const TextBlock &b : nativeTextBlocksForPage(doc, 0))
        for (int i = 0; i < int(b.lines.size()); ++i)
            if (b.lines[size_t(i)].text.contains(word))
                return { b, i };
    return {};
}

// Words of a page as pdftotext -bbox gives them, in reading order.
struct BoxWord {
    QString text;
    QRectF rect;
};

QList<BoxWord> boxWords(const QString &pdf)
{
    const QString html = QString::fromUtf8(run("pdftotext", { "-bbox", pdf, "-" }).out);
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<BoxWord> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        out.append({ m.captured(5), QRectF(x0, y0, m.captured(3).toDouble() - x0,
                                         m.captured(4).toDouble() - y0) });
    }
    return out;
}

QStringList fontNames(const QString &path)
{
    QStringList names;
    const QStringList rows = QString::fromUtf8(run("pdffonts", { path }).out).split('\n');
    for (int i = 2; i < rows.size(); ++i)
        if (!rows[i].trimmed().isEmpty())
            names.append(rows[i].section(QRegularExpression("\\s+"), 0, 0));
    names.sort();
    return names;
}

} // namespace

class TestPageFonts : public QObject {
    Q_OBJECT

private slots:
    void drawnWithPageProgram_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("pdfName"); // empty: a matched face draws the line
        QTest::addRow("Type 1 subset from TeX") << "fontkind-tex.pdf" << "overview" << "CMR10";
        QTest::addRow("CID TrueType") << "fontkind-cid.pdf" << "travellers" << "LiberationSerif";
        // The word processor's subset maps its own codes, not characters.
        QTest::addRow("TrueType of symbol codes") << "fontkind-office.pdf" << "travellers" << "";
        QTest::addRow("standard font, not embedded") << "fontkind-standard.pdf" << "travellers" << "";
    }

    void drawnWithPageProgram()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        QFETCH(QString, pdfName);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        const Found found = lineWith(doc, word);
        QVERIFY(found.line >= 0);
        const TextBlock::Line &line = found.block.lines[size_t(found.line)];
        const QFont font = lineRenderFont(line, found.block, 2.0, line.text, true);
        if (pdfName.isEmpty()) {
            QVERIFY2(line.programFamily.isEmpty(), qPrintable(line.programFamily));
            QVERIFY(PageFonts::pdfNameOf(QFontInfo(font).family()).isEmpty());
            return;
        }
        QVERIFY(!line.programFamily.isEmpty());
        QCOMPARE(QFontInfo(font).family(), line.programFamily);
        // The font box names the page font.
        QCOMPARE(PageFonts::pdfNameOf(QFontInfo(font).family()), pdfName);
        // Drawn at the line's size, the program spans the line as the page does.
        QFont atSize = font;
        atSize.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        atSize.setPixelSize(qRound(line.fontSize * 100));
        const double advance = QFontMetricsF(atSize).horizontalAdvance(line.text.trimmed()) / 100;
        QVERIFY2(std::abs(advance - line.rect.width()) <= 0.03 * line.rect.width(),
            qPrintable(QStringLiteral("%1 vs %2").arg(advance).arg(line.rect.width())));
        // A letter the subset lacks falls back to the matched face of the
        // line's class.
        const QRawFont program = QRawFont::fromFont(font);
        QVERIFY(!program.supportsCharacter(QChar(0x0416)));
        QVERIFY(font.families().size() >= 2);
        QCOMPARE(FaceChoice::installedKind(font.families().at(1)), FaceChoice::Kind::Serif);

        // Closing the document lets go of its programs; opening it again
        // finds them under the same families instead of adding them twice.
        const QString family = line.programFamily;
        QVERIFY(PageFonts::families(&doc).contains(family));
        const int installed = QFontDatabase::families().size();
        doc.close();
        QVERIFY(PageFonts::families(&doc).isEmpty());
        QVERIFY(doc.open(fixture(file)));
        nativeTextBlocksForPage(doc, 0);
        QVERIFY(PageFonts::families(&doc).contains(family));
        QCOMPARE(QFontDatabase::families().size(), installed);
    }

    // One word of a block replaced by letters of the same block, through the
    // probe's block commit: the words after it in other lines keep their
    // width, the lines before keep their place, and the page's font writes it.
    void replacedWordKeepsPage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addRow("Type 1 subset from TeX") << "fontkind-tex.pdf" << "elaborate" << "relate";
        QTest::addRow("TrueType from a word processor") << "fontkind-office.pdf" << "tired" << "dire";
        QTest::addRow("CID TrueType") << "fontkind-cid.pdf" << "tired" << "dire";
        QTest::addRow("standard font, not embedded") << "fontkind-standard.pdf" << "tired" << "dire";
    }

    void replacedWordKeepsPage()
    {
        QFETCH(QString, file);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QString source = fixture(file);
        const QJsonArray blocks = devtool({ "nativeblocks", source, "1" }).value("blocks").toArray();
        int index = -1;
        QString text;
        for (int i = 0; i < blocks.size() && index < 0; ++i) {
            text = blocks[i].toObject().value("text").toString();
            if (text.contains(QRegularExpression("\\b" + from + "\\b")))
                index = i;
        }
        QVERIFY(index >= 0);
        text.replace(QRegularExpression("\\b" + from + "\\b"), to);
        QTemporaryDir dir;
        const QString saved = dir.filePath("replaced.pdf");
        int code = -1;
        devtool({ "blockcommit", source, "1", saved, "--replace", QString::number(index), text }, &code);
        QCOMPARE(code, 0);
        QCOMPARE(fontNames(saved), fontNames(source));

        const QList<BoxWord> before = boxWords(source);
        const QList<BoxWord> after = boxWords(saved);
        int changedAt = -1;
        for (int i = 0; i < before.size() && changedAt < 0; ++i)
            if (before[i].text == from)
                changedAt = i;
        QVERIFY(changedAt >= 0);
        const double changedTop = before[changedAt].rect.top();
        // Every other word is found again with its width, and above the
        // changed line in its place.
        int kept = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (i == changedAt)
                continue;
            const BoxWord &w = before[i];
            const BoxWord *match = nullptr;
            for (const BoxWord &a : after)
                if (a.text == w.text && std::abs(a.rect.top() - w.rect.top()) < 3
                    && (!match || std::abs(a.rect.left() - w.rect.left())
                            < std::abs(match->rect.left() - w.rect.left())))
                    match = &a;
            QVERIFY2(match, qPrintable(w.text));
            QVERIFY2(std::abs(match->rect.width() - w.rect.width()) <= 0.02 * w.rect.width() + 0.05,
                qPrintable(w.text));
            if (w.rect.bottom() < changedTop - 1) {
                QVERIFY2(std::abs(match->rect.top() - w.rect.top()) <= 0.5, qPrintable(w.text));
                QVERIFY2(std::abs(match->rect.left() - w.rect.left()) <= 0.5, qPrintable(w.text));
            }
            ++kept;
        }
        QVERIFY(kept > 10);
        QVERIFY(pdftotext(saved).contains(to));
    }
};

QTEST_MAIN(TestPageFonts)
#include "tst_pagefonts.moc"
