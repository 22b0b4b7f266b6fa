#pragma once
// The inline text-insertion box: a small frame with an editor and a confirm
// and a cancel button, over the rectangle of a page drawn with the
// insert-text tool. It holds the box's widgets and where it belongs; the view
// places it, and acts on confirming and cancelling.

#include <QRect>
#include <QRectF>
#include <functional>

class QTextEdit;
class QWidget;

class InlineTextBox
{
public:
    // Makes the box on `parent` at `geometry` (the whole frame, button row
    // included) for `rect` of `page` (page points, origin top-left), shows it
    // and gives its editor the focus. The box must be closed first.
    void open(QWidget *parent, const QRect &geometry, int page, const QRectF &rect,
        const std::function<void()> &onConfirm, const std::function<void()> &onCancel);
    // Hides the box and lets it go; false when none was open.
    bool close();

    bool isOpen() const { return boxFrame != nullptr; }
    QWidget *frame() const { return boxFrame; }
    QTextEdit *editor() const { return boxEditor; }
    // The editor while the box is shown, else null.
    QTextEdit *visibleEditor() const;
    int page() const { return boxPage; }
    const QRectF &rect() const { return boxRect; }
    // The height of the confirm and cancel row beside the editor.
    static constexpr int kButtonRowHeight = 28;

private:
    QWidget *boxFrame = nullptr;
    QTextEdit *boxEditor = nullptr;
    int boxPage = -1;
    QRectF boxRect; // page points, origin top-left
};
