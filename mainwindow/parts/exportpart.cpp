/*
 * Saves and exports the current document: one file dialog picks the format, and its row in the
 * format table decides whether the document is saved as PDF, handed to the compression hook,
 * passed to the scanned-copy dialog or exported through a background task. PDF saving, general
 * export and text export commit pending block edits first; the scanned copy paints them over the
 * rendered page instead and leaves them pending. The two long runs hold the window busy, show a
 * cancellable progress dialog and release the busy state through a scope guard on early exits.
 */
#include "mainwindow/parts/exportpart.h"

#include "mainwindow/backgroundprogress.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/damagedfile.h"
#include "app/dialogkit.h"
#include "app/filenames.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "export/exportformats.h"
#include "export/pendingblocks.h"
#include "export/scanneddialog.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>

#include <atomic>

namespace {

// Keeps the order of exportFormats(), because showSaveExportDialog() turns a position in this list
// back into a row of that table. Skipping or sorting filters here would select the wrong format.
QStringList translatedFilters()
{
    QStringList filters;
    for (const ExportFormat &row : exportFormats())
        filters << uiTranslate(row.filter);
    return filters;
}

// Shared by both long exports. Closing and resetting are left to the caller: with Qt's defaults
// the dialog would reset and hide itself once the value reached the maximum, although the last
// page's data may still have to be written.
void prepareProgress(QProgressDialog &progress, int maximum)
{
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setRange(0, maximum);
    progress.setValue(0);
}

} // namespace

ExportPart::ExportPart(WindowContext &context, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_hooks(std::move(hooks))
{
    CommandTable &table = m_context.commands();
    table.provide("save-as", "Сохранить как", [this] { showSaveExportDialog(); });
    table.provide("export-text", "Экспорт текста", [this] { onExportOcrText(); });
}

// Runs the choice in a fixed order: path, format, suffix, then the branch for the format's action.
// Scanned and compressed copies leave early because they have their own follow-up; the resolution
// is asked only for picture formats, and cancelling that question ends the command with nothing
// written.
void ExportPart::showSaveExportDialog()
{
    QWidget *frame = m_context.frameWidget();
    PdfDocument &document = m_context.document();
    if (!m_context.hasDocument()) {
        m_context.prompts().info(frame, QStringLiteral("Сохранить как"),
            uiTranslate(QStringLiteral("Нет открытого документа.")));
        return;
    }
    if (m_context.isBusy())
        return;
    const QStringList filters = translatedFilters();
    const QString own = document.filePath();
    // Accepting the proposal unchanged targets the document's own file, which savePdf()
    // recognises. A document without a path is offered document.pdf in the home folder.
    const QString proposal = own.isEmpty()
        ? QDir::home().filePath(QStringLiteral("document.pdf"))
        : QFileInfo(own).absoluteDir().filePath(QFileInfo(own).fileName());
    QString selected;
    QString path = m_context.prompts().saveFileNameAndFilter(frame,
        QStringLiteral("Сохранить как / Экспорт"), proposal, exportFilterString(filters), &selected);
    if (path.isEmpty())
        return;
    // The format is settled from the path as typed together with the chosen filter, before the
    // suffix is adjusted to match that format.
    const ExportFormat &format = exportFormats().at(exportFormatRow(path, selected, filters));
    path = pathWithExportSuffix(path, format);

    if (format.action == QLatin1String("scanned-pdf")) {
        showScannedPdfExportDialog(withLocalizedPdfSuffix(path, QStringLiteral("scanned")));
        return;
    }
    if (format.action == QLatin1String("compressed-pdf")) {
        const QString target = withLocalizedPdfSuffix(path, QStringLiteral("compressed"));
        // The hook is optional. Without it the compress-pdf command is triggered, if the table has
        // one, so the choice still gets an answer.
        if (m_hooks.compressedExport)
            m_hooks.compressedExport(target);
        else if (QAction *command = m_context.commands().command(QStringLiteral("compress-pdf")))
            command->trigger(); // the disabled command's own notice
        return;
    }
    // Formats that are not pictures pass this value on unasked; picture formats start from it and
    // accept 72 to 600.
    int dpi = 150;
    if (format.picture
        && !m_context.prompts().integer(frame, QStringLiteral("Разрешение"),
            QStringLiteral("DPI (72–600):"), 150, 72, 600, 1, &dpi))
        return;
    if (format.action == QLatin1String("pdf"))
        savePdf(path);
    else
        exportAs(path, format.action, format.suffix, dpi);
}

// Saving onto the document's own file and saving elsewhere differ in three ways: only the first
// asks about a damaged original, they call save() and saveAs() respectively, and only the second
// moves the tab to the new path. The damage question comes before the commit, so declining it
// leaves the block edits pending.
void ExportPart::savePdf(const QString &path)
{
    QWidget *frame = m_context.frameWidget();
    PdfDocument &document = m_context.document();
    const QString own = document.filePath();
    // Both sides are made absolute, so a relative spelling of the same path still matches. A
    // document that has no path is always saved as a new file.
    const bool ontoOwnFile
        = !own.isEmpty() && QFileInfo(own).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
    if (ontoOwnFile && !confirmSavingOverDamagedFile(frame, m_context.prompts(), document, own))
        return;
    // The saved file holds what the user sees, pending block edits too.
    if (!m_context.commitBlockEdits())
        return;
    const bool saved = ontoOwnFile ? document.save(path) : document.saveAs(path);
    if (!saved) {
        m_context.prompts().error(frame, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить:\n%1")).arg(document.lastError()));
        return;
    }
    if (!ontoOwnFile)
        m_context.setTabPath(m_context.currentTab(), QFileInfo(path).absoluteFilePath());
    m_context.documentModified();
    m_context.pageListChanged();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Сохранено: %1")).arg(QFileInfo(path).fileName()));
}

// Asks everything first, then commits edits, then marks the window busy and starts the task.
// Refusing the overwrite question therefore changes neither the document nor the disk.
void ExportPart::exportAs(const QString &path, const QString &action, const QString &suffix, int dpi)
{
    QWidget *frame = m_context.frameWidget();
    // Shared ownership, not just a reference: the task's lambda holds a copy, so the document
    // stays alive while the event loop runs during the export.
    const std::shared_ptr<PdfDocument> document = m_context.openDocument(&m_context.document());
    if (!document)
        return;
    const int pages = document->pageCount();
    const bool numbered = writesNumberedPictures(action) && pages > 1;
    if (numbered) {
        // The file dialog asked about the name the user typed, not about
        // the numbered files the export writes in its place.
        const QStringList files = numberedPictureFiles(path, pages);
        // One existing file is enough to ask, and the answer covers the whole series. The question
        // names the pattern rather than a single file: plan_001.png is shown as plan_NNN.png.
        const bool anyExists = std::any_of(
            files.begin(), files.end(), [](const QString &file) { return QFileInfo::exists(file); });
        if (anyExists
            && !m_context.prompts().question(frame, QStringLiteral("Экспорт"),
                uiTranslate(QStringLiteral("Файлы «%1» уже существуют. Заменить их?"))
                    .arg(QFileInfo(files.first()).fileName().replace(
                        QStringLiteral("_001."), QStringLiteral("_NNN."))),
                uiTranslate(QStringLiteral("Заменить")), uiTranslate(QStringLiteral("Отмена"))))
            return;
    }
    // The copy shows what the user sees: pending block edits go in first.
    if (!m_context.commitBlockEdits())
        return;

    using Busy = WindowContext::Busy;
    m_context.beginBusy(Busy::Operation);
    // The window's own progress marker runs beside the dialog, as for the
    // other long commands, and goes with the run however it ends.
    m_context.showProgress(0);
    auto busy = qScopeGuard([this] {
        m_context.showProgress(-1);
        m_context.endBusy(Busy::Operation);
    });
    // Pictures go page by page on a pool thread: the window keeps painting
    // and the user may stop between pages.
    QProgressDialog progress(uiTranslate(QStringLiteral("Экспорт документа...")),
        uiTranslate(QStringLiteral("Отмена")), 0, pages, frame);
    prepareProgress(progress, pages);
    // Set on the window's thread and read by the running export, hence atomic; the shared pointer
    // keeps it valid for whichever side lets go last.
    const PdfDocument::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    connect(&progress, &QProgressDialog::canceled, &progress, [cancel] { cancel->store(true); });
    // The dialog outlives the task: the run waits for it even when cancelled.
    // Page news reach the window only while the dialog is there.
    QProgressDialog *shown = &progress;
    // Called from the task's thread, so it touches no widget itself and only queues the update to
    // the dialog's thread. Page 3 of 8 moves the window's marker to 37; a count of zero gives 0
    // instead of a division by zero.
    auto onPage = [this, shown](int page, int count) {
        QMetaObject::invokeMethod(
            shown,
            [this, shown, page, count] {
                shown->setValue(page);
                m_context.showProgress(count > 0 ? page * 100 / count : 0);
            },
            Qt::QueuedConnection);
    };
    const bool written = *backgroundprogress::run(progress,
        [document, path, action, dpi, cancel, onPage] {
            return document->exportDocument(action, path, dpi, cancel, onPage);
        },
        true);
    // Page news still queued would bring the marker back under a message
    // box's event loop.
    QCoreApplication::removePostedEvents(shown, QEvent::MetaCall);
    // Busy ends here rather than at return, so the messages below appear over a window that is
    // free again. Dismissing the guard first keeps endBusy() from running twice.
    busy.dismiss();
    m_context.showProgress(-1);
    m_context.endBusy(Busy::Operation);
    // Tested before the result, so a stopped run is reported as cancelled and not as an export
    // error.
    if (cancel->load()) {
        m_context.showStatus(uiTranslate(QStringLiteral("Экспорт отменён.")));
        return;
    }
    if (!written) {
        m_context.prompts().error(frame, QStringLiteral("Ошибка экспорта"),
            uiTranslate(QStringLiteral("Не удалось экспортировать:\n%1")).arg(document->lastError()));
        return;
    }
    QString report = QFileInfo(path).fileName();
    // The typed name is not on disk in this case, so the report adds the pattern: plan.v2.png is
    // described as plan.v2_N.png.
    if (numbered) {
        report += uiTranslate(QStringLiteral(" (страницы пронумерованы: %1_N.%2)"))
                      .arg(QFileInfo(path).completeBaseName(), suffix);
    }
    m_context.showStatus(uiTranslate(QStringLiteral("Экспортировано: %1")).arg(report));
}

// Writes the text of all pages as UTF-8. The commit of block edits must come before the
// extraction, or the file would miss what is still pending in the view.
void ExportPart::onExportOcrText()
{
    if (!m_context.hasDocument() || m_context.isBusy())
        return;
    QWidget *frame = m_context.frameWidget();
    QString path = m_context.prompts().saveFileName(
        frame, QStringLiteral("Экспорт текста"), QString(), QStringLiteral("Текст (*.txt)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        path += QStringLiteral(".txt");
    if (!m_context.commitBlockEdits())
        return;
    QString text = m_context.document().extractAllTextAllPages();
    // Line ends are reduced to \n because the file is opened in text mode, which writes the
    // platform's own ending for each. The pair goes first: replacing a lone \r before it would
    // turn one \r\n into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure in
    // any of the three steps leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0
        || !file.commit()) {
        m_context.prompts().error(
            frame, QStringLiteral("Ошибка"), uiTranslate(QStringLiteral("Не удалось записать файл")));
        return;
    }
    m_context.showStatus(
        uiTranslate(QStringLiteral("Текст экспортирован в %1")).arg(QFileInfo(path).fileName()));
}

// Serves both the preview and the final copy, so the two show the same pending edits. It returns a
// null picture without a document or when rendering fails, and callers have to cope with that.
QImage ExportPart::renderPageForScannedExport(int page, double scale) const
{
    if (!m_context.hasDocument())
        return {};
    const PdfDocument &document = m_context.document();
    // The copy looks printed, then scanned: the page as it goes to paper,
    // its text smoothed in grey.
    QImage picture = document.renderPageAreaForPrint(page, scale, QRect(0, 0, 1 << 30, 1 << 30), true)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const PdfView &view = m_context.pdfView();
    // The view holds blocks for one page only; other pages are already complete in the document
    // and need nothing painted on top.
    if (picture.isNull() || view.ocrBlocks.empty() || view.ocrBlocksPage != page)
        return picture;
    paintPendingBlocks(picture, view.ocrBlocksWithEdits(), document.pageSize(page).height(), scale);
    return picture;
}

// Returns true only when the copy was written and opened; cancelling, a refused overwrite and
// errors all give false.
bool ExportPart::showScannedPdfExportDialog(const QString &path)
{
    QWidget *frame = m_context.frameWidget();
    const QString title = QStringLiteral("Сканированный PDF");
    if (!m_context.hasDocument()) {
        m_context.prompts().info(frame, title, uiTranslate(QStringLiteral("Нет открытого документа.")));
        return false;
    }
    if (m_context.isBusy())
        return false;
    ScannedPdfExportOptions options = loadScannedPdfDefaults();
    const QString own = m_context.document().filePath();
    options.outputPath = !path.isEmpty()
        ? withLocalizedPdfSuffix(path, QStringLiteral("scanned"))
        : suggestedSiblingPdfPath(own, QStringLiteral("scanned"),
            own.isEmpty() ? QStringLiteral("document") : QFileInfo(own).completeBaseName());

    const int pages = m_context.document().pageCount();
    auto preview = [this, pages](const ScannedPdfExportOptions &chosen) {
        // Shows the page on screen, held within the document: with 10 pages, 12 becomes 9 and -1
        // becomes 0. Below two pages the clamp is skipped, since an empty document would give it
        // an upper bound under the lower one.
        const int page = pages >= 2 ? std::clamp(m_context.pdfView().currentPage, 0, pages - 1) : 0;
        ScannedPdfExportOptions reduced = chosen;
        // Works on a copy with a fixed resolution and scale, so a high chosen dpi does not slow
        // the preview and stays intact for the export.
        reduced.dpi = 140;
        return applyScannedPdfEffect(renderPageForScannedExport(page, 1.35), reduced, page, true);
    };
    ScannedExportDialog dialog(options, preview, m_context.prompts(), frame);
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return false;
    options = dialog.options();
    if (options.outputPath.isEmpty()) {
        m_context.prompts().info(frame, title, uiTranslate(QStringLiteral("Укажите файл результата.")));
        return false;
    }
    // The path gets its final form before the existence check, so the question concerns the very
    // file that will be replaced.
    options.outputPath = scannedOutputPath(options.outputPath);
    if (QFileInfo::exists(options.outputPath)
        && !m_context.prompts().question(frame, title,
            uiTranslate(QStringLiteral("Файл уже существует. Перезаписать?")),
            uiTranslate(QStringLiteral("Перезаписать")), uiTranslate(QStringLiteral("Отмена"))))
        return false;
    return writeScannedPdf(options);
}

// Renders, applies the effect and draws one page at a time on the window's thread. Page sizes come
// from the document held here, while the pictures come from the window's current document, so both
// must stay the same one throughout the run.
bool ExportPart::writeScannedPdf(const ScannedPdfExportOptions &options)
{
    QWidget *frame = m_context.frameWidget();
    const QString errorTitle = QStringLiteral("Ошибка экспорта");
    const std::shared_ptr<PdfDocument> document = m_context.openDocument(&m_context.document());
    if (!document)
        return false;
    const int n = document->pageCount();
    // The copy is written beside the target and takes its name only when
    // complete, so a failed or cancelled run leaves the old file alone.
    QSaveFile file(options.outputPath);
    if (n < 1 || !file.open(QIODevice::WriteOnly)) {
        m_context.prompts().info(frame, errorTitle, uiTranslate(QStringLiteral("Не удалось создать PDF файл.")));
        return false;
    }
    QPdfWriter writer(&file);
    writer.setResolution(options.dpi);
    // Converts points to millimetres: 595 x 842 becomes about 210 x 297. A quarter turn swaps the
    // sides to fit the rotated picture. QPdfWriter applies a new size to the page started next, so
    // this must run before painter.begin() for the first page and before newPage() for the others.
    auto pageGeometry = [&](int page) {
        QSizeF size = document->pageSize(page);
        if (options.rotation == 90 || options.rotation == 270)
            size.transpose();
        const QSizeF mm(size.width() / 72.0 * 25.4, size.height() / 72.0 * 25.4);
        writer.setPageSize(
            QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    pageGeometry(0);
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        m_context.prompts().info(frame, errorTitle, uiTranslate(QStringLiteral("Не удалось создать PDF файл.")));
        return false;
    }

    using Busy = WindowContext::Busy;
    m_context.beginBusy(Busy::Operation);
    auto busy = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });
    QProgressDialog progress(uiTranslate(QStringLiteral("Экспорт сканированного PDF...")),
        uiTranslate(QStringLiteral("Отмена")), 0, n, frame);
    prepareProgress(progress, n);
    bool failed = false;
    bool cancelled = false;
    for (int i = 0; i < n; ++i) {
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        // Points are 1/72 inch, so 300 dpi gives a scale of about 4.17 and a picture matching the
        // writer's pixel size at the same resolution.
        QImage picture = applyScannedPdfEffect(
            renderPageForScannedExport(i, options.dpi / 72.0), options, i, false);
        if (picture.isNull()) {
            failed = true;
            break;
        }
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), picture);
        // Frees the full-size page picture before events are handled and the next page begins.
        picture = QImage();
        // For a window-modal dialog setValue() also processes events, which is how a click on
        // Cancel gets through. It is noticed at the top of the next round, so a click during the
        // last page comes too late and the copy is kept.
        progress.setValue(i + 1);
        m_context.showProgress((i + 1) * 100 / n);
        m_context.showStatus(uiTranslate(QStringLiteral("Экспорт сканированного PDF: страница %1 из %2"))
                                 .arg(i + 1)
                                 .arg(n));
        if (i + 1 < n) {
            pageGeometry(i + 1);
            if (!writer.newPage()) {
                failed = true;
                break;
            }
        }
    }
    // Ending the painter finishes the PDF in the file; it has to happen before commit(), which
    // would otherwise publish an incomplete document.
    painter.end();
    progress.close();
    m_context.showProgress(-1);
    if (cancelled) {
        file.cancelWriting();
        m_context.showStatus(uiTranslate(QStringLiteral("Экспорт сканированного PDF отменён")));
        return false;
    }
    // After a failed page commit() is not even tried. A committed file that turns out empty counts
    // as a failure too.
    if (failed || !file.commit() || QFileInfo(options.outputPath).size() < 1) {
        if (failed)
            file.cancelWriting();
        m_context.prompts().info(frame, errorTitle,
            uiTranslate(QStringLiteral("Не удалось сохранить сканированный PDF.")));
        return false;
    }
    // The busy state is released before the new file is opened in the window, and the guard is
    // dismissed so that it is not released again on return.
    busy.dismiss();
    m_context.endBusy(Busy::Operation);
    const QString saved = uiTranslate(QStringLiteral("Сканированный PDF сохранён: %1"))
                              .arg(QFileInfo(options.outputPath).fileName());
    m_context.showStatus(saved);
    m_context.openFile(QFileInfo(options.outputPath).absoluteFilePath());
    m_context.showStatus(saved + uiTranslate(QStringLiteral(" · открыт в новой вкладке")));
    return true;
}
