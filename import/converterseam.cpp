// No outside converter is wired in yet: every office and text document is
// answered with the missing-converter notice, and nothing claims to convert.

#include "import/converterseam.h"

namespace PageImport {

QString officeProvider(const QString &)
{
    return QString();
}

bool officePdf(const QString &, const QString &, QTemporaryDir &, const Options &, QString &,
    QString &error)
{
    error = missingOfficeMessage();
    return false;
}

} // namespace PageImport
