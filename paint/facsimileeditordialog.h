#pragma once
// The one window of the built-in picture editor: the editor frame above a
// save and a cancel button. It edits page pictures, picture blocks,
// facsimiles and stamp pictures; callers give it a picture and take the
// flattened result back when it is accepted.

#include <QDialog>
#include <QImage>

class FacsimilePaintHost;

class FacsimileEditorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FacsimileEditorDialog(QWidget *parent = nullptr);

    // A new one-layer document holding the picture; a null picture gives a
    // blank transparent 900 × 520 one. Earlier edits and their history go.
    void setImage(const QImage &image);
    // The visible layers merged over transparency; null without a document.
    QImage image() const;
    // The wording of page-picture editing; call before setImage so the
    // page's layer is named for it too.
    void setPageEditingMode();

    FacsimilePaintHost *host() const { return paintHost; }

private:
    FacsimilePaintHost *paintHost = nullptr;
};
