#include "mainwindow/parts/compresspdfpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "export/compressiondialog.h"
#include "pdf/pdfdocument.h"

#include <QScopeGuard>
#include <QWidget>

CompressPdfPart::CompressPdfPart(WindowContext &context, FileOpener openFile, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_openFile(std::move(openFile))
{
    m_context.commands().provide(
        "compress-pdf", "Сжать PDF", [this] { showCompressedPdfExportDialog(QString(), false); });
}

bool CompressPdfPart::showCompressedPdfExportDialog(const QString &outputPath, bool shell)
{
    QWidget *frame = m_context.frameWidget();
    const QString title = uiTranslate(QStringLiteral("Сжатый PDF"));
    if (!m_context.hasDocument()) {
        m_context.prompts().info(
            frame, title, uiTranslate(QStringLiteral("Нет открытого документа.")));
        return false;
    }
    if (m_context.isBusy())
        return false;
    // The copy, its forecast and the search's copy show what the user sees.
    if (!m_context.commitBlockEdits())
        return false;
    const std::shared_ptr<PdfDocument> document = m_context.openDocument(&m_context.document());
    if (!document)
        return false;

    // The window stays busy while the dialog is open: the copy and the
    // forecasts hold the engine's lock on the pool, which an auto-save or
    // an opening file would otherwise wait for on the GUI thread.
    using Busy = WindowContext::Busy;
    m_context.beginBusy(Busy::Operation);
    auto busy = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });
    CompressionDialog dialog(document, m_context.prompts(), outputPath, shell, frame);
    runAppDialog(dialog);
    busy.dismiss();
    m_context.endBusy(Busy::Operation);
    if (dialog.result() != QDialog::Accepted || dialog.writtenPath().isEmpty())
        return false;

    const QString path = dialog.writtenPath();
    const QString message
        = CompressionDialog::savedMessage(path, dialog.writtenBytes(), dialog.sourceBytes());
    m_context.showStatus(message);
    const QString opened = message + uiTranslate(QStringLiteral(" · открыт в новой вкладке"));
    if (!shell) {
        if (m_openFile)
            m_openFile(path);
        m_context.showStatus(opened);
    } else if (dialog.openResultWanted()) {
        if (m_openFile)
            m_openFile(path);
        frame->show();
        frame->raise();
        frame->activateWindow();
        m_context.showStatus(opened);
    }
    return true;
}
