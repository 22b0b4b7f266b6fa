// The vocabulary of importable files: which suffixes are office documents,
// text or pictures, the file choosers' filter and the quick test whether a
// file needs an outside converter.

#include "import/pageimport.h"

#include "app/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace PageImport {

namespace {

QString patterns(const QStringList &suffixes)
{
    QStringList out;
    out.reserve(suffixes.size());
    for (const QString &suffix : suffixes)
        out << QStringLiteral("*.") + suffix;
    return out.join(QLatin1Char(' '));
}

QStringList sortedUnique(QStringList list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

QStringList officeExtensions()
{
    return { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
        QStringLiteral("rtf"), QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"),
        QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("ppt"), QStringLiteral("pptx"),
        QStringLiteral("odp"), QStringLiteral("odg") };
}

QStringList textExtensions()
{
    return { QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"),
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("xhtml") };
}

QStringList imageExtensions()
{
    QStringList names;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats)
        names << QString::fromLatin1(format).toLower();
    return sortedUnique(names);
}

QString fileFilter()
{
    const QStringList office = officeExtensions();
    const QStringList images = imageExtensions();
    const QStringList text = textExtensions();
    const QStringList all = sortedUnique(
        office + images + text + QStringList { QStringLiteral("pdf"), QStringLiteral("cbz") });
    // The chooser's filter stays in Russian in every language. i18n-ignore-begin
    return QStringLiteral("Все поддерживаемые (%1);;PDF (*.pdf);;Изображения (%2);;"
                          "Офисные документы — нужен установленный конвертер (%3);;"
                          "Текст — нужен LibreOffice (%4);;CBZ (*.cbz);;Все файлы (*)")
        .arg(patterns(all), patterns(images), patterns(office), patterns(text));
    // i18n-ignore-end
}

bool requiresOffice(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!officeExtensions().contains(suffix) && !textExtensions().contains(suffix))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    // A PDF saved under an office name passes through without a converter.
    return !file.read(1024).contains("%PDF-");
}

QString missingOfficeMessage()
{
    return uiTranslate(QStringLiteral(
        "Для выбранных файлов не найден поддерживаемый офисный конвертер.\n\n"
        "Поддерживаются установленный Microsoft Word, Excel или PowerPoint (Windows), "
        "LibreOffice и ONLYOFFICE Document Builder. Нужен компонент для соответствующего "
        "формата. Либо сохраните документ в PDF в своём офисном приложении и импортируйте PDF.\n\n"
        "Обычные настольные редакторы ONLYOFFICE и Р7-Офис не заменяют Document Builder. "
        "PDF и изображения можно импортировать без офисного пакета. Программа ничего не "
        "скачивает и не устанавливает автоматически."));
}

} // namespace PageImport
