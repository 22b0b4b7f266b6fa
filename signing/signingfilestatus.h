#pragma once
// The signing dialog's row about the file's own signatures: the same status
// button the window shows under its tabs, checking the file to sign once it
// is handed over, and what that button has learnt so far.

#include <QString>

class Prompts;
class SignatureStatusWidget;

enum class SigningFileState { Unknown, Unsigned, Signed, Broken };

// What the button has learnt of the signatures in and beside its file:
// Unknown while it checks, when the check failed or a signature could not be
// verified; Broken when any signature does not hold.
SigningFileState signingFileState(const SignatureStatusWidget &view);

// The status button for `path` (no parent), already checking it; its
// details and certificate dialogs run through `prompts`.
SignatureStatusWidget *makeSigningFileStatusView(const QString &path, Prompts *prompts);
