#pragma once
// The one rule for following a link that leaves the document, whether it
// comes from a page or from the outline: web and mail addresses open at
// once; any other address, file or folder is shown to the user and opens only
// when they agree; a program or script named by a document, and an address
// that is code or data in itself (javascript:, data:, vbscript:, …), is never
// opened.

#include "pdf/pdfdocument.h"

#include <QString>
#include <QUrl>

class Prompts;
class QWidget;

enum class LinkSafety {
    Invalid, // nothing usable to open
    OpenDirectly, // http, https, mailto
    AskFirst, // another scheme, a file or a folder
    Refused, // a program, a script, or an address that is code or data
};

struct ExternalLink {
    LinkSafety safety = LinkSafety::Invalid;
    QUrl url; // what the desktop is asked to open
    QString shown; // what the user is shown: the address, or the resolved path
};

// The folder a document's relative link targets resolve against: that of
// its file, none for a document without one.
QString linkFolderOf(const QString &documentPath);

// The address or file path of a document's link target (an address or a
// file), as assessExternalLink takes it; empty for a page link or none.
QString linkTargetText(const PdfDocument::LinkTarget &target);

// How a target is treated. `target` is an address or a file path as the
// document gives it; a relative path is resolved against `documentFolder`
// and is Invalid without one.
ExternalLink assessExternalLink(const QString &target, const QString &documentFolder);

// Follows the rule: opens the target, asks through `prompts` first, or
// refuses with a notice. True when the target was handed to the desktop.
bool openExternalLink(
    const QString &target, const QString &documentFolder, Prompts &prompts, QWidget *parent);
