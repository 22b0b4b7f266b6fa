/*
 * Builds the size texts and the file names of derived PDFs. A suggested name starts from the
 * source's folder and base name, gets an underscore and a marking word looked up by kind and
 * interface language, and ends in ".pdf". These steps only compose text and do not look whether
 * the file exists. The search for a free name is a separate step that asks the file system about
 * one candidate after another.
 */
#include "app/filenames.h"

#include "app/translation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

using SuffixTable = QHash<QString, QString>;

// i18n-ignore-begin: file-name words, not interface texts
const SuffixTable &compressedSuffix()
{
    // Keyed by the code currentUiLanguageCode() gives. A language without an entry yields an empty
    // word, which localizedExportSuffix() replaces with the English one.
    static const SuffixTable table {
        { QStringLiteral("ru"), QStringLiteral("сжатый") },
        { QStringLiteral("en"), QStringLiteral("compressed") },
        { QStringLiteral("de"), QStringLiteral("komprimiert") },
        { QStringLiteral("fr"), QStringLiteral("compresse") },
        { QStringLiteral("es"), QStringLiteral("comprimido") },
        { QStringLiteral("it"), QStringLiteral("compresso") },
        { QStringLiteral("pt"), QStringLiteral("comprimido") },
        { QStringLiteral("pl"), QStringLiteral("skompresowany") },
        { QStringLiteral("uk"), QStringLiteral("стиснений") },
        { QStringLiteral("be"), QStringLiteral("сціснуты") },
        { QStringLiteral("kk"), QStringLiteral("қысылған") },
        { QStringLiteral("tr"), QStringLiteral("sikistirilmis") },
        { QStringLiteral("zh"), QStringLiteral("压缩") },
        { QStringLiteral("ja"), QStringLiteral("圧縮") },
        { QStringLiteral("ko"), QStringLiteral("압축") },
        { QStringLiteral("ar"), QStringLiteral("مضغوط") },
    };
    return table;
}

const SuffixTable &scannedSuffix()
{
    static const SuffixTable table {
        { QStringLiteral("ru"), QStringLiteral("сканированный") },
        { QStringLiteral("en"), QStringLiteral("scanned") },
        { QStringLiteral("de"), QStringLiteral("gescannt") },
        { QStringLiteral("fr"), QStringLiteral("numerise") },
        { QStringLiteral("es"), QStringLiteral("escaneado") },
        { QStringLiteral("it"), QStringLiteral("scansionato") },
        { QStringLiteral("pt"), QStringLiteral("digitalizado") },
        { QStringLiteral("pl"), QStringLiteral("zeskanowany") },
        { QStringLiteral("uk"), QStringLiteral("сканований") },
        { QStringLiteral("be"), QStringLiteral("сканаваны") },
        { QStringLiteral("kk"), QStringLiteral("сканерленген") },
        { QStringLiteral("tr"), QStringLiteral("taranmis") },
        { QStringLiteral("zh"), QStringLiteral("扫描") },
        { QStringLiteral("ja"), QStringLiteral("スキャン") },
        { QStringLiteral("ko"), QStringLiteral("스캔") },
        { QStringLiteral("ar"), QStringLiteral("ممسوح") },
    };
    return table;
}

const SuffixTable &mergedSuffix()
{
    static const SuffixTable table {
        { QStringLiteral("ru"), QStringLiteral("объединённый") },
        { QStringLiteral("en"), QStringLiteral("merged") },
        { QStringLiteral("de"), QStringLiteral("zusammengefuehrt") },
        { QStringLiteral("fr"), QStringLiteral("fusionne") },
        { QStringLiteral("es"), QStringLiteral("combinado") },
        { QStringLiteral("it"), QStringLiteral("unito") },
        { QStringLiteral("pt"), QStringLiteral("unido") },
        { QStringLiteral("pl"), QStringLiteral("polaczony") },
        { QStringLiteral("uk"), QStringLiteral("об'єднаний") },
        { QStringLiteral("be"), QStringLiteral("аб'яднаны") },
        { QStringLiteral("kk"), QStringLiteral("біріктірілген") },
        { QStringLiteral("tr"), QStringLiteral("birlestirilmis") },
        { QStringLiteral("zh"), QStringLiteral("合并") },
        { QStringLiteral("ja"), QStringLiteral("結合") },
        { QStringLiteral("ko"), QStringLiteral("병합") },
        { QStringLiteral("ar"), QStringLiteral("مدمج") },
    };
    return table;
}
// i18n-ignore-end

// The folder of a path made absolute, or the home folder when the path names
// no folder at all.
QString folderOrHome(const QString &path)
{
    // QFileInfo resolves a relative path against the working directory, so "a.pdf" gives that
    // directory; the empty path is kept away from it and goes to the home folder.
    const QString folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    if (folder.isEmpty() || folder == QLatin1String("."))
        return QDir::homePath();
    return folder;
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    // The unit words stay Russian in every language: the finished text is
    // never looked up.
    // i18n-ignore-begin: unit words are not translated
    if (bytes < 1024)
        return QStringLiteral("%1 Б").arg(bytes);
    // Steps are binary: 1536 bytes give 1536 / 1024 = "1.5 КБ", and from 1048576 on the text
    // switches to megabytes with two decimals. QString::number() ignores the locale, which keeps
    // the decimal point.
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg(QString::number(double(bytes) / 1024.0, 'f', 1));
    return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / 1048576.0, 'f', 2));
    // i18n-ignore-end
}

QString localizedExportSuffix(const QString &kind)
{
    const QString code = currentUiLanguageCode();
    // A kind that is neither "compressed" nor "merged" counts as scanned, here and in the fallback
    // at the end.
    const SuffixTable &table = kind == QLatin1String("compressed") ? compressedSuffix()
        : kind == QLatin1String("merged")                          ? mergedSuffix()
                                                                   : scannedSuffix();
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString word = table.value(code).simplified();
    // Spaces become underscores before the characters that file names may not hold are removed, so
    // a phrase of several words would stay readable as one word.
    word.replace(whitespace, QStringLiteral("_"));
    word.remove(forbidden);
    if (!word.isEmpty())
        return word;
    if (kind == QLatin1String("compressed"))
        return QStringLiteral("compressed");
    if (kind == QLatin1String("merged"))
        return QStringLiteral("merged");
    return QStringLiteral("scanned");
}

// Whatever extension the path had is replaced: with the word "compressed", "/d/report.v2.docx"
// becomes "/d/report.v2_compressed.pdf". A blank base name becomes "document" first.
QString withLocalizedPdfSuffix(const QString &path, const QString &kind)
{
    QString base = QFileInfo(path).completeBaseName();
    if (base.trimmed().isEmpty())
        base = QStringLiteral("document");
    const QString tag = QLatin1Char('_') + localizedExportSuffix(kind);
    // A name already marked is left as it is, so compressing "report_compressed.pdf" again does
    // not suggest "report_compressed_compressed.pdf". Another kind's mark does not count and is
    // added after the first.
    if (!base.endsWith(tag, Qt::CaseInsensitive))
        base += tag;
    return QDir(folderOrHome(path)).filePath(base + QStringLiteral(".pdf"));
}

QString suggestedSiblingPdfPath(
    const QString &source, const QString &kind, const QString &fallbackBase)
{
    const QString folder = folderOrHome(source);
    const QString sourceBase = QFileInfo(source).completeBaseName();
    const QString base = sourceBase.trimmed().isEmpty() ? fallbackBase : sourceBase;
    // The ".pdf" added here is what withLocalizedPdfSuffix() strips again. Without it, a base such
    // as "report.v2" would lose "v2" as if that were the extension.
    return withLocalizedPdfSuffix(QDir(folder).filePath(base + QStringLiteral(".pdf")), kind);
}

QString uniqueSiblingPath(const QString &wanted)
{
    const QFileInfo info(wanted);
    QString folder = info.absolutePath();
    if (folder.isEmpty() || folder == QLatin1String("."))
        folder = QDir::homePath();
    QString base = info.completeBaseName();
    if (base.trimmed().isEmpty())
        base = info.fileName();
    if (base.trimmed().isEmpty())
        base = QStringLiteral("document");
    const QString fileName = info.fileName();
    // Splits at the last dot, as completeBaseName() does, so the number goes before the last
    // extension only: "a.tar.gz" is followed by "a.tar (1).gz".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();
    const QDir dir(folder);
    // Number 0 stands for the name without a number, so the first round of the loop below tries
    // the wanted path itself.
    const auto candidate = [&](qint64 n) {
        QString name = n == 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        return dir.filePath(name);
    };
    // Anything at a path counts as taken, a dangling link too.
    const auto free = [](const QString &path) {
        // exists() follows links and is false when the target is gone, hence the separate question
        // about the link itself.
        return !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
    };
    for (qint64 n = 0; n <= 9999; ++n) {
        const QString path = candidate(n);
        if (free(path))
            return path;
    }
    // With the first 10000 candidates taken, one number from 0 to 999999 drawn from the clock is
    // tried, which can spare a crowded folder the long walk below. A small number may repeat a
    // name already found taken; the walk then goes on from 10000.
    const QString timed = candidate(QDateTime::currentMSecsSinceEpoch() % 1000000);
    if (free(timed))
        return timed;
    for (qint64 n = 10000; n <= 1000000; ++n) {
        const QString path = candidate(n);
        if (free(path))
            return path;
    }
    return QString();
}
