#pragma once
// The small tool window of whole-document recognition: it sits in the
// bottom-right corner of the main window and follows it, shows the run's
// progress, stage line and an expandable log, offers Pause and Cancel, and
// cannot be closed while the run lasts. Also the shared look of the one-page
// recognition progress dialogs.

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QProgressDialog;
class QPushButton;

// Log lines wrap to the list's width instead of being cut.
class OcrLogDelegate : public QStyledItemDelegate
{
public:
    explicit OcrLogDelegate(QListWidget *list);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QListWidget *list;
};

class OcrProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // What the dialog shows of the document; `loaded` false: no document.
    struct Subject {
        bool loaded = false;
        QString filePath;
        int pageCount = 0;
        QString languages; // the "ocr/languages" setting
    };

    // `running` tells whether the run it shows is still in progress; the
    // dialog refuses to close while it is. Made with the main window as
    // parent.
    OcrProgressDialog(
        QWidget *mainWindow, std::function<bool()> running, const Subject &subject);
    ~OcrProgressDialog() override;

    // Moves the dialog 12 px inside the bottom-right corner of the visible
    // part of the main window (12 px inside its top-left corner when it does
    // not fit).
    void anchor();

    QProgressBar *progressBar() const { return bar; }
    QLabel *stageLabel() const { return stage; }
    QListWidget *logList() const { return log; }
    QPushButton *detailsButton() const { return details; }
    QPushButton *pauseButton() const { return pause; }
    QPushButton *cancelButton() const { return cancelBtn; }

    // The language name the subtitle shows for a language setting.
    static QString languageName(const QString &languages);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    void reject() override;

private:
    void showDetails(bool on);

    std::function<bool()> running;
    QProgressBar *bar = nullptr;
    QLabel *stage = nullptr;
    QListWidget *log = nullptr;
    QPushButton *details = nullptr;
    QPushButton *pause = nullptr;
    QPushButton *cancelBtn = nullptr;
};

// Appends a line at the end of the log; `scroll` shows it.
void appendOcrLog(QListWidget *log, const QString &line, bool scroll);

// Gives a progress dialog the recognition dialogs' look; its label text and
// range must be set before, they are taken over.
void styleOcrProgressDialog(QProgressDialog &dialog);
