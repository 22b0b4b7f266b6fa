// The edit commands that move content between the clipboard, the page and
// the view's blocks: copying selected text, copying a region or the page as
// a picture, pasting a picture or text as a new block, arming the tools that
// insert text and pictures, and turning what was drawn with them into
// blocks. The view makes the blocks; these decide where and in what style.

#include "mainwindow/parts/editcommandspart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/countedtext.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/editing/editcommands.h"
#include "view/pdfview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

namespace {

// The style of a new text block: the Home page's family and size, black.
struct NewTextStyle {
    QString family;
    float size = 12;
};

} // namespace

EditCommandsPart::EditCommandsPart(WindowContext &context, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_hooks(std::move(hooks))
    , view(&context.pdfView())
{
    connect(view, &PdfView::textSelected, this, &EditCommandsPart::onTextSelected);
    connect(view, &PdfView::textInserted, this, &EditCommandsPart::onTextInserted);
    connect(view, &PdfView::imageRectReady, this, &EditCommandsPart::onImageRectReady);
    CommandTable &table = m_context.commands();
    table.provide("copy", "Копировать", [this] { onEditCopy(); });
    table.provide("paste", "Вставить", [this] { onEditPaste(); });
    table.provide("insert-text", "Добавить текст", [this] { onEditInsertText(); });
    table.provide("insert-image", "Добавить изображение", [this] { onEditInsertImage(); });
    table.provide("copy-selected-text", "Копия", [this] { onCopySelectedText(); });
}

void EditCommandsPart::takeBlockLayer(int page)
{
    // The layer was brought to the page just now; only a layer that moved
    // is news to the others.
    if (m_context.blockLayerPage() != page)
        m_context.setBlockLayerPage(page);
}

bool EditCommandsPart::bringBlocksToPage(int page)
{
    if (page == view->ocrBlocksPage)
        return true;
    // The view keeps one page's blocks: the old page's edits go into the
    // document before the layer moves, so none are left behind in it.
    if (!m_context.commitBlockEdits())
        return false;
    if (!m_context.loadNativeTextLayerForPage(page, false))
        view->setOcrBlocks({}, page, false);
    return true;
}

void EditCommandsPart::onTextSelected(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString shown = text.size() > 60 ? text.left(60) : text;
    m_context.showStatus(uiTranslate(QStringLiteral("Скопировано: %1...")).arg(shown));
}

void EditCommandsPart::onCopySelectedText()
{
    const QString text = view->selectionText();
    if (text.isEmpty()) {
        m_context.showStatus(uiTranslate(QStringLiteral("Нет выделенного текста")));
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    m_context.showStatus(uiCounted(
        QStringLiteral("Скопировано: %1 символ|Скопировано: %1 символа|Скопировано: %1 символов"),
        text.size())
                             .arg(text.size()));
}

void EditCommandsPart::onEditCopy()
{
    if (!m_context.hasDocument())
        return;
    const QString text = view->selectionText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        m_context.showStatus(uiCounted(
            QStringLiteral(
                "Скопировано: %1 символ|Скопировано: %1 символа|Скопировано: %1 символов"),
            text.size())
                                 .arg(text.size()));
        return;
    }
    using namespace EditCommandGeometry;
    const WindowContext::Region region = m_context.lastRegion();
    const int page = region.page >= 0 ? region.page : view->currentPage;
    QImage picture;
    if (region.page >= 0 && region.rect.width() > 0 && region.rect.height() > 0) {
        const QImage rendered = m_context.document().renderPage(page, kRegionCopyScale, 0);
        if (!rendered.isNull())
            picture = rendered.copy(copiedRegionPixels(region.rect, rendered.size()));
    } else {
        picture = m_context.document().renderPage(page, kPageCopyScale, 0);
    }
    if (picture.isNull())
        return;
    QGuiApplication::clipboard()->setImage(picture, QClipboard::Clipboard);
    m_context.showStatus(
        uiTranslate(QStringLiteral("Страница %1 скопирована в буфер")).arg(page + 1));
}

void EditCommandsPart::onEditPaste()
{
    if (!m_context.hasDocument())
        return;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QImage picture = clipboard->image(QClipboard::Clipboard);
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (picture.isNull() && text.trimmed().isEmpty()) {
        m_context.showStatus(
            uiTranslate(QStringLiteral("Буфер обмена не содержит изображения или текста")));
        return;
    }
    int page = -1;
    QPointF point;
    if (!view->pastePosition(page, point))
        return;
    if (!bringBlocksToPage(page))
        return;
    m_context.setEditMode(true);
    view->setEditTool(PdfView::EditTool::Select);

    using namespace EditCommandGeometry;
    const QSizeF pageSize = m_context.document().pageSize(page);
    const QSizeF size
        = picture.isNull() ? pastedTextSize(pageSize) : pastedPictureSize(picture.size(), pageSize);
    const QRectF rect = pastedBlockRect(point, size, pageSize);
    m_context.setLastRegion({ -1, QRectF(0, 0, 0, 0) });
    takeBlockLayer(page);
    if (picture.isNull()) {
        const NewTextStyle style { m_hooks.newTextFamily(), m_hooks.newTextSize() };
        view->appendEditableTextBlock(page, rect, text, style.family, style.size, Qt::black);
    } else {
        view->appendEditableImageBlock(page, rect, picture);
    }
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Вставлено на стр. %1")).arg(page + 1));
}

void EditCommandsPart::onTextInserted(int page, QRectF rect, QString text)
{
    if (!m_context.hasDocument() || !bringBlocksToPage(page))
        return;
    takeBlockLayer(page);
    const NewTextStyle style { m_hooks.newTextFamily(), m_hooks.newTextSize() };
    view->appendEditableTextBlock(page, rect, text, style.family, style.size, Qt::black);
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Текст вставлен на стр. %1")).arg(page + 1));
}

void EditCommandsPart::onImageRectReady(int page, QRectF rect)
{
    if (!m_context.hasDocument())
        return;
    const QString path = m_context.prompts().openFileName(m_context.frameWidget(),
        uiTranslate(QStringLiteral("Выбрать изображение")), QString(),
        uiTranslate(
            QStringLiteral("Изображения (*.png *.jpg *.jpeg *.bmp *.tiff);;Все файлы (*)")));
    // The view put the select tool back while the picture was chosen; the
    // insert-picture tool stays armed, so the next rectangle asks again.
    const auto rearm = [this] {
        if (m_context.isEditMode())
            view->setEditTool(PdfView::EditTool::InsertImage);
    };
    if (path.isEmpty()) {
        rearm();
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        m_context.prompts().info(m_context.frameWidget(), QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось загрузить:\n%1")).arg(path));
        rearm();
        return;
    }
    if (!bringBlocksToPage(page)) {
        rearm();
        return;
    }
    takeBlockLayer(page);
    view->appendEditableImageBlocks(page, rect, { picture });
    m_context.documentModified();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Изображение добавлено как объект на стр. %1")).arg(page + 1));
    rearm();
}

void EditCommandsPart::prepareBlockInsertion()
{
    m_context.setEditMode(true);
    // New blocks join the page's own ones; a page without a text layer is
    // offered for recognition, and takes them on an empty layer otherwise.
    m_hooks.offerPageRecognition();
}

void EditCommandsPart::onEditInsertText()
{
    if (!m_context.hasDocument())
        return;
    if (view->currentEditTool() == PdfView::EditTool::InsertText) {
        view->setEditTool(PdfView::EditTool::Select);
        return;
    }
    prepareBlockInsertion();
    m_context.showStatus(uiTranslate(QStringLiteral(
        "Нарисуйте область для текста. Инструмент остаётся активным; Escape — завершить.")));
    view->setEditTool(PdfView::EditTool::InsertText);
}

void EditCommandsPart::onEditInsertImage()
{
    if (!m_context.hasDocument())
        return;
    prepareBlockInsertion();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Нарисуйте область для изображения на странице")));
    view->setEditTool(PdfView::EditTool::InsertImage);
}
