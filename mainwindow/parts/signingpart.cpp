/*
 * Gathers what the signing dialog needs into one setup: the open document and its path, the batch
 * lists, and callbacks into the window. The dialog thus reaches the status line, file opening and
 * the frame without knowing the window itself. Nothing is shown if the window is busy or pending
 * block edits cannot be committed.
 */
#include "mainwindow/parts/signingpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/prompts.h"
#include "pdf/pdfdocument.h"
#include "signing/certificatedetails.h"
#include "signing/signingdialog.h"

#include <QWidget>

SigningPart::SigningPart(WindowContext &context, FileOpener openFile, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_openFile(std::move(openFile))
{
    m_context.commands().provide(
        "digital-signature", "Подписать", [this] { showSignatureDialog(); });
}

void SigningPart::showSignatureDialog(bool shellMode, const QStringList &batchPaths,
    const QStringList &skippedPaths, const QString &inputOverridePath)
{
    if (m_context.isBusy())
        return;
    SigningDialogSetup setup;
    setup.parent = m_context.frameWidget();
    setup.prompts = &m_context.prompts();
    if (m_context.hasDocument()) {
        // Block edits in the view are part of the document a PDF copy signs.
        if (!m_context.commitBlockEdits())
            return;
        // The setup may end up without a document, and then its path stays unset too.
        setup.document = m_context.openDocument(&m_context.document());
        if (setup.document) {
            const int tab = m_context.currentTab();
            // The current tab's path is preferred; the document's own path serves only when there
            // is no current tab, that is, when the index is negative.
            setup.documentPath = tab >= 0 ? m_context.tabPath(tab) : setup.document->filePath();
        }
    }
    setup.shellMode = shellMode;
    setup.batchPaths = batchPaths;
    setup.skippedPaths = skippedPaths;
    setup.inputOverridePath = inputOverridePath;
    setup.showStatus = [this](const QString &text) { m_context.showStatus(text); };
    // An opener that was not supplied counts as a failed opening, since calling an empty
    // std::function would throw.
    setup.openFile = [this](const QString &path) { return m_openFile ? m_openFile(path) : false; };
    setup.showCertificateDetails = [this](QWidget *parent, const SigningCertificate &certificate) {
        CertificateDetails::show(parent, certificate, &m_context.prompts());
    };
    setup.showWindow = [this] {
        QWidget *frame = m_context.frameWidget();
        frame->show();
        frame->raise();
        frame->activateWindow();
    };
    showSigningDialog(setup);
}
