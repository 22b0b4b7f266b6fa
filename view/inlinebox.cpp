// The inline text-insertion box: a small editor over the rectangle drawn
// with the insert-text tool. Confirming it hands the typed text to the
// window (textInserted), which turns it into a text block; cancelling drops
// it. While it is open its editor is the view's text editor: undo and redo
// act inside it.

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
constexpr int kButtonRowHeight = 28;

// A corner coordinate of the box kept 2 pixels inside the viewport when the
// box fits, pinned at 2 when it does not.
int keptInside(int wanted, int maximum)
{
    if (maximum < 3)
        return 2;
    return wanted > maximum ? maximum : std::max(wanted, 2);
}

} // namespace

void PdfView::showInlineEditor(int page, QRectF rect)
{
    hideInlineEditor();
    deactivateOcrBlock();
    inlineEditorPage = page;
    inlineEditorRect = rect;

    const int w = std::max(int(std::trunc(rect.width() * zoom)), kMinBoxWidth);
    const int h = std::max(int(std::trunc(rect.height() * zoom)), kMinEditorHeight);
    const QPoint offset = pageOffset(page);
    const int x = int(std::trunc(rect.x() * zoom)) + offset.x() - horizontalScrollBar()->value();
    const int y = int(std::trunc(rect.y() * zoom)) + offset.y() - verticalScrollBar()->value();
    const int left = keptInside(x, viewport()->width() - w - 2);
    const int top = keptInside(y, viewport()->height() - h - 30);

    auto *frame = new QFrame(viewport());
    frame->setObjectName(QStringLiteral("InlineEditorFrame"));
    frame->setGeometry(left, top, w, h + kButtonRowHeight);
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
    connect(confirm, &QPushButton::clicked, this, &PdfView::commitInlineEditor);
    connect(cancel, &QPushButton::clicked, this, &PdfView::hideInlineEditor);

    inlineEditorFrame = frame;
    inlineEditor = editor;
    frame->show();
    frame->raise();
    editor->setFocus(Qt::OtherFocusReason);
    // The view's keys (Escape, Ctrl+Return, paste, redo), the undo state and
    // the format controls follow the box's editor while it is open.
    connectActiveTextEditorSignals(editor);
    emitUndoRedoAvailability();
    emitActiveTextFormat();
}

void PdfView::commitInlineEditor()
{
    if (!inlineEditor || inlineEditorPage < 0)
        return;
    const QString text = inlineEditor->toPlainText().trimmed();
    const int page = inlineEditorPage;
    const QRectF rect = inlineEditorRect;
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
    const bool hadEditor = inlineEditor != nullptr;
    if (inlineEditorFrame) {
        QWidget *frame = inlineEditorFrame;
        inlineEditorFrame = nullptr;
        inlineEditor = nullptr;
        frame->hide();
        frame->deleteLater();
    }
    inlineEditorPage = -1;
    inlineEditorRect = QRectF();
    if (hadEditor) {
        emit activeTextEditorAvailable(activeTextEditor() != nullptr);
        setFocus(Qt::OtherFocusReason);
    }
    emitUndoRedoAvailability();
}

bool PdfView::inlineEditorOpen() const
{
    return inlineEditorFrame != nullptr;
}

void PdfView::focusInlineEditor()
{
    if (!inlineEditorFrame)
        return;
    inlineEditorFrame->raise();
    if (inlineEditor)
        inlineEditor->setFocus(Qt::OtherFocusReason);
}

QTextEdit *PdfView::visibleInlineEditor() const
{
    return inlineEditor && inlineEditorFrame && inlineEditorFrame->isVisible() ? inlineEditor
                                                                               : nullptr;
}

void PdfView::repositionInlineEditor()
{
    if (!inlineEditorFrame || inlineEditorPage < 0)
        return;
    const QPoint offset = pageOffset(inlineEditorPage);
    const auto clamped
        = [](int value, int upper) { return upper <= 2 ? 2 : std::clamp(value, 2, upper); };
    const int x = int(inlineEditorRect.x() * zoom) + offset.x() - horizontalScrollBar()->value();
    const int y = offset.y() + int(zoom * inlineEditorRect.y()) - verticalScrollBar()->value();
    inlineEditorFrame->move(clamped(x, viewport()->width() - inlineEditorFrame->width() - 2),
        clamped(y, viewport()->height() - inlineEditorFrame->height() - 2));
    inlineEditorFrame->raise();
}
