// The table region command: a framed table is rendered, its grid found (or
// set by hand for copying), its cells filled from the page's own text or by
// per-cell OCR, shown in the table editor and, when the user asked to edit,
// the changed cells are written into the page. Each heavy step runs on the
// global thread pool while a modal progress dialog waits for it.

#include "mainwindow/parts/tablecommandpart.h"

#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "mainwindow/backgroundprogress.h"
#include "ocr/ocrengine.h"
#include "pdf/pdfdocument.h"
#include "tables/cellrecognition.h"
#include "tables/tableeditordialog.h"
#include "view/pdfview.h"

#include <QProgressDialog>
#include <QScopeGuard>
#include <QSettings>
#include <algorithm>

namespace {

constexpr double kMinimumRegion = 8.0; // points; smaller frames are slips of the mouse

// What the preparation task hands back.
struct Prepared {
    QImage picture; // the region at the recognition zoom
    TableData table; // empty when no grid was found
    std::vector<TextBlock> text; // the page's own text, page points
};

} // namespace

TableCommandPart::TableCommandPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&m_context.pdfView(), &PdfView::tableRegionRequested, this,
        &TableCommandPart::onTableRegion);
}

void TableCommandPart::onTableRegion(int page, QRectF rect, bool edit)
{
    using Busy = WindowContext::Busy;
    PdfDocument &current = m_context.document();
    if (!current.isOpen() || m_context.isBusy(Busy::Ocr) || m_context.isBusy(Busy::Operation)
        || page < 0 || page >= current.pageCount())
        return;
    QWidget *frame = m_context.frameWidget();
    Prompts &prompts = m_context.prompts();
    const QString tableTitle = QStringLiteral("Таблица");
    if (m_context.pdfView().ocrBlocksDirty) {
        prompts.info(frame, tableTitle,
            uiTranslate(QStringLiteral("Сначала сохраните текущие изменения документа, затем "
                                       "выделите таблицу рамкой вместе с её внешними границами.")));
        return;
    }
    const std::shared_ptr<PdfDocument> document = current.weak_from_this().lock();
    if (!document)
        return;
    const auto renderFailed = [frame, &prompts] {
        prompts.warning(frame, QStringLiteral("Ошибка"),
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

    m_context.beginBusy(Busy::Operation);
    const auto endCommand = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });
    const QRectF area(region.x(), pageSize.height() - (region.y() + region.height()),
        region.width(), region.height());
    const double zoom = OcrEngine::recommendedRenderZoom(pageSize);

    UninterruptibleProgress progress(
        frame, uiTranslate(QStringLiteral("Определение сетки таблицы…")));
    Prepared prepared = runToEnd(progress, [document, page, zoom, area] {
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
        prompts.info(frame, QStringLiteral("Сетка таблицы"),
            uiTranslate(QStringLiteral(
                "Не удалось уверенно определить сетку. Выделите таблицу плотнее, включая внешние "
                "линии. Для копирования можно задать равномерную сетку вручную; редактирование "
                "PDF при такой разметке отключено.")));
        const QString gridTitle = QStringLiteral("Ручная сетка");
        int rows = 0;
        int columns = 0;
        if (!prompts.integer(frame, gridTitle, QStringLiteral("Число строк:"), 2, 1, 100, 1, &rows))
            return;
        if (!prompts.integer(frame, gridTitle, QStringLiteral("Число столбцов:"), 2, 1,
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

    TableEditorDialog editor(table, prepared.picture, edit, frame, &prompts);
    runAppDialog(editor);
    if (editor.result() != QDialog::Accepted || !edit)
        return;

    const std::vector<PdfDocument::CellReplacement> cells = editor.replacements;
    progress.setLabelText(uiTranslate(QStringLiteral("Применение изменённых ячеек…")));
    const bool written = runToEnd(
        progress, [document, page, cells] { return document->replaceTableCells(page, cells); });
    if (!written) {
        prompts.warning(frame, QStringLiteral("Таблица не изменена"), document->lastError());
        return;
    }
    m_context.pageContentReplaced(page);
    m_context.showStatus(
        uiTranslate(QStringLiteral("Таблица изменена. Сохраните PDF, чтобы записать результат.")));
}

std::optional<TableData> TableCommandPart::recognizeTableCells(
    const QImage &picture, const TableData &table, bool withFonts)
{
    QProgressDialog progress(m_context.frameWidget());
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

    std::optional<TableRecognition::Recognized> result
        = runUntilCancelled(progress, [picture, table, languages, withFonts, cancel] {
              return TableRecognition::recognizeCells(
                  picture, table, languages, withFonts, cancel.get());
          });
    if (!result || *cancel) {
        *cancel = true;
        return std::nullopt;
    }
    if (!result->error.isEmpty()) {
        m_context.prompts().warning(
            m_context.frameWidget(), QStringLiteral("Таблица"), result->error);
        return std::nullopt;
    }
    return std::move(result->table);
}
