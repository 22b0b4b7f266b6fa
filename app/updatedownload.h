#pragma once
// Fetches one update installer over HTTPS into a private temporary folder and
// proves it before anybody may run it: the byte count must equal the size the
// manifest announced and the SHA-256 of the bytes its digest. Only then is the
// file committed as "update.msi" and reported ready. The body is streamed to
// disk while hashing, never held in memory whole.

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTemporaryDir;

class UpdateDownload : public QObject
{
    Q_OBJECT
public:
    // `manager` may be null: the download then makes and owns its own.
    explicit UpdateDownload(const QString &downloadRoot, QObject *parent = nullptr,
        QNetworkAccessManager *manager = nullptr);
    ~UpdateDownload() override;

    // Begins a download, abandoning any earlier one with its folder. The
    // outcome arrives as one of the signals.
    void start(const QUrl &url, qint64 expectedSize, const QString &expectedSha256);
    void cancel();
    // Keeps the temporary folder on disk when this object lets it go: the
    // installer reads the package after the program has ended.
    void retainForInstaller();
    // "update.msi" in the temporary folder; empty when there is none.
    QString filePath() const;

    // The folder name pattern of one download under the download root.
    static QString folderTemplate() { return QStringLiteral("update-XXXXXX"); }

signals:
    void progress(qint64 received, qint64 total);
    void ready(const QString &path);
    void failed(const QString &message);
    void cancelled();

private:
    void stop();
    void fail(const QString &message);
    bool consume();
    void finish();

    QString m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSaveFile> m_file;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    QByteArray m_expectedDigest;
    qint64 m_expectedSize = 0;
    qint64 m_received = 0;
    QTimer m_watchdog;
};
