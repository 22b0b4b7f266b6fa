#pragma once
// The window in which the user chooses how strongly the open document is
// shrunk and where the size-reduced copy goes. A six-stage slider and a size
// limit sit above the folded-away detail controls; a size search in a child
// process forecasts the preset ladder once and later limit changes pick from
// that forecast without a new run. The forecast of the shown options and the
// copy itself run on the thread pool behind the dialog's busy cover, which
// can cancel them; the copy is written while the dialog is still open, so a
// failure or a cancel leaves the user where they were.
//
// The search works on a copy of the document as it is now, in a private
// temporary folder; pending edits of the view are the caller's to commit.

#include "pdf/pdfdocument.h"

#include "export/compressionchoice.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <memory>

class BusyRing;
class Prompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTemporaryDir;
class QResizeEvent;
class QTimer;
class QToolButton;

class CompressionDialog : public QDialog
{
    Q_OBJECT
public:
    // The stored defaults' settings group.
    static constexpr char kSettingsGroup[] = "export/compressedPdf";
    // Application property: milliseconds after which a size search is given
    // up as failed and its process killed.
    static constexpr char kFitTimeoutProperty[] = "qorlCompressionFitTimeoutMs";
    static constexpr int kDefaultFitTimeoutMs = 60 * 60 * 1000;

    // `outputPath` empty: a sibling of the document named with the localized
    // "compressed" word. `shell`: started from the file manager, with the
    // check box that opens the result.
    CompressionDialog(std::shared_ptr<PdfDocument> document, Prompts &prompts,
        const QString &outputPath, bool shell, QWidget *parent);
    ~CompressionDialog() override;

    // After the dialog was accepted: the file written and its size.
    QString writtenPath() const { return m_writtenPath; }
    qint64 writtenBytes() const { return m_writtenBytes; }
    // The size of the document's file when the dialog opened (0 or less:
    // unknown).
    qint64 sourceBytes() const { return m_sourceBytes; }
    // Started from the file manager and asked to open the result.
    bool openResultWanted() const;
    // Closing stops running work: the search's process is killed, a
    // forecast or the copy ends at its next page.
    void reject() override;

    // The status text of a written copy: its name, and its size beside the
    // source's when both are known.
    static QString savedMessage(const QString &path, qint64 bytes, qint64 sourceBytes);

    // The controls, for the window's tests.
    struct Controls {
        QLineEdit *path = nullptr;
        QPushButton *browse = nullptr;
        QCheckBox *openResult = nullptr; // only with the shell flag
        QLabel *stageTitle = nullptr;
        QLabel *badge = nullptr;
        QSlider *stage = nullptr;
        QDoubleSpinBox *target = nullptr;
        QPushButton *fit = nullptr;
        QToolButton *advanced = nullptr;
        QGroupBox *details = nullptr;
        QComboBox *dpi = nullptr;
        QSlider *quality = nullptr;
        QCheckBox *grayscale = nullptr;
        QCheckBox *smallImages = nullptr;
        QCheckBox *rasterize = nullptr;
        QCheckBox *monochrome = nullptr;
        QLabel *hint = nullptr;
        QLabel *forecast = nullptr;
        QPushButton *saveDefaults = nullptr;
        QPushButton *estimate = nullptr;
        QPushButton *cancel = nullptr;
        QPushButton *save = nullptr;
        QFrame *overlay = nullptr;
        QLabel *overlayText = nullptr;
        QPushButton *overlayCancel = nullptr;
    };
    const Controls &controls() const { return m_ui; }
    // Whether a search process, a forecast or the copy is running.
    bool isWorking() const;
    // The variants the last successful search left.
    const QList<compression::CachedEstimate> &cachedEstimates() const { return m_cache; }
    // The option set the detail controls show: what saving writes.
    PdfDocument::CompressionOptions shownOptions() const;

signals:
    // A size search, forecast or copy ended (whatever its outcome).
    void workFinished();

protected:
    // The cover follows the dialog's size (the advanced section changes it).
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Work { None, Search, Estimate, Compress };

    void buildWidgets(bool shell);
    void connectControls();
    void applyOptionsToControls(const PdfDocument::CompressionOptions &options);
    void showStage(int index);
    void showCustomStage();
    void showStageOrCustom(const PdfDocument::CompressionOptions &options);
    void restyleStageMarks();
    void refreshOptionHints();
    void showCachedForecast();
    bool applyCachedEstimate(bool reused);
    void showChosenVariant(
        const compression::CachedEstimate &chosen, bool matched, bool reused, bool withClosingLine);
    void startTargetSearch(bool preferCache);
    void onTargetSearchFinished(int exitCode, QProcess::ExitStatus status);
    void onTargetSearchError();
    void endSearch();
    void estimateCurrentOptions();
    void browseOutputPath();
    void saveCompressionDefaults();
    void onSaveClicked();
    QString limitText() const;

    // The busy state: the eleven controls off and the cover over the dialog.
    void beginWork(Work work, const QString &text);
    void endWork();
    void setControlsEnabled(bool on);
    void cancelWork();

    std::shared_ptr<PdfDocument> m_document;
    Prompts &m_prompts;
    QString m_outputPath;
    qint64 m_sourceBytes = 0;
    Controls m_ui;
    QList<QLabel *> m_marks;
    QLabel *m_explanation = nullptr;
    QLabel *m_caution = nullptr;
    QLabel *m_qualityNumber = nullptr;
    BusyRing *m_ring = nullptr;

    bool m_estimatesReady = false;
    bool m_applyingStage = false;
    bool m_applyingEstimate = false;
    QList<compression::CachedEstimate> m_cache;

    Work m_work = Work::None;
    PdfDocument::CancelFlag m_cancel;
    QPointer<QProcess> m_search;
    QTimer *m_searchTimer = nullptr;
    bool m_searchTimedOut = false;
    bool m_searchStopped = false;
    std::unique_ptr<QTemporaryDir> m_searchFolder;

    QString m_writtenPath;
    qint64 m_writtenBytes = 0;
};
