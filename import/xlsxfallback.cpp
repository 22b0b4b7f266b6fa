/*
 * Brings in a workbook that needs an office converter when none is present: applies() picks out
 * such files, and prepare() shows the preview and writes the accepted pages to a PDF. Its result
 * separates a user who backed out from pages that could not be written.
 */
#include "import/xlsxfallback.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "import/officeselection.h"
#include "import/xlsximportdialog.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace XlsxFallback {

bool applies(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0
        && PageImport::requiresOffice(path) && PageImport::officeProvider(path).isEmpty();
}

Prepared prepare(const QString &path, Prompts &prompts, QWidget *parent)
{
    Prepared prepared;
    XlsxImportDialog dialog(path, parent);
    if (prompts.runDialog(dialog) != QDialog::Accepted)
        return prepared;
    const auto failed = [&](const QString &why) {
        prepared.result = {};
        prepared.result.error = uiTranslate(QStringLiteral("не удалось подготовить листы Excel."));
        if (!why.isEmpty())
            prepared.result.error += QLatin1Char('\n') + why;
        return prepared;
    };
    // Set before the writing, so a failure from here on returns accepted with an error and the
    // caller can carry on with its other files; only a cancel takes it back.
    prepared.accepted = true;
    auto folder = std::make_shared<QTemporaryDir>(
        QDir::temp().filePath(QStringLiteral("qorl-import-XXXXXX")));
    if (!folder->isValid())
        return failed(folder->errorString());
    const QString pdf = folder->filePath(QStringLiteral("sheets.pdf"));
    const XlsxImportDialog::BuildResult built = dialog.writePdf(pdf, parent);
    if (built.cancelled) {
        prepared.accepted = false;
        return prepared;
    }
    if (!built.ok)
        return failed(built.error);
    if (built.pages < 1)
        return failed(QString());
    prepared.result.pdfPath = pdf;
    // The PDF lasts only while someone holds this pointer.
    prepared.result.tempDir = folder;
    return prepared;
}

} // namespace XlsxFallback
