#pragma once
// Following a link or an outline entry out of the document. Web and mail
// addresses (http, https, mailto) open at once; any other address, and any
// file, is first shown to the user, who decides; a relative file path is
// taken from the document's folder; a program or script is never started.

#include "pdf/pdfdocument.h"

#include <QString>
#include <QUrl>

class Prompts;
class QWidget;

// What a target leaving the document comes to before anything opens.
struct OutsideLink {
    enum class Action {
        None, // nothing usable: no address, or a relative path without a folder
        Open, // a web or mail address: opened directly
        Ask, // another scheme or a file: opened only when the user agrees
        Refuse, // a program or script: never opened
    };
    Action action = Action::None;
    QUrl url; // what would be opened
    QString shown; // the address or absolute path shown to the user
};

// Judges a target of kind 2 (address) or 3 (file) of a document stored at
// `documentPath` (empty for a document without a file); kinds 0 and 1 give
// Action::None.
OutsideLink judgeOutsideLink(const PdfDocument::LinkTarget &target, const QString &documentPath);

// Whether a file path names a program or script: by its extension, or an
// existing file the system may execute.
bool isExecutableTarget(const QString &path);

enum class LinkOpening { Opened, NotOpened };

// Opens a target of kind 2 or 3 by the rules above: asks through `prompts`
// first where they say so, tells the user why a program is refused.
LinkOpening openOutsideLink(const PdfDocument::LinkTarget &target, const QString &documentPath,
    Prompts &prompts, QWidget *parent);
