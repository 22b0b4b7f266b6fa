/*
 * Reduces what a signature status widget has found to one SigningFileState, and builds such a
 * widget for a path. The state is worked out afresh from the widget at the moment of the call, so
 * a caller has to ask again as the check goes on.
 */
#include "signing/signingfilestatus.h"

#include "signing/signaturestatuswidget.h"

SigningFileState signingFileState(const SignatureStatusWidget &view)
{
    if (view.isChecking() || !view.errorText().isEmpty())
        return SigningFileState::Unknown;
    if (view.entries().isEmpty())
        return SigningFileState::Unsigned;
    bool verified = false;
    bool unverified = false;
    for (const SignatureInspection::Entry &entry : view.entries()) {
        if (entry.state == SignatureInspection::Broken)
            return SigningFileState::Broken;
        verified |= entry.state == SignatureInspection::Confirmed
            || entry.state == SignatureInspection::EarlierRevision;
        unverified |= entry.state == SignatureInspection::NotVerified;
    }
    // One confirmed entry beside one not verified gives Unknown: Signed needs a success and no
    // unverified entry.
    return verified && !unverified ? SigningFileState::Signed : SigningFileState::Unknown;
}

SignatureStatusWidget *makeSigningFileStatusView(const QString &path, Prompts *prompts)
{
    auto *view = new SignatureStatusWidget;
    view->setPrompts(prompts);
    // Like the window's button, the row speaks of the file on disk; the
    // dialog does not mark unsaved edits there.
    view->setFile(path, false);
    return view;
}
