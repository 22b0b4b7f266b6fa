// Links: a click with the select tool outside edit mode follows the link
// under the pointer; targets outside the document go through the one rule
// for leaving it (judgeOutsideLink), which the outline shares.

#include "view/linkopening.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "view/pdfview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

bool opensDirectly(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

// "name:" at the start of a target written as a file path: an address of
// another scheme. One letter is a drive ("C:\…"), not a scheme.
bool hasScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(text).hasMatch();
}

OutsideLink judgeFile(const QString &path, const QString &documentPath)
{
    OutsideLink link;
    if (path.isEmpty())
        return link;
    QString absolute = path;
    if (QFileInfo(path).isRelative()) {
        // A document read from memory has no folder to resolve against.
        if (documentPath.isEmpty())
            return link;
        absolute = QFileInfo(documentPath).absoluteDir().absoluteFilePath(path);
    }
    absolute = QDir::cleanPath(absolute);
    link.url = QUrl::fromLocalFile(absolute);
    link.shown = QDir::toNativeSeparators(absolute);
    link.action
        = isExecutableTarget(absolute) ? OutsideLink::Action::Refuse : OutsideLink::Action::Ask;
    return link;
}

} // namespace

bool isExecutableTarget(const QString &path)
{
    // Programs, scripts, installers and shortcuts of the common systems: the
    // desktop would start them rather than show them.
    static const QSet<QString> kRunnable = {
        QStringLiteral("exe"),
        QStringLiteral("com"),
        QStringLiteral("bat"),
        QStringLiteral("cmd"),
        QStringLiteral("msi"),
        QStringLiteral("msp"),
        QStringLiteral("scr"),
        QStringLiteral("pif"),
        QStringLiteral("cpl"),
        QStringLiteral("vbs"),
        QStringLiteral("vbe"),
        QStringLiteral("js"),
        QStringLiteral("jse"),
        QStringLiteral("wsf"),
        QStringLiteral("wsh"),
        QStringLiteral("ps1"),
        QStringLiteral("psm1"),
        QStringLiteral("hta"),
        QStringLiteral("jar"),
        QStringLiteral("lnk"),
        QStringLiteral("url"),
        QStringLiteral("reg"),
        QStringLiteral("inf"),
        QStringLiteral("scf"),
        QStringLiteral("sh"),
        QStringLiteral("bash"),
        QStringLiteral("csh"),
        QStringLiteral("zsh"),
        QStringLiteral("ksh"),
        QStringLiteral("run"),
        QStringLiteral("bin"),
        QStringLiteral("appimage"),
        QStringLiteral("desktop"),
        QStringLiteral("command"),
        QStringLiteral("app"),
        QStringLiteral("py"),
        QStringLiteral("pl"),
        QStringLiteral("rb"),
        QStringLiteral("deb"),
        QStringLiteral("rpm"),
        QStringLiteral("apk"),
        QStringLiteral("dmg"),
        QStringLiteral("pkg"),
    };
    const QFileInfo info(path);
    if (kRunnable.contains(info.suffix().toLower()))
        return true;
    return info.isFile() && info.isExecutable();
}

OutsideLink judgeOutsideLink(const PdfDocument::LinkTarget &target, const QString &documentPath)
{
    OutsideLink link;
    QUrl url;
    if (target.kind == 2) {
        url = target.url;
    } else if (target.kind == 3) {
        const QString path = target.filePath.trimmed();
        if (!hasScheme(path))
            return judgeFile(path, documentPath);
        url = QUrl(path);
    } else {
        return link;
    }
    if (!url.isValid() || url.isEmpty())
        return link;
    if (url.isLocalFile())
        return judgeFile(url.toLocalFile(), documentPath);
    link.url = url;
    link.shown = url.toString();
    link.action = opensDirectly(url) ? OutsideLink::Action::Open : OutsideLink::Action::Ask;
    return link;
}

LinkOpening openOutsideLink(const PdfDocument::LinkTarget &target, const QString &documentPath,
    Prompts &prompts, QWidget *parent)
{
    const OutsideLink link = judgeOutsideLink(target, documentPath);
    const QString title = QStringLiteral("Открыть ссылку");
    switch (link.action) {
    case OutsideLink::Action::None:
        return LinkOpening::NotOpened;
    case OutsideLink::Action::Refuse:
        prompts.info(parent, title,
            uiTranslate(QStringLiteral("Ссылка ведёт к программе или сценарию. Запускать их из "
                                       "документа небезопасно, ссылка не открыта:\n%1"))
                .arg(link.shown));
        return LinkOpening::NotOpened;
    case OutsideLink::Action::Ask:
        if (!prompts.question(parent, title,
                uiTranslate(QStringLiteral("Ссылка ведёт за пределы документа:\n%1\n\nОткрыть её?"))
                    .arg(link.shown),
                QStringLiteral("Открыть"), QStringLiteral("Отмена")))
            return LinkOpening::NotOpened;
        break;
    case OutsideLink::Action::Open:
        break;
    }
    return QDesktopServices::openUrl(link.url) ? LinkOpening::Opened : LinkOpening::NotOpened;
}

bool PdfView::activateLinkAtViewportPoint(const QPoint &pos)
{
    if (!document || editMode || editTool != EditTool::Select)
        return false;
    const int page = pageAtPoint(pos);
    if (page < 0 || page >= document->pageCount())
        return false;
    const PdfDocument::LinkTarget target
        = document->linkAtPoint(page, selectionPdfPointForViewportPoint(page, pos));
    if (target.kind == 1) {
        if (target.page < 0 || target.page >= document->pageCount())
            return false;
        setCurrentPage(target.page);
        return true;
    }
    if (target.kind != 2 && target.kind != 3)
        return false;
    static Prompts programDialogs;
    Prompts &asker = prompts ? *prompts : programDialogs;
    return openOutsideLink(target, document->filePath(), asker, this) == LinkOpening::Opened;
}
