// The file-manager verbs run from a window that is never shown: the verb's
// notice or dialog, then the end of the process.

#include "mainwindow/mainwindow.h"


#include "app/prompts.h"
#include "app/shellverbs.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

void MainWindow::endShellRun(bool quitWhenDone, int exitCode)
{
    // A window that has become visible keeps the process alive, even when the run was asked to
    // quit at its end.
    if (quitWhenDone && !isVisible())
        QCoreApplication::exit(exitCode);
}

void MainWindow::runShellAction(const QString &verb, const QStringList &paths, bool quitWhenDone)
{
    const ShellVerbs::Plan plan = ShellVerbs::plan(verb, paths);
    switch (plan.action) {
    case ShellVerbs::Plan::Nothing:
        endShellRun(quitWhenDone, 0);
        return;
    case ShellVerbs::Plan::Notice:
        prompts().info(this, plan.title, plan.text);
        endShellRun(quitWhenDone, 0);
        return;
    case ShellVerbs::Plan::PageTools:
        // Runs once control is back in the event loop. The lambda holds its own copy of the files
        // because `plan` is gone by then, and with `this` as context it is dropped if the window
        // is destroyed first.
        QTimer::singleShot(0, this, [this, files = plan.files, quitWhenDone] {
            // With no page tools dialog set, nothing would ever call the completion callback, so
            // the run ends here, with exit code 1.
            if (!m_verbDialogs.pageTools) {
                endShellRun(quitWhenDone, 1);
                return;
            }
            // The run ends with the dialog, unless its result opened the window.
            m_verbDialogs.pageTools(files, [this, quitWhenDone] { endShellRun(quitWhenDone, 0); });
        });
        return;
    case ShellVerbs::Plan::CompressedPdf:
        // Needs at least one file in the plan. The document is opened before the dialog is queued,
        // since the dialog is shown only if a document is open by then.
        openFile(plan.files.first());
        QTimer::singleShot(0, this, [this, quitWhenDone] {
            if (m_verbDialogs.compressedPdf && currentDocument->isOpen())
                m_verbDialogs.compressedPdf();
            endShellRun(quitWhenDone, 0);
        });
        return;
    case ShellVerbs::Plan::Signature: {
        const QStringList files = plan.files;
        const QStringList others = plan.otherFiles;
        QTimer::singleShot(0, this, [this, files, others, quitWhenDone] {
            // For three files the status line starts at "1 из 3"; a single file leaves it
            // unchanged.
            if (files.size() > 1)
                statusLabel->setText(
                    uiTranslate(QStringLiteral("Подписание PDF 1 из %1")).arg(files.size()));
            if (m_verbDialogs.signature)
                m_verbDialogs.signature(files, others);
            // Follows directly on the signature call, which gets no completion callback, so that
            // call has to last until its work is done.
            endShellRun(quitWhenDone, 0);
        });
        return;
    }
    }
}
