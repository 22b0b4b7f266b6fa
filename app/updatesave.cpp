/*
 * Gets open documents saved before an installer runs, asking the user once and then saving the
 * current document through the window's hooks and the others directly. True means that nothing
 * unsaved remains; a refusal, a cancelled file dialog or a failed save ends the run with false,
 * and documents saved by then stay saved.
 */
#include "app/updatesave.h"

#include "app/prompts.h"
#include "pdf/pdfdocument.h"

#include <QFileInfo>

bool prepareDocumentsForUpdate(QWidget *window, Prompts &prompts, const UpdateSaveHooks &hooks)
{
    if (hooks.isBusy && hooks.isBusy()) {
        prompts.info(window, QStringLiteral("Обновление"),
            QStringLiteral("Дождитесь завершения текущей обработки документа."));
        return false;
    }
    // A hook that is not set counts as nothing unsaved, so the later calls to it need no test.
    if (!hooks.hasUnsavedDocuments || !hooks.hasUnsavedDocuments())
        return true;
    if (!prompts.question(window, QStringLiteral("Сохранение перед обновлением"),
            QStringLiteral("Перед установкой необходимо сохранить изменения во всех "
                           "открытых документах.\nЗатем Windows Installer закроет "
                           "программу и установит обновление."),
            QStringLiteral("Сохранить и установить"), QStringLiteral("Отмена")))
        return false;

    if (hooks.currentNeedsSave && hooks.currentNeedsSave()) {
        if (hooks.currentHasPath && hooks.currentHasPath()) {
            if (hooks.saveCurrent)
                hooks.saveCurrent();
        } else if (hooks.saveCurrentAs) {
            hooks.saveCurrentAs();
        }
        // The save hooks' outcome is not looked at. Asking again catches a failed save and a
        // cancelled dialog alike.
        if (hooks.currentNeedsSave())
            return false;
    }

    const QList<UpdateSaveHooks::OtherDocument> others = hooks.otherModifiedDocuments
        ? hooks.otherModifiedDocuments()
        : QList<UpdateSaveHooks::OtherDocument>();
    for (const UpdateSaveHooks::OtherDocument &other : others) {
        if (!other.document)
            continue;
        QString path = other.path;
        if (path.isEmpty()) {
            path = prompts.saveFileName(window, QStringLiteral("Сохранение перед обновлением"),
                QString(), QStringLiteral("PDF файлы (*.pdf)"));
            if (path.isEmpty())
                return false;
            // "report" becomes "report.pdf", while "report.PDF" is kept.
            if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
                path += QLatin1String(".pdf");
        }
        if (!other.document->saveAs(path)) {
            prompts.info(window, QStringLiteral("Ошибка сохранения"), other.document->lastError());
            return false;
        }
        // Passed on after a successful save, so a failure leaves the document's known path
        // unchanged.
        if (other.setPath)
            other.setPath(QFileInfo(path).absoluteFilePath());
    }

    if (hooks.refresh)
        hooks.refresh();
    // Asks afresh instead of relying on the steps above, so a document they missed still holds
    // back the installation.
    return !hooks.hasUnsavedDocuments();
}
