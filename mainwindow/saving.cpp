// Saving the current document, saving it under a new name, the questions
// about unsaved changes before closing, closing the window, and auto-save.

#include "mainwindow/mainwindow.h"

#include "app/damagedfile.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "app/updatesave.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTime>
#include <QTimer>
#include <algorithm>

bool MainWindow::currentHasUnsavedChanges() const
{
    return currentDocument->isOpen() && (currentDocument->isModified() || view->ocrBlocksDirty);
}

bool MainWindow::saveCurrentDocument()
{
    if (!currentDocument->isOpen())
        return false;
    // Nothing to write: the file already holds the document.
    if (!currentHasUnsavedChanges() && !currentDocument->filePath().isEmpty()) {
        statusLabel->setText(uiTranslate(QStringLiteral("Изменений нет: файл не перезаписан")));
        return true;
    }
    if (!confirmSavingOverDamagedFile(
            this, prompts(), *currentDocument, currentDocument->filePath()))
        return false;
    if (!applyPendingOcrEdits())
        return false;
    if (!currentDocument->save(currentDocument->filePath())) {
        prompts().error(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1"))
                .arg(currentDocument->lastError()));
        updateTitle();
        return false;
    }
    updateTitle();
    statusLabel->setText(uiTranslate(QStringLiteral("Сохранено")));
    return true;
}

void MainWindow::onSave()
{
    saveCurrentDocument();
}

void MainWindow::onSaveAs()
{
    if (!currentDocument->isOpen())
        return;
    QString path = prompts().saveFileName(this, QStringLiteral("Сохранить как"),
        currentDocument->filePath(), QStringLiteral("PDF файлы (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (!applyPendingOcrEdits())
        return;
    if (!currentDocument->saveAs(path)) {
        // The reason is what the user can act on (no rights, a full disk).
        prompts().error(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1"))
                .arg(currentDocument->lastError()));
        return;
    }
    if (activeDocumentIndex >= 0 && activeDocumentIndex < int(openDocuments.size()))
        openDocuments[size_t(activeDocumentIndex)].path = QFileInfo(path).absoluteFilePath();
    updateTitle();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Сохранено как: %1")).arg(QFileInfo(path).fileName()));
}

bool MainWindow::confirmSave()
{
    if (!currentDocument->isModified() && !view->ocrBlocksDirty)
        return true;
    switch (prompts().unsavedChanges(this)) {
    case 0:
        // Going on is safe only when nothing is left unsaved: a commit that
        // failed keeps its edits in the view and the caller must stop.
        return saveCurrentDocument() && !view->ocrBlocksDirty && !currentDocument->isModified();
    case 1:
        return true;
    default:
        return false;
    }
}

bool MainWindow::confirmSaveOtherDocument(PdfDocument &document, bool reasonAlone)
{
    switch (prompts().unsavedChanges(this)) {
    case 0:
        if (!document.save(document.filePath())) {
            const QString reason = document.lastError();
            prompts().error(this, QStringLiteral("Ошибка"),
                reasonAlone
                    ? reason
                    : uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1")).arg(reason));
            return false;
        }
        return true;
    case 1:
        return true;
    default:
        return false;
    }
}

bool MainWindow::confirmSaveAllDocuments(bool closing)
{
    if (!confirmSave())
        return false;
    for (size_t i = 0; i < openDocuments.size(); ++i) {
        if (int(i) == activeDocumentIndex)
            continue;
        const std::shared_ptr<PdfDocument> &document = openDocuments[i].document;
        if (!document || !document->isModified())
            continue;
        if (!confirmSaveOtherDocument(*document, true))
            return false;
    }
    if (closing) {
        view->setDocument(nullptr);
        thumbnailPanel->setDocument(nullptr);
        activeDocumentIndex = -1;
        currentDocument = placeholderDocument.get();
        openDocuments.clear();
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isBusy() || !confirmSaveAllDocuments(true)) {
        event->ignore();
        return;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("window/maximized"), isMaximized());
    settings.setValue(QStringLiteral("window/fullscreen"), isFullScreen());
    if (!isMaximized() && !isFullScreen())
        settings.setValue(QStringLiteral("window/normalGeometry"), saveGeometry());
    event->accept();
}

bool MainWindow::hasUnsavedDocuments() const
{
    for (const OpenDocumentState &state : openDocuments)
        if (state.document && state.document->isOpen() && state.document->isModified())
            return true;
    return false;
}

bool MainWindow::prepareForUpdate()
{
    UpdateSaveHooks hooks;
    hooks.isBusy = [this] { return isBusy(); };
    hooks.hasUnsavedDocuments = [this] { return hasUnsavedDocuments() || view->ocrBlocksDirty; };
    hooks.currentNeedsSave = [this] {
        return currentDocument->isOpen() && (currentDocument->isModified() || view->ocrBlocksDirty);
    };
    hooks.currentHasPath = [this] {
        return activeDocumentIndex >= 0 && activeDocumentIndex < int(openDocuments.size())
            && !openDocuments[size_t(activeDocumentIndex)].path.isEmpty();
    };
    hooks.saveCurrent = [this] { onSave(); };
    hooks.saveCurrentAs = [this] { onSaveAs(); };
    hooks.otherModifiedDocuments = [this] {
        QList<UpdateSaveHooks::OtherDocument> others;
        for (size_t i = 0; i < openDocuments.size(); ++i) {
            if (int(i) == activeDocumentIndex)
                continue;
            const OpenDocumentState &state = openDocuments[i];
            if (!state.document || !state.document->isOpen() || !state.document->isModified())
                continue;
            others.append({ state.document, state.path, [this, i](const QString &path) {
                               if (i < openDocuments.size())
                                   openDocuments[i].path = path;
                           } });
        }
        return others;
    };
    hooks.refresh = [this] {
        updateTitle();
        refreshDocumentTabs();
    };
    return prepareDocumentsForUpdate(this, prompts(), hooks);
}

bool MainWindow::autoSaveCopyWithBlockEdits(QString *error)
{
    // A commit would drop the view's blocks, close the editor the user may
    // be typing in and lose the undo history; the file gets the same content
    // all the same.
    const std::shared_ptr<PdfDocument> copy = currentDocument->workingCopy();
    if (!copy) {
        *error = uiTranslate(QStringLiteral("Не удалось подготовить копию документа."));
        return false;
    }
    if (!writePendingOcrEdits(*copy, error))
        return false;
    if (!copy->save(currentDocument->filePath())) {
        *error = copy->lastError();
        return false;
    }
    // The file now holds edits the document lacks: whatever the layer comes
    // to later, even undone to where it was loaded, is unsaved until a save
    // writes it.
    currentDocument->markDiffersFromFile();
    return true;
}

void MainWindow::autoSaveIfNeeded()
{
    if (operationBusy)
        return;
    if (!currentHasUnsavedChanges() || currentDocument->filePath().isEmpty())
        return;
    if (ocrBusy)
        return;
    // Pending block edits reach the file through a copy: the view keeps them
    // uncommitted and the document counts as modified until a save or the
    // close question commits them.
    QString error;
    bool saved = false;
    if (view->ocrBlocksDirty) {
        saved = autoSaveCopyWithBlockEdits(&error);
    } else {
        saved = currentDocument->save(currentDocument->filePath());
        if (!saved)
            error = currentDocument->lastError();
    }
    if (!saved) {
        // A failure is told once per failing streak; the status line, where
        // it is also written, is not shown.
        const QString text
            = uiTranslate(QStringLiteral("Автосохранение не удалось: %1")).arg(error.simplified());
        if (statusLabel)
            statusLabel->setText(text);
        if (!autoSaveFailing)
            prompts().info(this, QStringLiteral("Автосохранение"), text);
        autoSaveFailing = true;
        updateTitle();
        return;
    }
    autoSaveFailing = false;
    updateTitle();
    if (statusLabel)
        statusLabel->setText(uiTranslate(QStringLiteral("Автосохранено: %1"))
                                 .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}
