#pragma once
// The update check: fetch the published manifest, pick the package for this
// product, the configured channel and the Windows x64 platform, compare its
// version with the running one and tell the user in the status line and a
// small result dialog, from which a newer installer package is downloaded and
// installed (WindowsUpdateDialog) or a download page is opened.
//
// The window's updates part owns one UpdateChecker: the View tab's updates
// button and the settings dialog call check(false), and two seconds after a
// normal start it calls check(true) when "updates/checkOnStartup" is on.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QNetworkRequest;
class QWidget;
class WindowsUpdateDialog;

// "КОРЛ PDF Редактор".
QString productDisplayName();

inline constexpr char kUpdateProductKey[] = "qorl-quillop";
inline constexpr char kUpdatePlatformKey[] = "windows-x64";

// The address at which the manifest is published, the default of
// "updates/manifestUrl"; empty while none is published.
QString defaultUpdateManifestUrl();
// "QORL_UPDATE_URL" (trimmed) when set and not empty, else "updates/manifestUrl".
QString updateManifestAddress();
// "updates/channel", default "stable".
QString updateChannel();
// "updates/checkOnStartup", default true.
bool updateCheckOnStartup();

// The manifest request: redirects followed up to 5 times but never from HTTPS
// to HTTP, the program's User-Agent and a 15 s transfer time-out.
QNetworkRequest updateManifestRequest(const QUrl &address, const QString &runningVersion);

// True when `offered` is a later version than `running`: as version numbers
// when both start with one, else by comparing the trimmed texts.
bool isNewerVersion(const QString &offered, const QString &running);

// True for an address the program may hand to the system's URL handler: an
// HTTPS address with a host and without user information.
bool isOpenableUpdateLink(const QUrl &url);

struct UpdateCheckContext {
    QString manifestAddress;
    QString channel;
    QString runningVersion;
};

// What the finished manifest request delivered.
struct UpdateCheckReply {
    bool networkError = false;
    QString errorText; // the reply's error text when networkError
    QByteArray body;
    QUrl finalUrl; // the address the reply finally came from
};

struct UpdateDecision {
    enum class Outcome {
        NetworkError,
        DamagedManifest,
        NoProduct,
        NoPackage,
        UpToDate,
        HttpsRequired,
        Available,
    };
    Outcome outcome = Outcome::NetworkError;
    QString statusText; // null: the status line stays as it is
    QString title;
    QString message;
    QString link; // the result dialog's primary button opens or installs it
    QJsonObject package; // non-empty: an installer package for WindowsUpdateDialog
    QString latestVersion;
};

UpdateDecision decideUpdate(const UpdateCheckContext &context, const UpdateCheckReply &reply);

// The result dialog of a check. Nothing is shown in the silent mode when
// there is no link; otherwise a non-modal dialog owned by `window` and
// deleted when closed, returned for the caller's information. With a package
// its primary button calls `openInstaller`; without one it opens the link.
QDialog *showUpdateResult(QWidget *window, bool silent, const QString &title,
    const QString &message, const QString &link, const QJsonObject &package,
    const std::function<void(const QJsonObject &)> &openInstaller);

class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    // `setStatus` shows a text in the window's status line (it does nothing
    // when the window has none); `saveDocuments` saves every open document
    // before an installer runs and says whether nothing unsaved remains.
    UpdateChecker(QWidget *window, std::function<void(const QString &)> setStatus,
        std::function<bool()> saveDocuments);
    ~UpdateChecker() override;

    // Starts a check and returns at once. While an installation dialog is
    // open it only brings that dialog forward; while a check runs, or when
    // a silent check has no manifest address, it does nothing.
    void check(bool silent);

    bool isChecking() const { return m_checking; }
    WindowsUpdateDialog *installDialog() const;
    // Raises the open installation dialog, or opens one for `package`.
    void openInstaller(const QJsonObject &package);

signals:
    // After each finished check, once the status line and dialog are done.
    void checkFinished(const UpdateDecision &decision, bool silent);

private:
    QWidget *m_window;
    std::function<void(const QString &)> m_setStatus;
    std::function<bool()> m_saveDocuments;
    bool m_checking = false;
    QPointer<WindowsUpdateDialog> m_installDialog;
};
