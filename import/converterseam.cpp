// Office and text documents go to the outside converter the selection
// names; without one the user gets the missing-converter notice.

#include "import/converterseam.h"

#include "import/officejob.h"

#include <QTemporaryDir>

namespace PageImport {

bool officePdf(const QString &path, const QString &, QTemporaryDir &folder,
    const Options &options, QString &pdfPath, QString &error)
{
    OfficeJob job;
    job.cancel = options.cancel;
    job.converter = options.converter;
    job.timeoutMs = options.timeoutMs;
    const OfficeOutcome outcome = officePdf(path, folder.path(), job);
    if (outcome.missingConverter) {
        error = missingOfficeMessage();
        return false;
    }
    if (outcome.cancelled || outcome.pdfPath.isEmpty()) {
        error = outcome.cancelled ? QString() : outcome.error;
        return false;
    }
    pdfPath = outcome.pdfPath;
    return true;
}

} // namespace PageImport
