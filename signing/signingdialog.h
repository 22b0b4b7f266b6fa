#pragma once
// The signing dialog: the file and its signature state, the certificates the
// list worker found (grouped by provider, filtered), the signature mode with
// its time-stamp server and visible-stamp settings, and the signing run
// behind "Подписать". Certificates and keys are reached only by the workers;
// the window hands in what it has as values and callbacks.

#include "signing/signingrecords.h"
#include "stamps/stampedcopy.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BusyRing;
class PdfDocument;
class Prompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProcess;
struct WorkerRun;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTemporaryDir;
class SignatureStatusWidget;

// What the window gives the dialog.
struct SigningDialogSetup {
    QWidget *parent = nullptr;
    Prompts *prompts = nullptr; // required
    // The current document when it is an open file, and its file.
    std::shared_ptr<PdfDocument> document;
    QString documentPath;
    bool shellMode = false;
    QStringList batchPaths;
    QStringList skippedPaths;
    QString inputOverridePath;
    std::function<void(const QString &)> showStatus;
    std::function<bool(const QString &)> openFile;
    // Shows, raises and activates the hidden window (shell mode).
    std::function<void()> showWindow;
    // Opens a result that is not a PDF in the desktop's default application.
    std::function<void(const QString &)> openExternally;
    // The certificate details view; without it the details button stays off.
    std::function<void(QWidget *, const SigningCertificate &)> showCertificateDetails;
};

class SigningDialog : public QDialog
{
    Q_OBJECT
public:
    // `source` is the file to sign (see resolveSource).
    SigningDialog(const SigningDialogSetup &setup, const QString &source);
    ~SigningDialog() override;

    // The file the dialog signs first: the override when it names a regular
    // file, else the open document's file; empty when there is none.
    static QString resolveSource(const SigningDialogSetup &setup);

    // "%1 сек." / "%1 мин." for a search time-out.
    static QString durationText(int ms);
    // The provider caption a certificate is listed under.
    static QString certificateGroupName(const SigningCertificate &certificate);
    // The search time-out from the settings, in milliseconds.
    static int searchTimeoutMs(bool revocationSearch);

    int currentSignatureMode() const;
    const QList<SigningCertificate> &certificates() const { return m_certificates; }
    QStringList remainingBatchFiles() const { return m_remaining; }
    QStringList skippedFiles() const { return m_skipped; }
    QString signingSourcePath() const { return m_source; }
    int stampPageCount() const;
    QString diagnosticsText() const;
    bool searchRunning() const;

    // Controls, for the tests that work the dialog.
    QListWidget *certificateList() const { return m_list; }
    QStackedWidget *certificateStack() const { return m_stack; }
    QLineEdit *filterEdit() const { return m_filter; }
    QCheckBox *showUnavailableBox() const { return m_showUnavailable; }
    QComboBox *modeBox() const { return m_modeBox; }
    QLineEdit *outputEdit() const { return m_output; }
    QLineEdit *tsaEdit() const { return m_tsa; }
    QGroupBox *tsaGroup() const { return m_tsaGroup; }
    QGroupBox *stampGroup() const { return m_stampGroup; }
    QSpinBox *pageBox() const { return m_pageBox; }
    QComboBox *templateBox() const { return m_templateBox; }
    QComboBox *positionBox() const { return m_positionBox; }
    QLabel *fileCaption() const { return m_caption; }
    SignatureStatusWidget *fileStatus() const { return m_fileStatus; }
    QLabel *batchNote() const { return m_batchNote; }
    QPushButton *signButton() const { return m_signButton; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *editTemplateButton() const { return m_editTemplate; }
    QCheckBox *openResultBox() const { return m_openResult; }
    QWidget *busyOverlay() const { return m_overlay; }

public slots:
    void startCertificateSearch();
    void refillCertificateList();
    void startSigning();
    void updateFileCaption();

private:
    struct Run;
    class JournalWriter;

    void buildStampGroup(QWidget *content);
    void setCertificateLoading(bool loading);
    void finishCertificateSearch(QProcess *process, bool ok, const QByteArray &out,
        const QByteArray &err, const QString &message);
    bool appendCertificateSection(bool available, const QString &filter);
    void applySignatureModeToDialog();
    void applyGroupsByMode();
    void reboundPageBox();
    void resetOutputPath();
    QString defaultOutputFor(int mode) const;
    void chooseOutputPath();
    void showSelectedCertificateDetails();
    void fitToScreen();
    void setSigningBusy(bool busy, const QString &message = QString());
    void reloadStampTemplates(const QString &id);
    void showStampSample();
    void editSelectedStampTemplate();
    void failSigning(const QString &title, const QString &text);
    void finishSigning(const WorkerRun &worker);
    QStringList signRemainingFiles(const SignatureRequest &base,
        const SigningCertificate &certificate, const SignatureStampOptions &options,
        JournalWriter &journal);

    SigningDialogSetup m_setup;
    Prompts &m_prompts;
    QString m_source;
    QString m_overridePath;
    QStringList m_remaining;
    QStringList m_skipped;
    bool m_revocationSearch = false;
    QList<SigningCertificate> m_certificates;
    QJsonArray m_unlistedFiles;
    QPointer<QProcess> m_searchProcess;
    QString m_shownDefaultOutput; // the mode default the result field was last given
    std::unique_ptr<Run> m_run;
    int m_templateIconGeneration = 0; // a refill stops the previews of the one before

    QLabel *m_caption = nullptr;
    QLabel *m_batchNote = nullptr;
    QGroupBox *m_fileGroup = nullptr;
    SignatureStatusWidget *m_fileStatus = nullptr;
    QGroupBox *m_certGroup = nullptr;
    QGroupBox *m_modeGroup = nullptr;
    QGroupBox *m_tsaGroup = nullptr;
    QGroupBox *m_stampGroup = nullptr;
    QLineEdit *m_output = nullptr;
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_showUnavailable = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_list = nullptr;
    BusyRing *m_loadingRing = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_details = nullptr;
    QComboBox *m_modeBox = nullptr;
    QLineEdit *m_tsa = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QComboBox *m_positionBox = nullptr;
    QDoubleSpinBox *m_widthBox = nullptr;
    QDoubleSpinBox *m_heightBox = nullptr;
    QComboBox *m_templateBox = nullptr;
    QPushButton *m_editTemplate = nullptr;
    QCheckBox *m_openResult = nullptr;
    QPushButton *m_diagnostics = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_signButton = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayLabel = nullptr;
    BusyRing *m_overlayRing = nullptr;
};

// Builds the dialog for the window's setup and runs it through the prompts
// seam; when there is no file to sign, tells the user instead.
void showSigningDialog(const SigningDialogSetup &setup);

namespace SigningRun {

// One answer line of the signing worker; the request's mode when it has none.
SignatureResult readSignatureAnswer(const QJsonObject &object, int requestMode);

// Writes the request into `folder`, runs one signing worker and waits for
// it while the window keeps painting; false with the user's text.
// `meanwhile` (when set) runs on a pool thread once the worker has started.
bool signFileSynchronously(const SignatureRequest &request, const QString &requestPath,
    SignatureResult *result, QString *error, const std::function<void()> &meanwhile = {});

} // namespace SigningRun
