// The edit commands that move content between the clipboard, the page and
// the view's blocks: copying selected text, copying a region or the page as
// a picture, pasting a picture or text as a new block, arming the tools that
// insert text and pictures, and turning what was drawn with them into
// blocks. The view makes the blocks; these decide where and in what style.

#include "mainwindow/mainwindow.h"

#include "app/countedtext.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/editing/editcommands.h"
#include "view/pdfview.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QSpinBox>

namespace {

// The style of a new text block: the Home page's family and size, black.
struct NewTextStyle {
    QString family;
    float size = 12;
};

} // namespace

void MainWindow::connectEditCommands()
{
    connect(view, &PdfView::textSelected, this, &MainWindow::onTextSelected);
    connect(view, &PdfView::textInserted, this, &MainWindow::onTextInserted);
    connect(view, &PdfView::imageRectReady, this, &MainWindow::onImageRectReady);
}

bool MainWindow::bringBlocksToPage(int page)
{
    if (page == view->ocrBlocksPage)
        return true;
    // The view keeps one page's blocks: the old page's edits go into the
    // document before the layer moves, so none are left behind in it.
    if (!applyPendingOcrEdits())
        return false;
    if (!loadNativeTextLayerForPage(page, false))
        view->setOcrBlocks({}, page, false);
    return true;
}

void MainWindow::onTextSelected(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString shown = text.size() > 60 ? text.left(60) : text;
    statusLabel->setText(uiTranslate(QStringLiteral("Скопировано: %1...")).arg(shown));
}

void MainWindow::onCopySelectedText()
{
    const QString text = view->selectionText();
    if (text.isEmpty()) {
        statusLabel->setText(uiTranslate(QStringLiteral("Нет выделенного текста")));
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    statusLabel->setText(uiCounted(
        QStringLiteral("Скопировано: %1 символ|Скопировано: %1 символа|Скопировано: %1 символов"),
        text.size())
                             .arg(text.size()));
}

void MainWindow::onEditCopy()
{
    if (!isLoaded())
        return;
    const QString text = view->selectionText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        statusLabel->setText(uiCounted(
            QStringLiteral(
                "Скопировано: %1 символ|Скопировано: %1 символа|Скопировано: %1 символов"),
            text.size())
                                 .arg(text.size()));
        return;
    }
    using namespace EditCommandGeometry;
    const int page = selectionPage >= 0 ? selectionPage : view->currentPage;
    QImage picture;
    if (selectionPage >= 0 && selectionRect.width() > 0 && selectionRect.height() > 0) {
        const QImage rendered = currentDocument->renderPage(page, kRegionCopyScale, 0);
        if (!rendered.isNull())
            picture = rendered.copy(copiedRegionPixels(selectionRect, rendered.size()));
    } else {
        picture = currentDocument->renderPage(page, kPageCopyScale, 0);
    }
    if (picture.isNull())
        return;
    QGuiApplication::clipboard()->setImage(picture, QClipboard::Clipboard);
    statusLabel->setText(
        uiTranslate(QStringLiteral("Страница %1 скопирована в буфер")).arg(page + 1));
}

void MainWindow::onEditPaste()
{
    if (!isLoaded())
        return;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QImage picture = clipboard->image(QClipboard::Clipboard);
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (picture.isNull() && text.trimmed().isEmpty()) {
        statusLabel->setText(
            uiTranslate(QStringLiteral("Буфер обмена не содержит изображения или текста")));
        return;
    }
    int page = -1;
    QPointF point;
    if (!view->pastePosition(page, point))
        return;
    if (!bringBlocksToPage(page))
        return;
    if (!editMode) {
        editMode = true;
        view->setEditMode(true);
        updateEditModeUi();
    }
    view->setEditTool(PdfView::EditTool::Select);

    using namespace EditCommandGeometry;
    const QSizeF pageSize = currentDocument->pageSize(page);
    const QSizeF size
        = picture.isNull() ? pastedTextSize(pageSize) : pastedPictureSize(picture.size(), pageSize);
    const QRectF rect = pastedBlockRect(point, size, pageSize);
    selectionPage = -1;
    selectionRect = QRectF(0, 0, 0, 0);
    ocrPage = page;
    if (picture.isNull()) {
        const NewTextStyle style { newTextFamily(), newTextSize() };
        view->appendEditableTextBlock(page, rect, text, style.family, style.size, Qt::black);
    } else {
        view->appendEditableImageBlock(page, rect, picture);
    }
    updateTitle();
    statusLabel->setText(uiTranslate(QStringLiteral("Вставлено на стр. %1")).arg(page + 1));
}

void MainWindow::onTextInserted(int page, QRectF rect, QString text)
{
    if (!isLoaded() || !bringBlocksToPage(page))
        return;
    ocrPage = page;
    const NewTextStyle style { newTextFamily(), newTextSize() };
    view->appendEditableTextBlock(page, rect, text, style.family, style.size, Qt::black);
    updateTitle();
    statusLabel->setText(uiTranslate(QStringLiteral("Текст вставлен на стр. %1")).arg(page + 1));
}

void MainWindow::onImageRectReady(int page, QRectF rect)
{
    if (!isLoaded())
        return;
    const QString path = prompts().openFileName(this,
        uiTranslate(QStringLiteral("Выбрать изображение")), QString(),
        uiTranslate(
            QStringLiteral("Изображения (*.png *.jpg *.jpeg *.bmp *.tiff);;Все файлы (*)")));
    // The view put the select tool back while the picture was chosen; the
    // insert-picture tool stays armed, so the next rectangle asks again.
    const auto rearm = [this] {
        if (editMode)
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
        prompts().info(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось загрузить:\n%1")).arg(path));
        rearm();
        return;
    }
    if (!bringBlocksToPage(page)) {
        rearm();
        return;
    }
    ocrPage = page;
    view->appendEditableImageBlocks(page, rect, { picture });
    updateTitle();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Изображение добавлено как объект на стр. %1")).arg(page + 1));
    rearm();
}

void MainWindow::prepareBlockInsertion()
{
    if (!editMode) {
        editMode = true;
        view->setEditMode(true);
        updateEditModeUi();
    }
    // New blocks join the page's own ones; a page without a text layer is
    // offered for recognition, and takes them on an empty layer otherwise.
    offerPageRecognition();
}

void MainWindow::onEditInsertText()
{
    if (!isLoaded())
        return;
    if (view->currentEditTool() == PdfView::EditTool::InsertText) {
        view->setEditTool(PdfView::EditTool::Select);
        return;
    }
    prepareBlockInsertion();
    statusLabel->setText(uiTranslate(QStringLiteral(
        "Нарисуйте область для текста. Инструмент остаётся активным; Escape — завершить.")));
    view->setEditTool(PdfView::EditTool::InsertText);
}

void MainWindow::onEditInsertImage()
{
    if (!isLoaded())
        return;
    prepareBlockInsertion();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Нарисуйте область для изображения на странице")));
    view->setEditTool(PdfView::EditTool::InsertImage);
}
