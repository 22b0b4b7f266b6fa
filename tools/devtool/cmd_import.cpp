// Import command: import FILE [OUT.pdf] converts one file the way the import
// does and reports the PDF it gave (copied to OUT when given), so the pages
// can be judged by outside tools and the conversion's memory measured.

#include "tools/devtool/devtool.h"

#include "import/pageimport.h"

#include <QFile>

using namespace devtool;

namespace {

Registrar import("import", "FILE [OUT.pdf] (converts a file into PDF pages)",
    [](const QStringList &a) {
        if (a.isEmpty())
            return fail(QStringLiteral("import: FILE [OUT.pdf]"));
        PageImport::allowLargePictures();
        const PageImport::Result result = PageImport::convert(a[0], PageImport::Options());
        if (!result.succeeded())
            return fail(result.error);
        QJsonObject fields { { "pdf", result.pdfPath },
            { "passedThrough", result.tempDir == nullptr } };
        if (a.size() > 1) {
            QFile::remove(a[1]);
            if (!QFile::copy(result.pdfPath, a[1]))
                return fail(QStringLiteral("cannot write %1").arg(a[1]));
            fields["pdf"] = a[1];
        }
        return ok(fields);
    });

} // namespace
