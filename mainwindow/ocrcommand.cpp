// The whole-document recognition command: its action and key, and the
// progress dialog that starts the run and stays beside the window.

#include "mainwindow/mainwindow.h"

#include "app/translation.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "pdf/pdfdocument.h"

#include <QAction>
#include <QKeySequence>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

void MainWindow::showOcrProgressDialog()
{
    if (ocrBusy)
        return;
    // A dialog already open, also one showing a finished run, is the one
    // the user gets: a new run starts only after it was closed.
    for (QDialog *open : findChildren<QDialog *>()) {
        if (open->property("ocrDocumentProgress").toBool()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    if (documentOcrRunning)
        return;
    if (!applyPendingOcrEdits())
        return;

    OcrProgressDialog::Subject subject;
    subject.loaded = currentDocument->isOpen();
    subject.filePath = currentDocument->filePath();
    subject.pageCount = subject.loaded ? currentDocument->pageCount() : 0;
    subject.languages
        = QSettings().value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();
    auto *dialog = new OcrProgressDialog(this, &documentOcrRunning, subject);
    dialog->adjustSize();
    dialog->show();
    dialog->anchor();
    if (!subject.loaded)
        return;

    ocrDocument = currentDocument->shared_from_this();
    beginBusySection(documentOcrRunning);
    QPointer<OcrProgressDialog> guarded(dialog);
    QPointer<QProgressBar> bar(dialog->progressBar());
    QPointer<QListWidget> log(dialog->logList());
    QPointer<QPushButton> pause(dialog->pauseButton());
    QPointer<QPushButton> cancel(dialog->cancelButton());
    QTimer::singleShot(120, Qt::PreciseTimer, this, [this, guarded, bar, log, pause, cancel] {
        if (!guarded) {
            // Only the window's end takes the dialog first; the run it was
            // to show is given up.
            ocrDocument.reset();
            endBusySection(documentOcrRunning);
            return;
        }
        if (bar) {
            bar->setValue(0);
            bar->setFormat(uiTranslate(QStringLiteral("%p% · анализ текстовых блоков")));
        }
        appendOcrLog(log, uiTranslate(QStringLiteral("• Запуск OCR документа")), true);
        runOcrDocument(bar, log, pause, cancel);
        if (!guarded)
            return;
        if (pause)
            pause->setEnabled(false);
        if (cancel) {
            cancel->setText(uiTranslate(QStringLiteral("Закрыть")));
            cancel->setEnabled(true);
        }
    });
}
