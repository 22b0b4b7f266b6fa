#pragma once
// Scanned-looking A4 pages at 300 dpi for the recognition benchmarks: Russian
// and English paragraphs drawn by ImageMagick with scanner blur and noise,
// made once into a work folder and reused by later runs.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace bench {

inline const char *kScanFontDir = "/usr/share/fonts/truetype/liberation2";

// Page text, not interface text. i18n-ignore-begin
inline const QStringList kScanParagraphs = {
    QStringLiteral("Настоящий договор заключён между поставщиком и покупателем о поставке "
                   "оборудования в течение тридцати рабочих дней с момента оплаты счёта."),
    QStringLiteral("The parties agree that all disputes arising from this contract shall be "
                   "settled by negotiation, and failing that, by the court of arbitration."),
    QStringLiteral("Стоимость работ составляет 1 250 000 рублей, включая налог на добавленную "
                   "стоимость, и может быть изменена только дополнительным соглашением."),
    QStringLiteral("Delivery is made to the warehouse of the buyer; the risk of accidental loss "
                   "passes to the buyer on signature of the acceptance certificate."),
    QStringLiteral("Приёмка товара по количеству и качеству производится в присутствии "
                   "представителей обеих сторон с составлением двустороннего акта."),
    QStringLiteral("Quarterly reports shall be submitted no later than the fifteenth day of the "
                   "month following the end of each quarter, signed by the director."),
};
// i18n-ignore-end

// The paragraphs of a page as lines of at most 80 characters, with an
// empty line between paragraphs.
inline QString scanPageText(int index)
{
    QStringList lines;
    for (int i = 0; i < 12; ++i) {
        QString line;
        const QString paragraph = kScanParagraphs.at((index * 5 + i * 7) % kScanParagraphs.size());
        for (const QString &word : paragraph.split(QLatin1Char(' '))) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 80) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << line << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

// An A4 page at 300 dpi with 11-point type (46 pixels), scanner blur and
// noise. The file keeps its resolution (no -strip): placed by img2pdf it
// makes an A4 page, not one of 1860 x 2631 points at 96 dpi.
inline bool drawScanPage(const QString &path, int index)
{
    const QString font = QString::fromLatin1(kScanFontDir)
        + (index % 2 ? QStringLiteral("/LiberationSans-Regular.ttf")
                     : QStringLiteral("/LiberationSerif-Regular.ttf"));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/convert"),
        { "-seed", QString::number(index), "-size", "2480x3508", "xc:white", "-font", font,
            "-pointsize", "46", "-fill", "black", "-interline-spacing", "12", "-annotate",
            "+200+260", scanPageText(index), "-blur", "0x0.6", "-attenuate", "0.25", "+noise",
            "Gaussian", "-colorspace", "Gray", "-depth", "8", "-alpha", "off", "-units",
            "PixelsPerInch", "-density", "300", path });
    if (p.waitForFinished(120000) && p.exitCode() == 0)
        return true;
    std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return false;
}

inline QStringList makeScanPages(const QString &dir, int count)
{
    QDir().mkpath(dir);
    QStringList pages;
    for (int i = 0; i < count; ++i) {
        const QString path
            = QDir(dir).filePath(QStringLiteral("a4-page-%1.png").arg(i, 2, 10, QLatin1Char('0')));
        if (!QFile::exists(path) && !drawScanPage(path, i)) {
            std::fprintf(stderr, "cannot draw %s\n", qPrintable(path));
            return {};
        }
        pages << path;
    }
    return pages;
}

} // namespace bench
