#pragma once
// The update installation dialog: downloads an offered installer package with
// UpdateDownload, lets the main window save every document, checks the file
// once more (digest, a real installer database, this product's upgrade code
// and the offered version), hands a private read-only copy of it to the
// system installer and watches that until it ends.

#include <QDateTime>
#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class InstallerLauncher;
class QLabel;
class QProgressBar;
class QPushButton;
class UpdateDownload;

// The Windows Installer upgrade code of this product's packages, a braced GUID.
QString productUpgradeCode();

// The per-user folder under which each update download gets its own folder.
QString updateDownloadRoot();

// Removes every folder "update-*" directly in `root` last modified more than
// 30 days before `now`, with its content. Symbolic links and files are left
// alone. Returns the number of folders removed.
int cleanOldUpdateFolders(const QString &root, const QDateTime &now = QDateTime::currentDateTime());

class WindowsUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    WindowsUpdateDialog(
        const QJsonObject &package, std::function<bool()> saveDocuments, QWidget *parent = nullptr);
    ~WindowsUpdateDialog() override;

    void download();
    void install();
    void pollInstaller();
    // Ignored while the installer runs; before anything was downloaded it
    // cancels the download and removes its folder.
    void reject() override;

    // For the tests and the window's own checks.
    QString statusText() const;
    bool isInstalling() const { return m_installing; }
    bool isDownloaded() const { return m_downloaded; }
    UpdateDownload *updateDownload() const { return m_download; }
    QPushButton *installButton() const { return m_installButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    void setStatus(const QString &text);
    void refuseFile(const QString &message);
    void dropStagedCopy();

    QJsonObject m_package;
    std::function<bool()> m_saveDocuments;
    UpdateDownload *m_download = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_installButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_downloaded = false;
    bool m_installing = false;
    std::unique_ptr<InstallerLauncher> m_installer;
    QTimer m_pollTimer;
    QString m_stagedFolder; // the private copy handed to the installer
    QString m_logPath;
};
