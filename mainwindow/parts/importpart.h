#pragma once
// Files becoming pages of the open document (or of a new untitled tab when
// none is open): the Insert tab's import buttons, the "import" command, the
// thumbnail menu's import items and files dropped to be added as pages.
// Each file is converted and inserted on the thread pool, one at a time,
// behind a small progress dialog whose Cancel stops the run between files
// (the file under way adds nothing). A workbook no converter takes is
// previewed first, through the prompts' dialog seam, and its accepted pages
// are imported like a converted file.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QDialog;
class PageThumbnailPanel;
class WindowContext;

class ImportPart : public QObject
{
    Q_OBJECT
public:
    // `insertionIndex` reads the Insert tab's position choice: the index
    // the imported pages go before, -1 for the end.
    ImportPart(WindowContext &context, std::function<int()> insertionIndex,
        QObject *parent = nullptr);

    void attachThumbnails(PageThumbnailPanel *panel);

    // Inserts the pages of `paths` before `position` (negative: after the
    // last page). Does nothing while the window is busy.
    void importFilesAsPages(const QStringList &paths, int position);
    // The plain chooser: the chosen files go to the end.
    void showImportDialog();
    void onImportPageRequested(int index);
    // As the progress dialog's Cancel: the file under way adds nothing and
    // the files after it are skipped.
    void cancelImport();
    // The progress dialog of the file under way, null between files; for
    // the window's tests, which press its keys.
    QDialog *progressDialog() const;

signals:
    // File `number` of `count` is under way and its progress dialog is up.
    void fileStarted(int number, int count, const QString &path);

private:
    void chooseAndImport(const char *caption, const QString &filter, bool several);

    WindowContext &m_context;
    std::function<int()> m_insertionIndex;
    QPointer<PageThumbnailPanel> m_thumbnails;
    std::function<void()> m_cancel;
    QPointer<QDialog> m_progress;
};
