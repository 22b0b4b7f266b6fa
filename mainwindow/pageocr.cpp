// Recognition of the current page, a framed region or a picture block, and
// the font matching a recognised block gets before its first edit. Each runs
// one page function in a one-page job while the GUI thread waits behind an
// application-modal progress dialog; the window stays busy meanwhile, so
// paths opened from outside wait until the command ends.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "ocr/workflow/pageocrjob.h"
#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

namespace {

// Three commands here share one pattern: they copy what the work needs into a request, mark the
// window busy through ocrBusy, and let runOnePageJob() block until the job has ended. As each of
// them tests ocrBusy on entry, a second one started meanwhile returns at once. Page recognition
// merges its result with the blocks to keep and passes them through ocrPage and onOcrFinished() to
// the view, which then enters edit mode. Font matching writes into the caller's block instead, and
// picture recognition into the view's active block. A cancelled run changes no blocks.
QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

QString ocrLanguages()
{
    return QSettings().value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();
}

// With nothing stored this gives 0.0. Callers hand the value to PageOcrRules and take the zoom
// from there, so it is not used as a zoom directly.
double renderZoomSetting()
{
    return QSettings().value(QStringLiteral("ocr/renderZoom"), 0.0).toDouble();
}

// The progress dialog every command here shows, before its own touches.
void prepareProgressDialog(QProgressDialog &dialog, const char *label)
{
    dialog.setLabelText(tr8(label));
    dialog.setCancelButtonText(tr8("Отмена"));
    dialog.setRange(0, 100);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // By default QProgressDialog resets and hides itself on reaching its maximum. The job may
    // report 100 before it has ended, so closing is left to its finished signal.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

// Test `cancelled` before `result`: a page may have been delivered before the cancel took effect.
struct OnePageRun {
    bool cancelled = false;
    OcrPageResult result;
};

// Runs `function` as the one page of a job behind `dialog` (through the
// dialog kit, so tests can drive it) and waits for the job's end. The
// dialog's cancel, or its dismissal while the job still works, cancels the
// job; `onStage` sees each progress step while the job is not cancelled.
OnePageRun runOnePageJob(QProgressDialog &dialog, OcrDocumentJob::PageFunction function,
    const std::function<void(int, const QString &)> &onStage)
{
    OnePageRun run;
    // These values stand if the job ends without delivering a page. Page recognition then reports
    // that no text was found, and font matching takes it as a failure because the status is not
    // Done.
    run.result.page = -1;
    run.result.status = OcrPageResult::NoText;
    OcrDocumentJob job(1, 1, std::move(function));
    // The job's handlers refer to locals of this function, so it must not return before the job
    // has finished.
    bool finished = false;
    QObject::connect(&job, &OcrDocumentJob::finished, &dialog, [&] {
        finished = true;
        // After a cancel the dialog is already hidden and has nothing to accept; the flag alone
        // then tells the code below that the job has ended.
        if (dialog.isVisible())
            dialog.accept();
    });
    QObject::connect(&job, &OcrDocumentJob::pageReady, &dialog,
        [&run](const OcrPageResult &result) { run.result = result; });
    QObject::connect(
        &job, &OcrDocumentJob::stageProgress, &dialog, [&](int, int percent, const QString &stage) {
            if (job.isCancelled())
                return;
            // For a modal dialog setValue() also processes events, so a click on cancel can be
            // handled inside this call.
            dialog.setValue(percent);
            dialog.setLabelText(stage);
            // Callers without a progress display of their own pass an empty function, and calling
            // that would throw.
            if (onStage)
                onStage(percent, stage);
        });
    QObject::connect(&dialog, &QProgressDialog::canceled, &job, &OcrDocumentJob::cancel);
    // Started from the event loop, so the job begins once the dialog runs. A finish that came
    // before the dialog was visible would skip accept() and leave nothing to close it.
    QTimer::singleShot(0, &job, &OcrDocumentJob::start);
    runAppDialog(dialog);
    if (!finished) {
        // Nobody is left to watch the job: a dialog gone before the end
        // means the user stopped it.
        job.cancel();
        QEventLoop loop;
        QObject::connect(&job, &OcrDocumentJob::finished, &loop, &QEventLoop::quit);
        // Tested again because cancel() may have finished the job before the loop was connected;
        // the quit would then be missed and exec() would not return.
        if (!finished)
            loop.exec();
    }
    dialog.hide();
    // Read after the job's end, so a late cancel still counts even if the page result has arrived.
    run.cancelled = job.isCancelled();
    return run;
}

} // namespace

void MainWindow::onRunOcr()
{
    runOcrPage(false);
}

void MainWindow::onRunOcrRegion(int page, QRectF rect)
{
    if (!isLoaded())
        return;
    // runOcrPage() takes the page from the view, not from this argument, so the view has to be
    // moved first.
    if (page >= 0 && page < currentDocument->pageCount())
        view->setCurrentPage(page);
    selectionPage = page;
    selectionRect = rect;
    runOcrPage(true);
}

void MainWindow::runOcrPage(bool region)
{
    if (!isLoaded() || ocrBusy || documentOcrRunning)
        return;
    const int page = view->currentPage;
    const QSizeF pageSize = currentDocument->pageSize(page);
    // From here on the area alone decides: if no usable one comes back, a region command goes on
    // as a whole-page run, with the question about lost edits.
    const std::optional<QRectF> area
        = PageOcrRules::usableRegion(region, selectionPage, selectionRect, page, pageSize);
    // Blocks that belong to another page are not carried over; the merge below then starts from an
    // empty list.
    const bool editingPage = !view->ocrBlocks.empty() && view->ocrBlocksPage == page;
    const std::vector<TextBlock> edited
        = editingPage ? view->ocrBlocksWithEdits() : std::vector<TextBlock>();

    PageOcrRequest request;
    request.document = currentDocument->shared_from_this();
    request.page = page;
    request.pageSize = pageSize;
    request.region = area;
    request.zoom = PageOcrRules::renderZoom(pageSize, area, renderZoomSetting());
    request.languages = ocrLanguages();
    request.sortBlocks = sortReadingOrder;

    beginBusySection(ocrBusy);
    setRecognizeCommandEnabled(false);
    // Covers every return below, the refused question included. The dialog is declared later and
    // so is destroyed earlier: it is gone before the window stops being busy.
    const auto endOfCommand = qScopeGuard([this] {
        setRecognizeCommandEnabled(true);
        progressBar->hide();
        endBusySection(ocrBusy);
    });

    // A whole-page run replaces every block but the inserted pictures:
    // typed or edited text is given up only when the user says so.
    const std::vector<TextBlock> kept = PageOcrRules::keptBlocks(edited, area, pageSize.height());
    // Fewer kept than edited blocks means that some would be lost. With five blocks of which two
    // are kept the user is asked; with all five kept there is nothing to ask. Asked before the job
    // exists, so a refusal costs no work.
    if (!area && editingPage && view->ocrBlocksDirty && kept.size() < edited.size()
        && !prompts().question(this, tr8("Распознавание"),
            tr8("На странице есть несохранённые правки текстовых блоков. Распознавание "
                "заменит их распознанным текстом.\n\nРаспознать страницу заново?"),
            tr8("Распознать"), tr8("Отмена"))) {
        statusLabel->setText(tr8("Распознавание отменено; прежние изменения сохранены"));
        return;
    }

    QProgressDialog dialog(this);
    prepareProgressDialog(dialog, "Подготовка страницы");
    styleOcrProgressDialog(dialog);
    dialog.setWindowTitle(tr8("Распознавание текста"));
    dialog.resize(520, 140);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->show();

    const OnePageRun run = runOnePageJob(
        dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            // Works from the captured copy of the request and reads no window state. The request
            // also shares ownership of the document, which keeps it alive for the job.
            return recognizeEditablePage(request, cancel, progress);
        },
        [this](int percent, const QString &stage) {
            progressBar->setValue(percent);
            statusLabel->setText(stage);
        });

    // The view's blocks have not been touched up to here, so returning is enough to keep the
    // earlier edits.
    if (run.cancelled) {
        statusLabel->setText(tr8("Распознавание отменено; прежние изменения сохранены"));
        return;
    }
    if (run.result.status == OcrPageResult::Error) {
        prompts().warning(this, QStringLiteral("OCR"), run.result.message);
        return;
    }
    // An empty result ends the command before the merge, so the blocks already shown stay, even
    // those a whole-page run would have replaced.
    if (run.result.blocks.empty()) {
        statusLabel->setText(tr8("Текст не найден на странице"));
        return;
    }
    std::vector<TextBlock> blocks = kept;
    blocks.insert(blocks.end(), run.result.blocks.begin(), run.result.blocks.end());
    // The kept blocks were put in front of the recognised ones wherever they lie on the page, so
    // the merged list is ordered as a whole.
    sortReadingOrder(blocks, pageSize.width(), pageSize.height());
    // onOcrFinished() gets no page argument and reads this member, so it must be set before the
    // call.
    ocrPage = page;
    // A framed region is used up by success. After a cancel, an error or an empty result it stays
    // and can be run again.
    if (area) {
        selectionPage = -1;
        selectionRect = QRectF(0, 0, 0, 0);
    }
    onOcrFinished(std::move(blocks));
}

void MainWindow::onOcrFinished(std::vector<TextBlock> blocks)
{
    progressBar->hide();
    if (blocks.empty()) {
        statusLabel->setText(tr8("Текст не найден на странице"));
        return;
    }
    int images = 0;
    int tables = 0;
    bool inserted = false;
    // The picture flag is tested first, so a block with both flags counts as a picture. Text is
    // what remains: seven blocks with two pictures and one table leave four.
    for (const TextBlock &block : blocks) {
        if (block.isImage)
            ++images;
        else if (block.isTable)
            ++tables;
        inserted = inserted || PageOcrRules::isInsertedImageObject(block);
    }
    const int texts = int(blocks.size()) - images - tables;
    const int count = int(blocks.size());
    // A picture the user inserted is not in the page yet: the layer holds
    // unsaved edits.
    view->setOcrBlocks(blocks, ocrPage, inserted);
    // Done only on the change into edit mode; a repeated recognition does not save the state or
    // rebuild the controls again.
    if (!editMode) {
        editMode = true;
        view->setEditMode(true);
        saveActiveDocumentUiState();
        updateEditModeUi();
    }
    // Kinds with a count of zero are left out: four texts, no tables and two pictures give two
    // parts joined by a comma.
    QStringList parts;
    if (texts > 0)
        parts << tr8("%1 текст").arg(texts);
    if (tables > 0)
        parts << tr8("%1 таблиц").arg(tables);
    if (images > 0)
        parts << tr8("%1 изображений").arg(images);
    if (ocrBarLabel) {
        ocrBarLabel->setText(tr8("Блоков: ") + parts.join(QStringLiteral(", "))
            + tr8("  —  кликните блок для редактирования, Tab — следующий"));
    }
    if (ocrBar)
        ocrBar->hide();
    if (ribbon)
        ribbon->setCurrentIndex(0);
    statusLabel->setText(tr8("Страница %1: %2 блоков").arg(ocrPage + 1).arg(count));
}

// True means that a document is loaded and the caller may go on, not that there are blocks: the
// user may have skipped recognition, or it may have failed or been cancelled.
bool MainWindow::ensureOcrReady()
{
    if (!isLoaded())
        return false;
    // The page's own text layer is tried first, and only when there are no blocks yet. The
    // question comes up if that fails too.
    if (view->ocrBlocks.empty() && !loadNativeTextLayerForPage(view->currentPage, true)) {
        const bool recognise = prompts().question(this, tr8("Распознавание"),
            tr8("Распознать текст и объекты на странице?\n\nБез распознавания новые блоки будут "
                "добавлены поверх страницы как изображения."),
            tr8("Распознать"), tr8("Пропустить"));
        if (recognise)
            runOcrPage(false);
    }
    return true;
}

void MainWindow::onCopyOcrText()
{
    if (!isLoaded())
        return;
    const QString text = currentDocument->extractAllText(view->currentPage);
    // Trimming serves the test alone. The copied text keeps its outer white space, and the
    // reported length includes it.
    if (text.trimmed().isEmpty()) {
        statusLabel->setText(tr8("Нет текста для копирования"));
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    statusLabel->setText(tr8("Текст страницы скопирован (%1 символов)").arg(text.size()));
}

// Returns true only after the caller's block was replaced; on every false return it is unchanged.
// The job works on a copy of the block held in the request.
bool MainWindow::matchOcrBlockFonts(TextBlock &block)
{
    if (ocrBusy || operationBusy || !isLoaded() || block.page < 0
        || block.page >= currentDocument->pageCount())
        return false;
    FontMatchRequest request;
    request.document = currentDocument->shared_from_this();
    request.page = block.page;
    request.pageSize = currentDocument->pageSize(block.page);
    request.zoom = PageOcrRules::fontMatchingZoom(request.pageSize, renderZoomSetting());
    request.block = block;

    beginBusySection(ocrBusy);
    const auto endOfCommand = qScopeGuard([this] { endBusySection(ocrBusy); });
    QProgressDialog dialog(this);
    prepareProgressDialog(dialog, "Подбор шрифта выбранного блока");
    styleOcrProgressDialog(dialog);
    dialog.setProperty("ocrFontProgress", true);
    dialog.setWindowTitle(tr8("Подготовка редактирования"));

    const OnePageRun run = runOnePageJob(dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return matchBlockFontsOnPage(request, cancel, progress);
        },
        {});
    if (run.cancelled)
        return false;
    // One block went in, so exactly one must come back: a Done result with none or two is a
    // failure as well. The job's own message is preferred to the general one.
    if (run.result.status != OcrPageResult::Done || run.result.blocks.size() != 1) {
        const QString message = run.result.message.isEmpty()
            ? tr8("Не удалось подобрать шрифт. Повторите открытие блока.")
            : run.result.message;
        prompts().warning(this, QStringLiteral("Подбор шрифта"), message);
        return false;
    }
    block = run.result.blocks.front();
    return true;
}

void MainWindow::onImageBlockActivated(int page, QRectF rect)
{
    if (ocrBusy || !isLoaded())
        return;
    PictureBlockOcrRequest request;
    request.document = currentDocument->shared_from_this();
    request.page = page;
    request.rect = rect;
    request.zoom = PageOcrRules::pictureBlockZoom(rect.height());
    request.languages = ocrLanguages();

    beginBusySection(ocrBusy);
    const auto endOfCommand = qScopeGuard([this] { endBusySection(ocrBusy); });
    QProgressDialog dialog(this);
    prepareProgressDialog(dialog, "Подготовка блока");
    dialog.setObjectName(QStringLiteral("AppDialog"));

    const OnePageRun run = runOnePageJob(dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return recognizePictureBlock(request, cancel, progress);
        },
        {});
    if (run.cancelled)
        return;
    if (run.result.status == OcrPageResult::Error) {
        prompts().warning(this, QStringLiteral("OCR"), run.result.message);
        return;
    }
    // Picture blocks are skipped, while the text of a table block is taken along. Results "A" and
    // "B" become two lines, with white space trimmed at the outer ends only.
    QStringList texts;
    for (const TextBlock &block : run.result.blocks)
        if (!block.isImage)
            texts << block.text;
    const QString text = texts.join(QLatin1Char('\n')).trimmed();
    // The text goes to the block that is active when the run ends. If nothing was read, it is
    // empty and the status reports 0 characters.
    view->updateActiveBlockText(text);
    statusLabel->setText(tr8("OCR блока: %1 символов").arg(text.size()));
}
