#pragma once
// A button that tells in one caption whether the file on disk the user is
// looking at is signed and whether its signatures hold, and lists them on a
// click. It checks nothing itself: it runs the inspection worker, keeps the
// last report and asks again 3 s after every answer, so a signature written
// beside the file or a change by another program shows up by itself. An
// unchanged file is answered from its metadata alone.
//
// At most one worker per button runs; signals of a worker that is no longer
// the current one are ignored, and no worker outlives the button.

#include "signing/signatureinspection.h"

#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

class Prompts;

class SignatureStatusWidget : public QPushButton
{
public:
    explicit SignatureStatusWidget(QWidget *parent = nullptr);
    ~SignatureStatusWidget() override;

    // The file on disk and whether the document shown differs from it.
    // Cheap when nothing changed.
    void setFile(const QString &path, bool modified);
    // Forgets everything and checks again from the start.
    void refresh();
    // Dialogs run through these prompts when given.
    void setPrompts(Prompts *prompts) { m_prompts = prompts; }

    // What the button holds, for its owners and tests.
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    const QList<SignatureInspection::Entry> &entries() const { return m_entries; }
    bool isChecking() const { return m_checking; }
    int workersStarted() const { return m_started; }
    // The details dialog's text for the current state.
    QString detailsText() const;
    // The signer certificates of all entries, each once, in order.
    QList<QByteArray> signerCertificates() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startCheck();
    void readWorkerOutput(QProcess *process);
    void finishCheck(QProcess *process, int exitCode, QProcess::ExitStatus status);
    void failCheck(const QString &message);
    void stopWorker(bool waitForEnd = false);
    void updateCaption();
    void applyIcon();
    void showDetails();

    QString m_path;
    QString m_workerProgram;
    bool m_modified = false;
    bool m_checking = false;
    bool m_sawChecking = false;
    QByteArray m_fingerprint;
    QByteArray m_output;
    QList<SignatureInspection::Entry> m_entries;
    QString m_error;
    QTimer m_startTimer;
    QTimer *m_timeoutTimer = nullptr;
    QPointer<QProcess> m_worker;
    Prompts *m_prompts = nullptr;
    int m_started = 0;
    // The style's state icon. The first one a process asks for reads the
    // icon theme's index (about ten milliseconds on the GUI thread): a
    // button not painted yet keeps the icon's room empty and takes the icon
    // shortly after its first paint, so the window's first frames (a
    // document's first page, its thumbnails) never wait for it.
    QStyle::StandardPixmap m_icon = QStyle::SP_MessageBoxInformation;
    bool m_iconShown = false;
    bool m_painted = false;
};
