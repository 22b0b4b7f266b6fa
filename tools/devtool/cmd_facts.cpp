// What a file says of itself: facts FILE [PASSWORD].

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"

using namespace devtool;

namespace {

// Opens a PDF, with the password if one is given, and prints its version, encryption and
// permissions as JSON.
Registrar facts("facts", "FILE [PASSWORD]", [](const QStringList &a) {
    if (a.isEmpty() || a.size() > 2)
        return fail(QStringLiteral("usage: facts FILE [PASSWORD]"));
    PdfDocument doc;
    const bool opened = a.size() == 2 ? doc.open(a[0], a[1]) : doc.open(a[0]);
    if (!opened) {
        // Asked only after a failed open, so that a file needing a password gets a fixed message
        // of its own, apart from the document's other errors.
        if (doc.passwordRequired())
            return fail(QStringLiteral("password required"));
        return fail(doc.lastError());
    }
    const PdfDocument::FileFacts f = doc.fileFacts();
    return ok({ { "version", f.version }, { "encrypted", f.encrypted },
        { "securityRevision", f.securityRevision }, { "canPrint", f.canPrint },
        { "canCopy", f.canCopy }, { "canModify", f.canModify } });
});

} // namespace
