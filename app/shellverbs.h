#pragma once
// The file-manager verbs merge, compress and sign: which of the selected
// files each verb takes and what the user is told when the selection does
// not suit it. The main window runs the outcome (the verb's dialog or the
// notice) in a process that shows no window of its own.

#include <QString>
#include <QStringList>

namespace ShellVerbs {

// What a verb does with a selection.
struct Plan {
    enum Action {
        Nothing, // an unknown verb
        Notice, // the selection does not suit the verb: tell the user, then end
        PageTools, // merge `files`
        CompressedPdf, // compress `files.first()`
        Signature, // sign: `files` are PDF by content, `otherFiles` the rest
    };
    Action action = Nothing;
    QString title; // of the notice (Russian source text)
    QString text;
    QStringList files;
    QStringList otherFiles;
};

// The given paths that name existing regular files, made absolute, in order,
// without repeating the same string.
QStringList selectedFiles(const QStringList &paths);

// Whether a file takes part in a merge, by the lower-cased suffix of its name.
bool isMergeable(const QString &path);

// Whether "%PDF-" occurs in the file's first 2048 bytes; an unreadable file
// is not a PDF.
bool isPdfByContent(const QString &path);

// verb: "merge", "compress" or "sign"; paths as given on the command line.
Plan plan(const QString &verb, const QStringList &paths);

} // namespace ShellVerbs
