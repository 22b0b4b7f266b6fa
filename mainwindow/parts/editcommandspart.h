#pragma once
// The edit commands that move content between the clipboard, the page and
// the view's blocks: copying selected text, copying a region or the page as
// a picture, pasting a picture or text as a new block, arming the tools that
// insert text and pictures, and turning what was drawn with them into
// blocks. The view makes the blocks; this part decides where and in what
// style. Provides "copy", "paste", "insert-text", "insert-image" and
// "copy-selected-text", and answers the view's selected text, inserted text
// and drawn picture rectangles.

#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>

class PdfView;
class WindowContext;

class EditCommandsPart : public QObject
{
    Q_OBJECT
public:
    // What the part borrows from the others, routed by the frame.
    struct Hooks {
        // The family and size new text gets (the Home page's format boxes).
        std::function<QString()> newTextFamily;
        std::function<float()> newTextSize;
        // Before blocks are inserted on a page with neither blocks nor a
        // text layer of its own, recognition is offered.
        std::function<void()> offerPageRecognition;
    };

    EditCommandsPart(WindowContext &context, Hooks hooks, QObject *parent = nullptr);

    // Reports text the view selected (and already put on the clipboard).
    void onTextSelected(const QString &text);
    void onCopySelectedText();
    // Selected text, else the remembered region, else the page, as a picture.
    void onEditCopy();
    // The clipboard's picture (or text) as a new block where the pointer is.
    void onEditPaste();
    // The inline text box was confirmed: its text becomes a text block.
    void onTextInserted(int page, QRectF rect, QString text);
    // A rectangle drawn with the insert-picture tool: a picture chosen for it.
    void onImageRectReady(int page, QRectF rect);
    // Arm the insert-text (a toggle) and insert-picture tools.
    void onEditInsertText();
    void onEditInsertImage();

private:
    // Edit mode on, with the current page's own blocks where the view holds
    // none yet, before a tool that adds blocks is armed.
    void prepareBlockInsertion();
    // The view's blocks become `page`'s (its own text layer, else an empty
    // layer) after the edits of the page they belonged to are committed;
    // false when that commit failed.
    bool bringBlocksToPage(int page);
    // The view's block layer now belongs to `page`.
    void takeBlockLayer(int page);

    WindowContext &m_context;
    Hooks m_hooks;
    PdfView *view;
};
