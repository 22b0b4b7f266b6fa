// Saving, saving under another name, the questions about unsaved changes
// and auto-save.

#include "mainwindow/parts/savingpart.h"

#include "app/damagedfile.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "app/updatesave.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/settings.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QFileInfo>
#include <QSettings>
#include <QTime>
#include <QTimer>

SavingPart::SavingPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_autoSaveTimer = new QTimer(this);
    connect(m_autoSaveTimer, &QTimer::timeout, this, &SavingPart::autoSaveIfNeeded);
    connect(&m_context.events(), &WindowEvents::settingsApplied, this,
        &SavingPart::setupAutoSaveTimer);
    CommandTable &table = m_context.commands();
    // "save-as" is the export part's chooser of forms; a document without
    // a file still gets the plain PDF save as from here.
    table.provide("save", "Сохранить", [this] { saveOrSaveAs(); });
}

bool SavingPart::currentHasUnsavedChanges() const
{
    const PdfDocument &document = m_context.document();
    return document.isOpen() && (document.isModified() || m_context.pdfView().ocrBlocksDirty);
}

bool SavingPart::saveCurrentDocument()
{
    PdfDocument *currentDocument = &m_context.document();
    if (!currentDocument->isOpen())
        return false;
    // Nothing to write: the file already holds the document.
    if (!currentHasUnsavedChanges() && !currentDocument->filePath().isEmpty()) {
        m_context.showStatus(uiTranslate(QStringLiteral("Изменений нет: файл не перезаписан")));
        return true;
    }
    if (!confirmSavingOverDamagedFile(m_context.frameWidget(), m_context.prompts(),
            *currentDocument, currentDocument->filePath()))
        return false;
    if (!m_context.commitBlockEdits())
        return false;
    if (!currentDocument->save(currentDocument->filePath())) {
        m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1"))
                .arg(currentDocument->lastError()));
        m_context.documentModified();
        return false;
    }
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Сохранено")));
    return true;
}

void SavingPart::onSave()
{
    saveCurrentDocument();
}

void SavingPart::onSaveAs()
{
    PdfDocument *currentDocument = &m_context.document();
    if (!currentDocument->isOpen())
        return;
    QString path
        = m_context.prompts().saveFileName(m_context.frameWidget(), QStringLiteral("Сохранить как"),
            currentDocument->filePath(), QStringLiteral("PDF файлы (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (!m_context.commitBlockEdits())
        return;
    if (!currentDocument->saveAs(path)) {
        // The reason is what the user can act on (no rights, a full disk).
        m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1"))
                .arg(currentDocument->lastError()));
        return;
    }
    m_context.setTabPath(m_context.currentTab(), QFileInfo(path).absoluteFilePath());
    m_context.documentModified();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Сохранено как: %1")).arg(QFileInfo(path).fileName()));
}

bool SavingPart::confirmSave()
{
    const PdfDocument *currentDocument = &m_context.document();
    if (!currentDocument->isModified() && !m_context.pdfView().ocrBlocksDirty)
        return true;
    switch (m_context.prompts().unsavedChanges(m_context.frameWidget())) {
    case 0:
        // Going on is safe only when nothing is left unsaved: a commit that
        // failed keeps its edits in the view and the caller must stop.
        return saveCurrentDocument() && !m_context.pdfView().ocrBlocksDirty
            && !currentDocument->isModified();
    case 1:
        return true;
    default:
        return false;
    }
}

bool SavingPart::confirmSaveOtherDocument(PdfDocument &document, bool reasonAlone)
{
    switch (m_context.prompts().unsavedChanges(m_context.frameWidget())) {
    case 0:
        if (!document.save(document.filePath())) {
            const QString reason = document.lastError();
            m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"),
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

bool SavingPart::confirmSaveAllDocuments()
{
    if (!confirmSave())
        return false;
    for (int i = 0; i < m_context.tabCount(); ++i) {
        if (i == m_context.currentTab())
            continue;
        const std::shared_ptr<PdfDocument> document = m_context.tabDocument(i);
        if (!document || !document->isModified())
            continue;
        if (!confirmSaveOtherDocument(*document, true))
            return false;
    }
    return true;
}

bool SavingPart::hasUnsavedDocuments() const
{
    for (int i = 0; i < m_context.tabCount(); ++i) {
        const std::shared_ptr<PdfDocument> document = m_context.tabDocument(i);
        if (document && document->isOpen() && document->isModified())
            return true;
    }
    return false;
}

bool SavingPart::prepareForUpdate()
{
    UpdateSaveHooks hooks;
    hooks.isBusy = [this] { return m_context.isBusy(); };
    hooks.hasUnsavedDocuments
        = [this] { return hasUnsavedDocuments() || m_context.pdfView().ocrBlocksDirty; };
    hooks.currentNeedsSave = [this] { return currentHasUnsavedChanges(); };
    hooks.currentHasPath = [this] {
        const int current = m_context.currentTab();
        return current >= 0 && !m_context.tabPath(current).isEmpty();
    };
    hooks.saveCurrent = [this] { onSave(); };
    hooks.saveCurrentAs = [this] { onSaveAs(); };
    hooks.otherModifiedDocuments = [this] {
        QList<UpdateSaveHooks::OtherDocument> others;
        for (int i = 0; i < m_context.tabCount(); ++i) {
            if (i == m_context.currentTab())
                continue;
            const std::shared_ptr<PdfDocument> document = m_context.tabDocument(i);
            if (!document || !document->isOpen() || !document->isModified())
                continue;
            others.append({ document, m_context.tabPath(i),
                [this, i](const QString &path) { m_context.setTabPath(i, path); } });
        }
        return others;
    };
    hooks.refresh = [this] { m_context.documentModified(); };
    return prepareDocumentsForUpdate(m_context.frameWidget(), m_context.prompts(), hooks);
}

bool SavingPart::autoSaveCopyWithBlockEdits(QString *error)
{
    PdfDocument *currentDocument = &m_context.document();
    // A commit would drop the view's blocks, close the editor the user may
    // be typing in and lose the undo history; the file gets the same content
    // all the same.
    const std::shared_ptr<PdfDocument> copy = currentDocument->workingCopy();
    if (!copy) {
        *error = uiTranslate(QStringLiteral("Не удалось подготовить копию документа."));
        return false;
    }
    if (!m_context.writeBlockEdits(*copy, error))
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

void SavingPart::autoSaveIfNeeded()
{
    if (m_context.isBusy(WindowContext::Busy::Operation))
        return;
    PdfDocument *currentDocument = &m_context.document();
    if (!currentHasUnsavedChanges() || currentDocument->filePath().isEmpty())
        return;
    if (m_context.isBusy(WindowContext::Busy::Ocr))
        return;
    // Pending block edits reach the file through a copy: the view keeps them
    // uncommitted and the document counts as modified until a save or the
    // close question commits them.
    QString error;
    bool saved = false;
    if (m_context.pdfView().ocrBlocksDirty) {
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
        m_context.showStatus(text);
        if (!m_autoSaveFailing)
            m_context.prompts().info(
                m_context.frameWidget(), QStringLiteral("Автосохранение"), text);
        m_autoSaveFailing = true;
        m_context.documentModified();
        return;
    }
    m_autoSaveFailing = false;
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Автосохранено: %1"))
                             .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

void SavingPart::saveOrSaveAs()
{
    const PdfDocument &document = m_context.document();
    if (!document.isOpen())
        return;
    if (document.filePath().isEmpty())
        onSaveAs();
    else
        onSave();
}

void SavingPart::setupAutoSaveTimer()
{
    QSettings settings;
    if (StoredSettings::autoSave(settings))
        m_autoSaveTimer->start(StoredSettings::autoSaveMinutes(settings) * 60 * 1000);
    else
        m_autoSaveTimer->stop();
}
