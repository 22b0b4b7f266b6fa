// The inline text-insertion box: a small editor over the rectangle drawn
// with the insert-text tool. Confirming it hands the typed text to the
// window (textInserted), which turns it into a text block; cancelling drops
// it. While it is open its editor is the view's text editor: undo and redo
// act inside it.

#include "view/inlinebox.h"

#include "view/pdfview.h"

#include "app/translation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kMinBoxWidth = 220;
constexpr int kMinEditorHeight = 70;

// A corner coordinate of the box kept 2 pixels inside the viewport when the
// box fits, pinned at 2 when it does not.
int keptInside(int wanted, int maximum)
{
    if (maximum < 3)
        return 2;
    return wanted > maximum ? maximum : std::max(wanted, 2);
}

} // namespace

void InlineTextBox::open(QWidget *parent, const QRect &geometry, int page, const QRectF &rect,
    const std::function<void()> &onConfirm, const std::function<void()> &onCancel)
{
    boxPage = page;
    boxRect = rect;
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("InlineEditorFrame"));
    frame->setGeometry(geometry);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    auto *confirm = new QPushButton(uiTranslate(QStringLiteral("Вставить")), frame);
    confirm->setObjectName(QStringLiteral("InlineEditorConfirm"));
    auto *cancel = new QPushButton(QStringLiteral("✕"), frame); // i18n-ignore: a glyph
    cancel->setObjectName(QStringLiteral("InlineEditorCancel"));
    cancel->setFixedWidth(26);
    buttons->addWidget(confirm, 1);
    buttons->addWidget(cancel, 0);
    layout->addLayout(buttons);
    auto *editor = new QTextEdit(frame);
    editor->setObjectName(QStringLiteral("InlineTextEditor"));
    editor->setPlaceholderText(uiTranslate(QStringLiteral("Введите текст…")));
    // The box takes plain text: the block gets its style from the window.
    editor->setAcceptRichText(false);
    layout->addWidget(editor, 1);
    QObject::connect(confirm, &QPushButton::clicked, frame, [onConfirm] { onConfirm(); });
    QObject::connect(cancel, &QPushButton::clicked, frame, [onCancel] { onCancel(); });

    boxFrame = frame;
    boxEditor = editor;
    frame->show();
    frame->raise();
    editor->setFocus(Qt::OtherFocusReason);
}

bool InlineTextBox::close()
{
    const bool hadEditor = boxEditor != nullptr;
    if (boxFrame) {
        QWidget *frame = boxFrame;
        boxFrame = nullptr;
        boxEditor = nullptr;
        frame->hide();
        frame->deleteLater();
    }
    boxPage = -1;
    boxRect = QRectF();
    return hadEditor;
}

QTextEdit *InlineTextBox::visibleEditor() const
{
    return boxEditor && boxFrame && boxFrame->isVisible() ? boxEditor : nullptr;
}

void PdfView::showInlineEditor(int page, QRectF rect)
{
    hideInlineEditor();
    deactivateOcrBlock();

    const int w = std::max(int(std::trunc(rect.width() * zoom)), kMinBoxWidth);
    const int h = std::max(int(std::trunc(rect.height() * zoom)), kMinEditorHeight);
    const QPoint offset = pageOffset(page);
    const int x = int(std::trunc(rect.x() * zoom)) + offset.x() - horizontalScrollBar()->value();
    const int y = int(std::trunc(rect.y() * zoom)) + offset.y() - verticalScrollBar()->value();
    const int left = keptInside(x, viewport()->width() - w - 2);
    const int top = keptInside(y, viewport()->height() - h - 30);
    inlineBox->open(
        viewport(), QRect(left, top, w, h + InlineTextBox::kButtonRowHeight), page, rect,
        [this] { commitInlineEditor(); }, [this] { hideInlineEditor(); });
    // The view's keys (Escape, Ctrl+Return, paste, redo), the undo state and
    // the format controls follow the box's editor while it is open.
    connectActiveTextEditorSignals(inlineBox->editor());
    emitUndoRedoAvailability();
    emitActiveTextFormat();
}

void PdfView::commitInlineEditor()
{
    if (!inlineBox->editor() || inlineBox->page() < 0)
        return;
    const QString text = inlineBox->editor()->toPlainText().trimmed();
    const int page = inlineBox->page();
    const QRectF rect = inlineBox->rect();
    hideInlineEditor();
    if (!text.isEmpty())
        emit textInserted(page, rect, text);
    // The tool stays armed for the next rectangle.
    if (editTool == EditTool::InsertText) {
        deactivateOcrBlock();
        setFocus(Qt::OtherFocusReason);
    }
}

void PdfView::hideInlineEditor()
{
    if (inlineBox->close()) {
        emit activeTextEditorAvailable(activeTextEditor() != nullptr);
        setFocus(Qt::OtherFocusReason);
    }
    emitUndoRedoAvailability();
}

bool PdfView::inlineEditorOpen() const
{
    return inlineBox->isOpen();
}

QWidget *PdfView::inlineEditorBox() const
{
    return inlineBox->frame();
}

QTextEdit *PdfView::inlineTextEditor() const
{
    return inlineBox->editor();
}

void PdfView::focusInlineEditor()
{
    if (!inlineBox->isOpen())
        return;
    inlineBox->frame()->raise();
    if (inlineBox->editor())
        inlineBox->editor()->setFocus(Qt::OtherFocusReason);
}

QTextEdit *PdfView::visibleInlineEditor() const
{
    return inlineBox->visibleEditor();
}

void PdfView::repositionInlineEditor()
{
    QWidget *frame = inlineBox->frame();
    if (!frame || inlineBox->page() < 0)
        return;
    const QRectF rect = inlineBox->rect();
    const QPoint offset = pageOffset(inlineBox->page());
    const auto clamped
        = [](int value, int upper) { return upper <= 2 ? 2 : std::clamp(value, 2, upper); };
    const int x = int(rect.x() * zoom) + offset.x() - horizontalScrollBar()->value();
    const int y = offset.y() + int(zoom * rect.y()) - verticalScrollBar()->value();
    frame->move(clamped(x, viewport()->width() - frame->width() - 2),
        clamped(y, viewport()->height() - frame->height() - 2));
    frame->raise();
}
