#pragma once
// "Операции со страницами": inserts a file into the open document, writes
// chosen pages into new PDFs (and can delete them afterwards), and merges a
// list of files into one new PDF on a worker thread behind a cancellable
// progress dialog. It reaches the window only through its Host.

#include "import/pagetools.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QStringList>

#include <functional>

class PdfDocument;
class Prompts;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QTabWidget;

class PageToolsDialog : public QDialog
{
    Q_OBJECT
public:
    struct Host {
        Prompts *prompts = nullptr;
        // The open document, or null while none is open.
        PdfDocument *document = nullptr;
        // 0-based page shown in the view.
        std::function<int()> currentPage;
        // Inserts the file's pages at the index through the import road;
        // unset while this build has none (the insert tab is then disabled).
        std::function<void(const QString &path, int index)> insertFile;
        // Before extraction deletes pages: false stops it (pending edits
        // could not be committed).
        std::function<bool()> beforePagesChange;
        // After extraction deleted pages from the open document.
        std::function<void()> pagesDeleted;
        std::function<bool(const QString &path)> openFile;
        // Shows, raises and activates the window (merge result opened from
        // the file manager's verb).
        std::function<void()> showWindow;
        std::function<void(const QString &text)> showStatus;
        PageTools::Converter converter = PageTools::convertForMerge;
    };

    PageToolsDialog(Host host, const QStringList &files, bool openResultOption, QWidget *parent);
    ~PageToolsDialog() override;

    // The "Применить" button: acts on the current tab.
    void apply();
    // Adds a file to the merge list unless it is missing or already there.
    void addMergeFile(const QString &path);

    QTabWidget *tabs() const { return m_tabs; }
    QLineEdit *insertPathEdit() const { return m_insertPath; }
    QComboBox *insertPositionBox() const { return m_position; }
    QLineEdit *pagesEdit() const { return m_pages; }
    QCheckBox *deleteAfterBox() const { return m_deleteAfter; }
    QCheckBox *eachPageBox() const { return m_eachPage; }
    QListWidget *mergeList() const { return m_mergeList; }
    QCheckBox *openResultBox() const { return m_openResult; }

signals:
    // A merge ended (written, failed or cancelled).
    void mergeEnded();

private:
    void insert();
    void extract();
    void merge();
    void mergeDone();
    void moveCurrent(int step);

    Host m_host;
    bool m_shell;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_insertPath = nullptr;
    QComboBox *m_position = nullptr;
    QLineEdit *m_pages = nullptr;
    QCheckBox *m_deleteAfter = nullptr;
    QCheckBox *m_eachPage = nullptr;
    QListWidget *m_mergeList = nullptr;
    QCheckBox *m_openResult = nullptr;

    QFutureWatcher<PageTools::MergeOutcome> m_merging;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QPointer<QProgressDialog> m_progress;
    QString m_mergeTarget;
};
