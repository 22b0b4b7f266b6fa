// The table region command: a framed table is rendered, its grid found (or
// set by hand for copying), its cells filled from the page's own text or by
// per-cell OCR, shown in the table editor and, when the user asked to edit,
// the changed cells are written into the page. Each heavy step runs on the
// global thread pool while a modal progress dialog waits for it.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "ocr/ocrengine.h"
#include "pdf/pdfdocument.h"
#include "tables/cellrecognition.h"
#include "tables/tableeditordialog.h"
#include "view/pdfview.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSettings>
#include <QtConcurrent>
#include <algorithm>

namespace {

constexpr double kMinimumRegion = 8.0; // points; smaller frames are slips of the mouse

// A progress dialog for steps that cannot be stopped: neither Escape nor a
// close request dismisses it; the task's watcher accepts it.
class TableProgress : public QProgressDialog
{
public:
    explicit TableProgress(QWidget *parent)
        : QProgressDialog(parent)
    {
        setCancelButton(nullptr);
        setRange(0, 0);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setWindowModality(Qt::ApplicationModal);
        stylePageImageDialog(*this, nullptr);
    }

    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Runs `task` on the global pool while `dialog` waits for it modally.
template <class Task> auto runBehind(TableProgress &dialog, const QString &label, Task task)
{
    using Result = decltype(task());
    dialog.setLabelText(uiTranslate(label));
    QFutureWatcher<Result> watcher;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &dialog, &QDialog::accept);
    const QFuture<Result> future = QtConcurrent::run(QThreadPool::globalInstance(), task);
    watcher.setFuture(future);
    dialog.exec();
    watcher.waitForFinished();
    return future.result();
}

// What the preparation task hands back.
struct Prepared {
    QImage picture; // the region at the recognition zoom
    TableData table; // empty when no grid was found
    std::vector<TextBlock> text; // the page's own text, page points
};

} // namespace

void MainWindow::onTableRegion(int page, QRectF rect, bool edit)
{
    if (!currentDocument->isOpen() || ocrBusy || operationBusy || page < 0
        || page >= currentDocument->pageCount())
        return;
    const QString tableTitle = QStringLiteral("Таблица");
    if (view->ocrBlocksDirty) {
        prompts().info(this, tableTitle,
            uiTranslate(QStringLiteral("Сначала сохраните текущие изменения документа, затем "
                                       "выделите таблицу рамкой вместе с её внешними границами.")));
        return;
    }
    const std::shared_ptr<PdfDocument> document = currentDocument->weak_from_this().lock();
    if (!document)
        return;
    const auto renderFailed = [this] {
        prompts().warning(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось отрисовать страницу.")));
    };
    const QSizeF pageSize = document->pageSize(page);
    if (!(pageSize.width() > 0 && pageSize.height() > 0)) {
        renderFailed();
        return;
    }
    const QRectF region
        = rect.normalized().intersected(QRectF(0, 0, pageSize.width(), pageSize.height()));
    if (region.width() < kMinimumRegion || region.height() < kMinimumRegion)
        return;

    beginBusySection(operationBusy);
    const auto endCommand = qScopeGuard([this] { endBusySection(operationBusy); });
    const QRectF area(region.x(), pageSize.height() - (region.y() + region.height()),
        region.width(), region.height());
    const double zoom = OcrEngine::recommendedRenderZoom(pageSize);

    TableProgress progress(this);
    Prepared prepared = runBehind(
        progress, QStringLiteral("Определение сетки таблицы…"), [document, page, zoom, area] {
            Prepared p;
            p.picture = document->renderPageRegion(page, zoom, area);
            p.text = document->extractText(page);
            if (!p.picture.isNull())
                p.table = TableData::detect(p.picture, area);
            return p;
        });
    if (prepared.picture.isNull()) {
        renderFailed();
        return;
    }

    TableData table = std::move(prepared.table);
    if (!table.valid()) {
        prompts().info(this, QStringLiteral("Сетка таблицы"),
            uiTranslate(QStringLiteral(
                "Не удалось уверенно определить сетку. Выделите таблицу плотнее, включая внешние "
                "линии. Для копирования можно задать равномерную сетку вручную; редактирование "
                "PDF при такой разметке отключено.")));
        const QString gridTitle = QStringLiteral("Ручная сетка");
        int rows = 0;
        int columns = 0;
        if (!prompts().integer(
                this, gridTitle, QStringLiteral("Число строк:"), 2, 1, 100, 1, &rows))
            return;
        if (!prompts().integer(this, gridTitle, QStringLiteral("Число столбцов:"), 2, 1,
                std::min(40, 400 / rows), 1, &columns))
            return;
        table = TableData::uniform(area, rows, columns);
        if (!table.valid())
            return;
        table.sampleBackgrounds(prepared.picture);
        edit = false; // an even grid is a guess: good for copying, not for rewriting the page
    }
    table.assignText(prepared.text);

    const bool hasText = std::any_of(table.cells.cbegin(), table.cells.cend(),
        [](const TableCell &cell) { return !cell.text.trimmed().isEmpty(); });
    if (!hasText) {
        std::optional<TableData> recognized = recognizeTableCells(prepared.picture, table, edit);
        if (!recognized)
            return;
        table = std::move(*recognized);
    }

    TableEditorDialog editor(table, prepared.picture, edit, this, &prompts());
    runAppDialog(editor);
    if (editor.result() != QDialog::Accepted || !edit)
        return;

    const std::vector<PdfDocument::CellReplacement> cells = editor.replacements;
    const bool written = runBehind(progress, QStringLiteral("Применение изменённых ячеек…"),
        [document, page, cells] { return document->replaceTableCells(page, cells); });
    if (!written) {
        prompts().warning(this, QStringLiteral("Таблица не изменена"), document->lastError());
        return;
    }
    pageContentReplaced(page);
    statusLabel->setText(
        uiTranslate(QStringLiteral("Таблица изменена. Сохраните PDF, чтобы записать результат.")));
}

std::optional<TableData> MainWindow::recognizeTableCells(
    const QImage &picture, const TableData &table, bool withFonts)
{
    QProgressDialog progress(this);
    progress.setLabelText(uiTranslate(QStringLiteral("Распознавание текста по ячейкам…")));
    progress.setCancelButtonText(uiTranslate(QStringLiteral("Отмена")));
    progress.setRange(0, 0);
    progress.setWindowModality(Qt::ApplicationModal);
    stylePageImageDialog(progress, nullptr);

    // The task may outlive this call after a cancel: it holds its own
    // copies and this flag, and its result is dropped.
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    connect(&progress, &QProgressDialog::canceled, this, [cancel] { *cancel = true; });
    const QString languages
        = QSettings().value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();

    QFutureWatcher<TableRecognition::Recognized> watcher;
    connect(&watcher, &QFutureWatcher<TableRecognition::Recognized>::finished, &progress,
        &QDialog::accept);
    watcher.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), [picture, table, languages, withFonts, cancel] {
            return TableRecognition::recognizeCells(
                picture, table, languages, withFonts, cancel.get());
        }));
    runAppDialog(progress);
    if (progress.result() != QDialog::Accepted || *cancel) {
        *cancel = true;
        return std::nullopt;
    }
    TableRecognition::Recognized result = watcher.future().result();
    if (!result.error.isEmpty()) {
        prompts().warning(this, QStringLiteral("Таблица"), result.error);
        return std::nullopt;
    }
    return std::move(result.table);
}
