// Recognition of the current page, a framed region or a picture block, and
// the font matching a recognised block gets before its first edit. Each runs
// one page function in a one-page job while the GUI thread waits behind an
// application-modal progress dialog; the window stays busy meanwhile, so
// paths opened from outside wait until the command ends.

#include "mainwindow/parts/pageocrpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/countedtext.h"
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
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

namespace {

// Decodes a UTF-8 source literal before translation, so labels can be passed around here as plain
// const char pointers and translated at the point of use.
QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

// Read from the settings at each run, so a changed language list applies to the next recognition
// without a restart. The default applies only while the key is not stored.
QString ocrLanguages()
{
    return QSettings().value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();
}

// Gives 0.0 when nothing is stored or the stored text is not a number. Callers do not render at
// this value directly: they hand it, with the page size, to the PageOcrRules functions, which
// settle the zoom of the run.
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
    // By default QProgressDialog resets and hides itself once the value reaches the maximum. A
    // stage that reports 100 percent would then close the dialog while the job is still working,
    // and runOnePageJob would take that for a dismissal.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

// What a run leaves behind. Test `cancelled` before `result`: a job stopped late may already have
// delivered a page, and callers discard it.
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
    // The answer when no page ever arrives: NoText with no blocks. runOcrPage then reports that
    // nothing was found, while matchOcrBlockFonts treats it as a failure because the status is not
    // Done.
    run.result.page = -1;
    run.result.status = OcrPageResult::NoText;
    OcrDocumentJob job(1, 1, std::move(function));
    bool finished = false;
    // The handlers capture locals by reference although their context, the dialog, belongs to the
    // caller and outlives this function. That holds because the job, their sender, is itself local
    // and takes the connections with it on return.
    QObject::connect(&job, &OcrDocumentJob::finished, &dialog, [&] {
        finished = true;
        if (dialog.isVisible())
            dialog.accept();
    });
    QObject::connect(&job, &OcrDocumentJob::pageReady, &dialog,
        [&run](const OcrPageResult &result) { run.result = result; });
    QObject::connect(
        &job, &OcrDocumentJob::stageProgress, &dialog, [&](int, int percent, const QString &stage) {
            // Progress can still arrive after a cancel; dropping it keeps a late stage text from
            // overwriting what the user sees.
            if (job.isCancelled())
                return;
            // On a modal progress dialog setValue also processes pending events, so other
            // handlers, a cancel among them, can run before the next line does.
            dialog.setValue(percent);
            dialog.setLabelText(stage);
            if (onStage)
                onStage(percent, stage);
        });
    QObject::connect(&dialog, &QProgressDialog::canceled, &job, &OcrDocumentJob::cancel);
    // The zero timer delays the start until an event loop runs, which is normally the dialog's
    // own, so the job begins with the dialog already waiting for its signals.
    QTimer::singleShot(0, &job, &OcrDocumentJob::start);
    runAppDialog(dialog);
    if (!finished) {
        // Nobody is left to watch the job: a dialog gone before the end
        // means the user stopped it.
        job.cancel();
        QEventLoop loop;
        QObject::connect(&job, &OcrDocumentJob::finished, &loop, &QEventLoop::quit);
        // Tested again because cancel() may have ended the job at once. Its finished signal would
        // then have passed already, and a loop entered now would wait for a quit that does not
        // come. Waiting is needed because the job must not be destroyed while its page function
        // still works.
        if (!finished)
            loop.exec();
    }
    dialog.hide();
    run.cancelled = job.isCancelled();
    return run;
}

} // namespace

// The bar is built first because the blockLayerReset handler uses it. The connections end with
// this object, but the block preparer is a plain callback holding `this`, so the part must live as
// long as the view may call it.
PageOcrPart::PageOcrPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    buildBar();
    connect(view(), &PdfView::ocrRegionRequested, this, &PageOcrPart::onRunOcrRegion);
    connect(view(), &PdfView::imageBlockActivated, this, &PageOcrPart::onImageBlockActivated);
    // A recognised block gets the fonts of its scan before it is first
    // edited; the view leaves it closed when that is refused or cancelled.
    view()->ocrBlockPreparer = [this](TextBlock &block) { return matchOcrBlockFonts(block); };
    // Every change of the block layer withdraws the bar's offer.
    connect(&m_context.events(), &WindowEvents::blockLayerReset, this, [this] { m_bar->hide(); });
    m_context.commands().provide("ocr-page", "Распознать страницу", [this] { onRunOcr(); });
}

// The region travels through the window context instead of an argument: runOcrPage works on the
// view's current page and reads the remembered region back. The view therefore has to turn to the
// framed page first, or the region would not belong to the page being recognised.
void PageOcrPart::onRunOcrRegion(int page, QRectF rect)
{
    if (!m_context.hasDocument())
        return;
    if (page >= 0 && page < document()->pageCount())
        view()->setCurrentPage(page);
    m_context.setLastRegion({ page, rect });
    runOcrPage(true);
}

// Gathers page, region, settings and current blocks into a request, asks about edits that would be
// lost, runs the job, then merges its blocks with the kept ones. Until the merge the view's blocks
// are not touched, so a cancelled, failed or empty run leaves them as they were.
void PageOcrPart::runOcrPage(bool region)
{
    if (!m_context.hasDocument() || m_context.isBusy(WindowContext::Busy::Ocr)
        || m_context.isBusy(WindowContext::Busy::DocumentOcr))
        return;
    const int page = view()->currentPage;
    const QSizeF pageSize = document()->pageSize(page);
    const WindowContext::Region remembered = m_context.lastRegion();
    const std::optional<QRectF> area
        = PageOcrRules::usableRegion(region, remembered.page, remembered.rect, page, pageSize);
    // Blocks in the view may belong to another page. They do not count as edits of this one, and
    // `edited` then stays empty, which also skips the question below.
    const bool editingPage = !view()->ocrBlocks.empty() && view()->ocrBlocksPage == page;
    const std::vector<TextBlock> edited
        = editingPage ? view()->ocrBlocksWithEdits() : std::vector<TextBlock>();

    PageOcrRequest request;
    // The request shares ownership of the document, and the page function captures the request by
    // value, so the document stays alive for as long as the job can use it. This needs a document
    // that is already held by a shared pointer.
    request.document = document()->shared_from_this();
    request.page = page;
    request.pageSize = pageSize;
    request.region = area;
    request.zoom = PageOcrRules::renderZoom(pageSize, area, renderZoomSetting());
    request.languages = ocrLanguages();
    // The same ordering function sorts the merged list after the run, so kept and recognised
    // blocks follow one rule.
    request.sortBlocks = sortReadingOrder;

    // Taken before the question and the progress dialog, so a second start while either is open is
    // turned away by the check at the top.
    m_context.beginBusy(WindowContext::Busy::Ocr);
    m_context.commands().setEnabled("ocr", false);
    // Runs on each way out from here on, including a declined question. It is declared before the
    // dialog, so the dialog is destroyed first and the window stops being busy last.
    const auto endOfCommand = qScopeGuard([this] {
        m_context.commands().setEnabled("ocr", true);
        m_context.showProgress(-1);
        m_context.endBusy(WindowContext::Busy::Ocr);
    });

    // A whole-page run replaces every block but the inserted pictures:
    // typed or edited text is given up only when the user says so.
    const std::vector<TextBlock> kept = PageOcrRules::keptBlocks(edited, area, pageSize.height());
    // Asks only when something would really be lost. With five dirty blocks of which two are
    // inserted pictures, two are kept, 2 < 5, and the user is asked; if all five were inserted
    // pictures, 5 < 5 is false and the run starts at once. A region run skips the question.
    if (!area && editingPage && view()->ocrBlocksDirty && kept.size() < edited.size()
        && !m_context.prompts().question(m_context.frameWidget(), tr8("Распознавание"),
            tr8("На странице есть несохранённые правки текстовых блоков. Распознавание "
                "заменит их распознанным текстом.\n\nРаспознать страницу заново?"),
            tr8("Распознать"), tr8("Отмена"))) {
        m_context.showStatus(tr8("Распознавание отменено; прежние изменения сохранены"));
        return;
    }

    QProgressDialog dialog(m_context.frameWidget());
    prepareProgressDialog(dialog, "Подготовка страницы");
    styleOcrProgressDialog(dialog);
    dialog.setWindowTitle(tr8("Распознавание текста"));
    dialog.resize(520, 140);
    m_context.showProgress(0);

    const OnePageRun run = runOnePageJob(
        dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return recognizeEditablePage(request, cancel, progress);
        },
        [this](int percent, const QString &stage) {
            m_context.showProgress(percent);
            m_context.showStatus(stage);
        });

    // Checked before the status and the blocks, since a cancelled run may still carry a result.
    if (run.cancelled) {
        m_context.showStatus(tr8("Распознавание отменено; прежние изменения сохранены"));
        return;
    }
    if (run.result.status == OcrPageResult::Error) {
        m_context.prompts().warning(m_context.frameWidget(), QStringLiteral("OCR"), run.result.message);
        return;
    }
    // Returning here, before anything is handed to the view, keeps the blocks already being
    // edited.
    if (run.result.blocks.empty()) {
        m_context.showStatus(tr8("Текст не найден на странице"));
        return;
    }
    // Two kept and seven recognised blocks give nine. The kept ones come first only until the sort
    // puts all nine into reading order.
    std::vector<TextBlock> blocks = kept;
    blocks.insert(blocks.end(), run.result.blocks.begin(), run.result.blocks.end());
    sortReadingOrder(blocks, pageSize.width(), pageSize.height());
    // Has to come before showRecognisedBlocks, which asks the context for the page instead of
    // taking it as a parameter.
    m_context.setBlockLayerPage(page);
    // A region is used up by a successful run; page -1 matches no real page, so a later region run
    // will not pick it up again. After a cancel, an error or an empty result it stays remembered
    // and can be tried again.
    if (area)
        m_context.setLastRegion({ -1, QRectF(0, 0, 0, 0) });
    showRecognisedBlocks(std::move(blocks));
}

// Counts the blocks by kind for the summary line, hands them to the view and switches the window
// to edit mode. The page number comes from the context's block layer page, which the caller must
// have set.
void PageOcrPart::showRecognisedBlocks(std::vector<TextBlock> blocks)
{
    m_context.showProgress(-1);
    if (blocks.empty()) {
        m_context.showStatus(tr8("Текст не найден на странице"));
        return;
    }
    int images = 0;
    int tables = 0;
    bool inserted = false;
    // A block marked both as image and as table counts once, as an image. Texts are what remains:
    // nine blocks with two images and one table leave 9 - 2 - 1 = 6 texts.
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
    const int page = m_context.blockLayerPage();
    view()->setOcrBlocks(blocks, page, inserted);
    m_context.setEditMode(true);
    // Kinds with a zero count are left out, so the line never lists "0" of something. uiCounted
    // chooses the word form by the number and leaves %1 in place for arg to fill.
    QStringList parts;
    if (texts > 0)
        parts << uiCounted(QStringLiteral("%1 текстовый|%1 текстовых|%1 текстовых"), texts)
                     .arg(texts);
    if (tables > 0)
        parts << uiCounted(QStringLiteral("%1 таблица|%1 таблицы|%1 таблиц"), tables).arg(tables);
    if (images > 0)
        parts << uiCounted(QStringLiteral("%1 изображение|%1 изображения|%1 изображений"), images)
                     .arg(images);
    m_barLabel->setText(tr8("Блоков: ") + parts.join(QStringLiteral(", "))
        + tr8("  —  кликните блок для редактирования, Tab — следующий"));
    m_bar->hide();
    m_context.showHomeTab();
    // The word form follows the block count, not the page number. Pages count from zero inside,
    // hence page + 1 for the reader.
    m_context.showStatus(uiCounted(
        QStringLiteral("Страница %1: %2 блок|Страница %1: %2 блока|Страница %1: %2 блоков"), count)
                             .arg(page + 1)
                             .arg(count));
}

bool PageOcrPart::ensureOcrReady()
{
    if (!m_context.hasDocument())
        return false;
    // The order matters: the page's own text layer is loaded only when the view has no blocks, and
    // the question comes only when that loading brought nothing. runOcrPage returns after its job
    // has ended, so any recognised blocks are in the view before the caller inserts its own.
    if (view()->ocrBlocks.empty() && !m_context.loadNativeTextLayerForPage(view()->currentPage, true)) {
        const bool recognise = m_context.prompts().question(m_context.frameWidget(), tr8("Распознавание"),
            tr8("Распознать текст и объекты на странице?\n\nБез распознавания новые блоки будут "
                "добавлены поверх страницы как изображения."),
            tr8("Распознать"), tr8("Пропустить"));
        if (recognise)
            runOcrPage(false);
    }
    return true;
}

// Reads the text from the document, not from the blocks in the view, so edits not yet applied to
// the page are not in the copy.
void PageOcrPart::onCopyOcrText()
{
    if (!m_context.hasDocument())
        return;
    const QString text = document()->extractAllText(view()->currentPage);
    // A page with only whitespace counts as empty and leaves the clipboard as it was. Otherwise
    // the text is copied untrimmed, and the reported count includes its spaces and line breaks.
    if (text.trimmed().isEmpty()) {
        m_context.showStatus(tr8("Нет текста для копирования"));
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    m_context.showStatus(uiCounted(QStringLiteral("Текст страницы скопирован (%1 символ)|"
                                                  "Текст страницы скопирован (%1 символа)|"
                                                  "Текст страницы скопирован (%1 символов)"),
        text.size())
                             .arg(text.size()));
}

// The worker gets a copy of the block inside the request. The caller's block is assigned only in
// the last step, after all checks, so each `false` leaves it unchanged.
bool PageOcrPart::matchOcrBlockFonts(TextBlock &block)
{
    if (m_context.isBusy(WindowContext::Busy::Ocr)
        || m_context.isBusy(WindowContext::Busy::Operation) || !m_context.hasDocument()
        || block.page < 0
        || block.page >= document()->pageCount())
        return false;
    FontMatchRequest request;
    request.document = document()->shared_from_this();
    request.page = block.page;
    request.pageSize = document()->pageSize(block.page);
    request.zoom = PageOcrRules::fontMatchingZoom(request.pageSize, renderZoomSetting());
    request.block = block;

    m_context.beginBusy(WindowContext::Busy::Ocr);
    const auto endOfCommand
        = qScopeGuard([this] { m_context.endBusy(WindowContext::Busy::Ocr); });
    QProgressDialog dialog(m_context.frameWidget());
    prepareProgressDialog(dialog, "Подбор шрифта выбранного блока");
    styleOcrProgressDialog(dialog);
    dialog.setProperty("ocrFontProgress", true);
    dialog.setWindowTitle(tr8("Подготовка редактирования"));

    // The empty last argument means no stage callback: progress shows in the dialog but not in the
    // window's status line, unlike in runOcrPage.
    const OnePageRun run = runOnePageJob(dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return matchBlockFontsOnPage(request, cancel, progress);
        },
        {});
    if (run.cancelled)
        return false;
    // Exactly one block is accepted because it replaces exactly one. A run that delivered no page
    // also ends here, with an empty message, and gets the general text.
    if (run.result.status != OcrPageResult::Done || run.result.blocks.size() != 1) {
        const QString message = run.result.message.isEmpty()
            ? tr8("Не удалось подобрать шрифт. Повторите открытие блока.")
            : run.result.message;
        m_context.prompts().warning(m_context.frameWidget(), QStringLiteral("Подбор шрифта"), message);
        return false;
    }
    block = run.result.blocks.front();
    return true;
}

// Recognises only the given rectangle and puts plain text into the active block editor; the block
// layer is not replaced. The zoom depends on the rectangle's height alone, not on the stored
// render zoom.
void PageOcrPart::onImageBlockActivated(int page, QRectF rect)
{
    if (m_context.isBusy(WindowContext::Busy::Ocr) || !m_context.hasDocument())
        return;
    PictureBlockOcrRequest request;
    request.document = document()->shared_from_this();
    request.page = page;
    request.rect = rect;
    request.zoom = PageOcrRules::pictureBlockZoom(rect.height());
    request.languages = ocrLanguages();

    m_context.beginBusy(WindowContext::Busy::Ocr);
    const auto endOfCommand
        = qScopeGuard([this] { m_context.endBusy(WindowContext::Busy::Ocr); });
    QProgressDialog dialog(m_context.frameWidget());
    prepareProgressDialog(dialog, "Подготовка блока");
    dialog.setObjectName(QStringLiteral("AppDialog"));

    const OnePageRun run = runOnePageJob(dialog,
        [request](int, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return recognizePictureBlock(request, cancel, progress);
        },
        {});
    if (run.cancelled)
        return;
    // Only an error stops here. A run that found no text goes on, and the editor is given an empty
    // string with a count of 0.
    if (run.result.status == OcrPageResult::Error) {
        m_context.prompts().warning(m_context.frameWidget(), QStringLiteral("OCR"), run.result.message);
        return;
    }
    // Pictures found inside the block carry no text for the editor and are skipped. Two text
    // blocks "A" and "B" around a picture become "A", a line break and "B".
    QStringList texts;
    for (const TextBlock &block : run.result.blocks)
        if (!block.isImage)
            texts << block.text;
    const QString text = texts.join(QLatin1Char('\n')).trimmed();
    view()->updateActiveBlockText(text);
    m_context.showStatus(uiCounted(
        QStringLiteral("OCR блока: %1 символ|OCR блока: %1 символа|OCR блока: %1 символов"),
        text.size())
                             .arg(text.size()));
}

PdfView *PageOcrPart::view() const
{
    return &m_context.pdfView();
}

// The address of a reference, so comparing it with null tells nothing. Whether a document is open
// is answered by hasDocument(), which callers ask first.
PdfDocument *PageOcrPart::document() const
{
    return &m_context.document();
}

// The frame widget owns the bar, and the bar owns its label and buttons, so the stored pointers
// are not deleted here.
void PageOcrPart::buildBar()
{
    m_bar = new QFrame(m_context.frameWidget());
    m_bar->setObjectName(QStringLiteral("OcrBar"));
    m_bar->setFrameShape(QFrame::NoFrame);
    m_bar->setStyleSheet(
        QStringLiteral("QFrame { background: #1a3a5c; }"
                       "QLabel { color: #9ecfff; font-size: 11px; padding: 0 4px; }"
                       "QPushButton { background: #1e73d4; color: white; border: none;"
                       "              padding: 4px 12px; border-radius: 3px; font-size: 12px; }"
                       "QPushButton:hover { background: #2585e8; }"
                       "QPushButton#cancelBtn { background: #444; }"
                       "QPushButton#cancelBtn:hover { background: #666; }"));
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    m_barLabel = new QLabel(uiTranslate(QStringLiteral("OCR завершён")), m_bar);
    layout->addWidget(m_barLabel, 1);
    auto *embed = new QPushButton(uiTranslate(QStringLiteral("Применить в документ")), m_bar);
    connect(embed, &QPushButton::clicked, this, &PageOcrPart::onOcrEmbed);
    layout->addWidget(embed);
    auto *cancel = new QPushButton(uiTranslate(QStringLiteral("Отмена")), m_bar);
    // The style sheet above selects the grey button by this object name; renaming one without the
    // other gives it the blue look of the apply button.
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(cancel, &QPushButton::clicked, this, &PageOcrPart::onOcrCancel);
    layout->addWidget(cancel);
    m_bar->hide();
}

// Writes the edited blocks into the page and only then clears them from the view, so a failed
// write leaves the user's edits in place for another try.
void PageOcrPart::onOcrEmbed()
{
    if (view()->ocrBlocks.empty())
        return;
    const std::vector<TextBlock> blocks = view()->ocrBlocksWithEdits();
    const int page = view()->ocrBlocksPage;
    if (page < 0 || page >= document()->pageCount()) {
        m_context.prompts().warning(m_context.frameWidget(), QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось определить страницу текстового слоя.")));
        return;
    }
    // Blocks the user deleted go from the page too, as with any commit.
    if (!document()->overlayOcrText(page, blocks, false, view()->deletedPageBlocks())) {
        m_context.prompts().warning(m_context.frameWidget(), QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось применить текстовый слой.")));
        return;
    }
    view()->clearOcrBlocks();
    m_context.setBlockLayerPage(-1);
    // The page's content has changed, so pictures rendered before the write no longer match it.
    view()->invalidatePageCache();
    m_context.documentModified();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Текстовые изменения применены. Сохраните файл (Ctrl+S).")));
}

// Drops only the view's blocks and the context's page mark. The document is not touched, so
// nothing has to be undone there.
void PageOcrPart::onOcrCancel()
{
    view()->clearOcrBlocks();
    m_context.setBlockLayerPage(-1);
    m_context.showStatus(uiTranslate(QStringLiteral("Редактирование текстовых блоков отменено")));
}
