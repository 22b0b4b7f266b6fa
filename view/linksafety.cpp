// Classifying and opening link targets that lead out of the document.

#include "view/linksafety.h"

#include "app/prompts.h"
#include "app/translation.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

bool isWebOrMail(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Suffixes the desktop would run, install or follow rather than show, on
// this system or on the one the document was written on.
bool hasProgramSuffix(const QFileInfo &info)
{
    static const QSet<QString> suffixes = { QStringLiteral("exe"), QStringLiteral("com"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("msp"),
        QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("cpl"), QStringLiteral("ps1"),
        QStringLiteral("psm1"), QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("js"),
        QStringLiteral("jse"), QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("hta"),
        QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("reg"), QStringLiteral("inf"),
        QStringLiteral("scf"), QStringLiteral("jar"), QStringLiteral("sh"), QStringLiteral("bash"),
        QStringLiteral("csh"), QStringLiteral("zsh"), QStringLiteral("ksh"), QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("desktop"),
        QStringLiteral("command"), QStringLiteral("app"), QStringLiteral("py"),
        QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("deb"), QStringLiteral("rpm"),
        QStringLiteral("apk"), QStringLiteral("dmg"), QStringLiteral("pkg") };
    return suffixes.contains(info.suffix().toLower());
}

// Addresses that are code or whole documents in themselves, or reach into
// the desktop's own programs and help systems: a reader has no use for them.
bool isRefusedScheme(const QString &scheme)
{
    static const QSet<QString> schemes = { QStringLiteral("javascript"), QStringLiteral("vbscript"),
        QStringLiteral("livescript"), QStringLiteral("jscript"), QStringLiteral("ecmascript"),
        QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("about"),
        QStringLiteral("view-source"), QStringLiteral("jar"), QStringLiteral("mhtml"),
        QStringLiteral("mk"), QStringLiteral("its"), QStringLiteral("res"), QStringLiteral("shell"),
        QStringLiteral("hcp"), QStringLiteral("search"), QStringLiteral("filesystem") };
    return schemes.contains(scheme) || scheme.startsWith(QLatin1String("ms-"))
        || scheme.startsWith(QLatin1String("vnd.ms-"));
}

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    if (hasProgramSuffix(info))
        return true;
    return info.isFile() && info.isExecutable();
}

ExternalLink fileLink(const QString &path, const QString &documentFolder)
{
    ExternalLink link;
    if (path.isEmpty())
        return link;
    // A document read from memory has no folder; a relative path must not
    // fall back on whatever folder the program happens to run in.
    if (!QDir::isAbsolutePath(path) && documentFolder.isEmpty())
        return link;
    const QString resolved = QDir::isAbsolutePath(path)
        ? QDir::cleanPath(path)
        : QDir::cleanPath(QDir(documentFolder).absoluteFilePath(path));
    link.shown = resolved;
    link.url = QUrl::fromLocalFile(resolved);
    link.safety = isProgram(resolved) ? LinkSafety::Refused : LinkSafety::AskFirst;
    return link;
}

} // namespace

QString linkFolderOf(const QString &documentPath)
{
    return documentPath.isEmpty() ? QString() : QFileInfo(documentPath).absolutePath();
}

QString linkTargetText(const PdfDocument::LinkTarget &target)
{
    switch (target.kind) {
    case 2:
        return target.url.toString();
    case 3:
        return target.filePath;
    default:
        return {};
    }
}

ExternalLink assessExternalLink(const QString &target, const QString &documentFolder)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // No scheme, or a drive letter of a Windows path: a file, whose
    // separators may be those of the system the document was written on.
    if (scheme.size() <= 1)
        return fileLink(QString(text).replace(QLatin1Char('\\'), QLatin1Char('/')), documentFolder);
    if (scheme == QLatin1String("file"))
        return fileLink(url.toLocalFile(), documentFolder);
    ExternalLink link;
    if (isRefusedScheme(scheme)) {
        link.shown = text;
        link.safety = LinkSafety::Refused;
        return link;
    }
    if (!url.isValid())
        return link;
    link.url = url;
    link.shown = text;
    link.safety = isWebOrMail(url) ? LinkSafety::OpenDirectly : LinkSafety::AskFirst;
    return link;
}

bool openExternalLink(
    const QString &target, const QString &documentFolder, Prompts &prompts, QWidget *parent)
{
    const ExternalLink link = assessExternalLink(target, documentFolder);
    const auto failed = [&] {
        prompts.warning(parent, QStringLiteral("Ссылка не открыта"),
            uiTranslate(QStringLiteral("Не удалось открыть ссылку:\n%1"))
                .arg(link.shown.isEmpty() ? target.trimmed() : link.shown));
        return false;
    };
    switch (link.safety) {
    case LinkSafety::Invalid:
        return failed();
    case LinkSafety::Refused:
        prompts.warning(parent, QStringLiteral("Ссылка не открыта"),
            uiTranslate(QStringLiteral("Ссылка ведёт к программе, а программы из документа не "
                                       "запускаются:\n%1"))
                .arg(link.shown));
        return false;
    case LinkSafety::AskFirst:
        if (!prompts.question(parent, QStringLiteral("Открыть ссылку?"),
                uiTranslate(QStringLiteral("Ссылка ведёт за пределы документа:\n%1\n\nОткрыть её?"))
                    .arg(link.shown),
                QStringLiteral("Открыть"), QStringLiteral("Отмена")))
            return false;
        break;
    case LinkSafety::OpenDirectly:
        break;
    }
    // The desktop may have nothing that opens the address: the user learns
    // it instead of a click that seems lost.
    return QDesktopServices::openUrl(link.url) || failed();
}
