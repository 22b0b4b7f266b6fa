#pragma once
// Ways into a document other than a path handed over: the "open" command
// with the program's own open dialog (the recent files, a folder's PDFs, the
// plain file chooser), the recent-files list it keeps as files open, the
// last document reopened at start, and files dropped on the window: each
// dropped PDF is asked about (a new tab, pages of the open document, or
// nothing), every other file becomes pages through the import service.
// Owns the import service's hook and the window's drop handling.

#include <QObject>
#include <QStringList>

#include <functional>

class QUrl;
class QWidget;
class WindowContext;

class OpeningPart : public QObject
{
    Q_OBJECT
public:
    // Watches the frame's widget for dropped files.
    OpeningPart(WindowContext &context, QObject *parent = nullptr);

    // The plain file chooser; the chosen file opens.
    void onOpen();
    // The open dialog with the recent files; modeless.
    void showOpenPdfDialog();
    // With "doc/restoreLastDocument" on, the most recent file opens on the
    // next turn of the event loop unless a document is open by then; done
    // at a normal start.
    void reopenLastDocumentLater();

    // Hands files to the import service as pages before `beforeIndex` (-1
    // appends; a new document when none is open); nothing for an empty list.
    // Without the service the user is told the files cannot become pages.
    void importFilesAsPages(const QStringList &paths, int beforeIndex);
    // The import service, set by the window to its import part; tests put a
    // recorder.
    std::function<void(const QStringList &paths, int beforeIndex)> pageImporter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pages are imported in batches that keep the drop order: a PDF opened
    // as a new tab first lets the files dropped before it become pages.
    void dropFiles(const QList<QUrl> &urls);

    WindowContext &m_context;
    // The watched frame, kept apart from the context: it also sends events
    // while it is being destroyed, when the context must not be asked.
    QWidget *m_frame = nullptr;
};
