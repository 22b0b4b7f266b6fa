#pragma once
// The one window of the built-in picture editor: the editor frame above a
// save and a cancel button. It edits page pictures, picture blocks,
// facsimiles and stamp pictures; callers give it a picture and take the
// flattened result back when it is accepted.

#include <QDialog>
#include <QImage>

class FacsimilePaintHost;
class Prompts;

class FacsimileEditorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FacsimileEditorDialog(QWidget *parent = nullptr);

    // A new one-layer document holding the picture; a null picture gives a
    // blank transparent 900 × 520 one. Earlier edits and their history go.
    void setImage(const QImage &image);
    // The visible layers merged over transparency; null without a document.
    // Editing a page, a cropped picture comes back at the page picture's
    // size with the kept area where it was, so the page keeps its scale.
    QImage image() const;
    // The wording of page-picture editing; call before setImage so the
    // page's layer is named for it too.
    void setPageEditingMode();

    FacsimilePaintHost *host() const { return paintHost; }

    // Where the question before throwing edits away goes: the window's
    // prompts. Without them the kit's own dialog asks.
    void setPrompts(Prompts *prompts) { m_prompts = prompts; }
    // Whether closing now would lose work: steps in the history, steps the
    // history already dropped, or a shape or text not yet painted in.
    bool hasChanges() const;

    // Cancel, Escape and the window's close button end here: with changes
    // the user confirms first, and the editor stays open otherwise.
    void reject() override;

protected:
    // Return in a field (a size box, a text) belongs to that field; it never
    // applies the picture through the default button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    FacsimilePaintHost *paintHost = nullptr;
    Prompts *m_prompts = nullptr;
    bool m_pageEditing = false;
};
