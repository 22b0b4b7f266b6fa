// The inline text-insertion box: a small editor over the rectangle drawn
// with the insert-text tool. Confirming it hands the typed text to the
// window (textInserted), which turns it into a text block; cancelling drops
// it. While it is open its editor is the view's text editor: undo and redo
// act inside it.

#include "view/pdfview.h"

#include "app/translation.h"

#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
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

bool clipboardHoldsPicture()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasImage();
}

bool isPasteKey(QKeyEvent *event)
{
    return event->matches(QKeySequence::Paste);
}

// The keys of the box's editor: Escape drops the box, Ctrl+Return confirms
// it, Ctrl+Shift+Z redoes inside it, and a paste the editor cannot take
// (a picture, or the pointer elsewhere) becomes a paste into the page.
class InlineBoxKeys : public QObject
{
public:
    InlineBoxKeys(PdfView *view, QTextEdit *editor)
        : QObject(editor)
        , view(view)
        , editor(editor)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != editor
            || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        if (isPasteKey(key)) {
            const QPoint pointer = editor->viewport()->mapFromGlobal(QCursor::pos());
            if (!clipboardHoldsPicture() && editor->viewport()->rect().contains(pointer))
                return QObject::eventFilter(watched, event);
            key->accept();
            if (press) {
                view->commitInlineEditor();
                emit view->pasteRequested();
            }
            return true;
        }
        if (key->keyCombination()
            == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
            key->accept();
            if (press)
                editor->redo();
            return true;
        }
        if (!press)
            return QObject::eventFilter(watched, event);
        if (key->key() == Qt::Key_Escape) {
            view->hideInlineEditor();
            return true;
        }
        // Enter on the keypad carries the keypad modifier and stays a line break.
        if (key->key() == Qt::Key_Return && (key->modifiers() & Qt::ControlModifier)) {
            view->commitInlineEditor();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PdfView *view;
    QTextEdit *editor;
};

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
    editor->installEventFilter(new InlineBoxKeys(this, editor));
    connect(confirm, &QPushButton::clicked, this, &PdfView::commitInlineEditor);
    connect(cancel, &QPushButton::clicked, this, &PdfView::hideInlineEditor);

    inlineEditorFrame = frame;
    inlineEditor = editor;
    frame->show();
    frame->raise();
    editor->setFocus(Qt::OtherFocusReason);
    // Undo and redo act inside the box while it is open.
    connect(editor, &QTextEdit::undoAvailable, this, &PdfView::emitUndoRedoAvailability);
    connect(editor, &QTextEdit::redoAvailable, this, &PdfView::emitUndoRedoAvailability);
    emitUndoRedoAvailability();
    emit activeTextEditorAvailable(true);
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
        emit activeTextEditorAvailable(activeBlockEditor() != nullptr);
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
    const auto clamped = [](int value, int upper) {
        return upper <= 2 ? 2 : std::clamp(value, 2, upper);
    };
    const int x = int(inlineEditorRect.x() * zoom) + offset.x() - horizontalScrollBar()->value();
    const int y = offset.y() + int(zoom * inlineEditorRect.y()) - verticalScrollBar()->value();
    inlineEditorFrame->move(
        clamped(x, viewport()->width() - inlineEditorFrame->width() - 2),
        clamped(y, viewport()->height() - inlineEditorFrame->height() - 2));
    inlineEditorFrame->raise();
}
