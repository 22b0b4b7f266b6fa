/*
 * Turns a verb and the selected paths into a Plan, without running anything itself. The paths are
 * first reduced to distinct existing files, then the verb's own rule picks among them: by suffix
 * for merging and compressing, by content for signing. A selection that fails the rule becomes a
 * notice with no files in it.
 */
#include "app/shellverbs.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace ShellVerbs {

namespace {

// Entries are lower case and carry no dot, because isMergeable looks them up in that form.
const QSet<QString> &mergeSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("pdf"),
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("jpeg"),
        QStringLiteral("bmp"),
        QStringLiteral("webp"),
        QStringLiteral("gif"),
        QStringLiteral("tif"),
        QStringLiteral("tiff"),
        QStringLiteral("xlsx"),
    };
    return suffixes;
}

Plan notice(const QString &title, const QString &text)
{
    Plan p;
    p.action = Plan::Notice;
    p.title = title;
    p.text = text;
    return p;
}

} // namespace

// Links are not resolved, so a link and its target count as two files.
QStringList selectedFiles(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile())
            continue;
        const QString absolute = info.absoluteFilePath();
        if (!files.contains(absolute))
            files << absolute;
    }
    return files;
}

// "Scan.PDF" gives "pdf" and matches; a name without a dot, or one ending in a dot, does not.
bool isMergeable(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && mergeSuffixes().contains(name.mid(dot + 1).toLower());
}

// The name plays no part, and the marker may follow other bytes as long as it lies wholly within
// the block read.
bool isPdfByContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(2048).contains("%PDF-");
}

Plan plan(const QString &verb, const QStringList &paths)
{
    const QStringList selected = selectedFiles(paths);
    if (verb == QLatin1String("merge")) {
        QStringList files;
        for (const QString &file : selected) {
            if (isMergeable(file))
                files << file;
        }
        // Unsuitable files are dropped silently before counting: a.pdf, b.docx and c.png still
        // merge as two files, while a.pdf with b.docx gives the notice.
        if (files.size() < 2)
            return notice(QStringLiteral("Объединение PDF"),
                QStringLiteral("Выберите минимум два поддерживаемых файла для объединения."));
        Plan p;
        p.action = Plan::PageTools;
        p.files = files;
        return p;
    }
    if (verb == QLatin1String("compress")) {
        // The count is tested first, which keeps first() from running on an empty list.
        if (selected.size() != 1
            || QFileInfo(selected.first())
                    .suffix()
                    .compare(QLatin1String("pdf"), Qt::CaseInsensitive)
                != 0)
            return notice(
                QStringLiteral("Сжать PDF"), QStringLiteral("Для сжатия выберите один PDF-файл."));
        Plan p;
        p.action = Plan::CompressedPdf;
        p.files = selected;
        return p;
    }
    if (verb == QLatin1String("sign")) {
        Plan p;
        for (const QString &file : selected)
            (isPdfByContent(file) ? p.files : p.otherFiles) << file;
        // One PDF is enough to go on; the rest travel along in `otherFiles`.
        if (p.files.isEmpty())
            return notice(QStringLiteral("Подписать PDF"),
                QStringLiteral("Среди выбранных файлов нет PDF по содержимому."));
        p.action = Plan::Signature;
        return p;
    }
    return {};
}

} // namespace ShellVerbs
