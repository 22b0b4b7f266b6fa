#pragma once
// Retouching a page as a picture, from the thumbnail menu: the page is
// rendered at print resolution, edited in the built-in editor or in an
// outside PNG editor, and the result replaces the page's whole content at
// the page's own size; the document is untouched until the replacement
// succeeds. Also the picture of a selected picture block, edited in the
// built-in editor. Each holds the window busy
// (WindowContext::Busy::Operation) while it runs.

#include <QImage>
#include <QObject>
#include <QPointer>

class PageThumbnailPanel;
class WindowContext;
struct ImageEditorApplication;

class PageImagePart : public QObject
{
    Q_OBJECT
public:
    // Answers the view's picture-block edits from here on.
    PageImagePart(WindowContext &context, QObject *parent = nullptr);

    // The panel whose menu asks for a page's picture to be retouched.
    void attachThumbnails(PageThumbnailPanel *panel);

    // Turns a page into a picture of up to 300 ppi, lets the user retouch it
    // in the built-in editor (no application) or in the given outside one,
    // and replaces the page by the result at the page's own size. Holds the
    // window busy from the confirmation to the end; does nothing while the
    // window is busy or for a page out of range.
    void editPageImage(int page, const ImageEditorApplication *application);
    // The picture of the selected picture block, edited in the built-in
    // editor and written back into the block as one undoable step.
    void onImageBlockEditRequested(QImage image);

private:
    WindowContext &m_context;
    QPointer<PageThumbnailPanel> m_thumbnails;
};
