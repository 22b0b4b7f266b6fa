/*
 * Turns the save chooser's result into an export action and the files it will write. The rows sit
 * in one static table, and the chooser's filter texts must keep the table's order because a
 * filter's index is used directly as a row number. A row picked this way supplies the suffix to
 * append, and its action tells whether pages go to numbered pictures.
 */
#include "export/exportformats.h"

#include <QDir>
#include <QFileInfo>

const QVector<ExportFormat> &exportFormats()
{
    static const QVector<ExportFormat> rows {
        { QStringLiteral("PDF документ (*.pdf)"), "pdf", "pdf", false },
        { QStringLiteral("Сжатый PDF (*.pdf)"), "pdf", "compressed-pdf", false },
        { QStringLiteral("Сканированный PDF (*.pdf)"), "pdf", "scanned-pdf", false },
        { QStringLiteral("HTML страница (*.html)"), "html", "html", false },
        { QStringLiteral("XHTML страница (*.xhtml)"), "xhtml", "xhtml", false },
        { QStringLiteral("Текст TXT (*.txt)"), "txt", "txt", false },
        { QStringLiteral("Изображение PNG (*.png)"), "png", "png", true },
        { QStringLiteral("Изображение JPEG (*.jpg)"), "jpg", "jpg", true },
        { QStringLiteral("Изображение BMP (*.bmp)"), "bmp", "bmp", true },
    };
    return rows;
}

QString exportFilterString(const QStringList &filters)
{
    return filters.join(QStringLiteral(";;"));
}

// The filter wins over the typed suffix, since three rows share "pdf" and a suffix alone finds
// just the first of them.
int exportFormatRow(const QString &path, const QString &selectedFilter, const QStringList &filters)
{
    const int byFilter = filters.indexOf(selectedFilter);
    if (!selectedFilter.isEmpty() && byFilter >= 0)
        return byFilter;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QVector<ExportFormat> &rows = exportFormats();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].suffix == suffix)
            return i;
    }
    return 0;
}

// Case is ignored, so "Report.PDF" stays as it is, while "notes.v2" saved as PDF becomes
// "notes.v2.pdf".
QString pathWithExportSuffix(const QString &path, const ExportFormat &format)
{
    if (QFileInfo(path).suffix().toLower() == format.suffix)
        return path;
    return path + QLatin1Char('.') + format.suffix;
}

bool writesNumberedPictures(const QString &action)
{
    static const QStringList numbered { "png", "jpg", "jpeg", "bmp" };
    return numbered.contains(action);
}

QStringList numberedPictureFiles(const QString &path, int pageCount)
{
    if (pageCount <= 1)
        return { path };
    const QFileInfo target(path);
    QStringList files;
    for (int n = 1; n <= pageCount; ++n) {
        // The three-argument arg() fills all places in one pass, so a "%2" inside the file name
        // stays plain text. Page 7 of "scan.png" gives "scan_007.png"; page 1000 simply gets four
        // digits.
        files << target.dir().filePath(QStringLiteral("%1_%2.%3")
                                           .arg(target.completeBaseName(),
                                               QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')),
                                               target.suffix()));
    }
    return files;
}
