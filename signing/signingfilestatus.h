#pragma once
// The signing dialog's row about the file's own signatures. The inspection
// of a file's signatures is not joined to the dialog yet: until it is, the
// state is "unknown" and the row stays empty. Joining it means giving
// signingFileState a real answer and makeSigningFileStatusView the status
// button; the dialog calls nothing else.

#include <QString>

class QWidget;

enum class SigningFileState { Unknown, Unsigned, Signed, Broken };

// What is known of the signatures in and beside `path`.
SigningFileState signingFileState(const QString &path);

// The widget the dialog shows in its file group for `path` (no parent).
QWidget *makeSigningFileStatusView(const QString &path);
