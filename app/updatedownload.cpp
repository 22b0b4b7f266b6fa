/*
 * Runs one download at a time, its state held in the reply, the open file and the temporary
 * folder. start() validates the request, opens the file and sends it; consume() writes and hashes
 * what arrives; finish() drains the rest, compares size and digest and commits. Failures pass
 * through fail(), which calls stop() before signalling, so the old reply can no longer call back.
 * The folder outlives stop() and goes with the next start(), cancel() or destruction.
 */
#include "app/updatedownload.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

constexpr qint64 kMaxInstallerSize = 2147483648LL; // 2 GiB
constexpr qint64 kReadBufferSize = 0x40000; // 256 KiB held by the reply
constexpr qint64 kChunkSize = 0x10000; // 64 KiB per read
// Limits the whole download to 900000 ms, even while data trickles in. The transfer time-out below
// instead reacts to 30 seconds without any data.
constexpr int kWatchdogMs = 15 * 60 * 1000;
constexpr int kTransferTimeoutMs = 30000;

bool validRequest(const QUrl &url, qint64 size, const QString &sha256)
{
    // Anchored for the whole text: "$" alone would also accept a final newline.
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    // QUrl stores the scheme in lower case, so this also accepts "HTTPS". The size limit is
    // inclusive, and the -1 passed for a missing size fails the lower bound.
    return url.isValid() && url.scheme() == QLatin1String("https")
        && !url.host(QUrl::FullyDecoded).isEmpty() && url.userInfo().isEmpty() && !url.hasFragment()
        && size >= 1 && size <= kMaxInstallerSize && hex.match(sha256).hasMatch();
}

} // namespace

UpdateDownload::UpdateDownload(
    const QString &downloadRoot, QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , m_root(downloadRoot)
    , m_manager(manager)
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("Превышено время загрузки установщика. Попробуйте ещё раз."));
    });
}

UpdateDownload::~UpdateDownload()
{
    // Closes the file before its folder is deleted, because Windows does not remove a file that is
    // still open.
    stop();
    m_dir.reset();
}

void UpdateDownload::start(const QUrl &url, qint64 expectedSize, const QString &expectedSha256)
{
    stop();
    m_dir.reset();

    if (!validRequest(url, expectedSize, expectedSha256)) {
        fail(QStringLiteral(
            "Некорректные данные обновления: нужны HTTPS, размер и SHA-256 установщика."));
        return;
    }
    if (!QDir().mkpath(m_root)) {
        fail(QStringLiteral("Не удалось создать каталог загрузки обновлений."));
        return;
    }
    // The six X are replaced by random characters, so each download gets a new folder.
    auto dir = std::make_unique<QTemporaryDir>(m_root + QLatin1Char('/') + folderTemplate());
    if (!dir->isValid()) {
        fail(QStringLiteral("Не удалось создать временный каталог установщика."));
        return;
    }
    // Must come before filePath(), which builds its answer from m_dir.
    m_dir = std::move(dir);
    m_file = std::make_unique<QSaveFile>(filePath());
    // Opening fails rather than writing straight to "update.msi", so that name does not appear
    // before commit().
    m_file->setDirectWriteFallback(false);
    if (!m_file->open(QIODevice::WriteOnly)) {
        // Copied first because fail() destroys m_file. The other file errors below do the same.
        const QString reason = m_file->errorString();
        fail(QStringLiteral("Не удалось записать установщик: %1").arg(reason));
        return;
    }

    m_expectedSize = expectedSize;
    m_expectedDigest = expectedSha256.toLatin1().toLower();
    m_received = 0;
    m_hash.reset();

    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The bytes hashed must be the bytes of the file, not a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_manager->get(request);
    // A bounded buffer slows the transfer when the disk lags, instead of letting the body pile up
    // in memory.
    reply->setReadBufferSize(kReadBufferSize);
    m_reply = reply;
    connect(reply, &QIODevice::readyRead, this, [this] { consume(); });
    connect(reply, &QNetworkReply::finished, this, &UpdateDownload::finish);

    m_watchdog.start();
    emit progress(0, m_expectedSize);
}

bool UpdateDownload::consume()
{
    // Both pointers are tested on each round because a slot connected to progress may call
    // cancel(), which clears them.
    while (m_reply && m_file && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kChunkSize);
        if (chunk.isEmpty())
            break;
        // Tested before writing, so the file does not outgrow the announced size. With 100000
        // expected, a second chunk of 65536 would make 131072 and fails.
        if (m_received + chunk.size() > m_expectedSize) {
            fail(QStringLiteral("Размер загрузки превышает размер, указанный сервером."));
            return false;
        }
        if (m_file->write(chunk) != chunk.size()) {
            const QString reason = m_file->errorString();
            fail(QStringLiteral("Ошибка записи установщика: %1").arg(reason));
            return false;
        }
        m_hash.addData(chunk);
        m_received += chunk.size();
        emit progress(m_received, m_expectedSize);
    }
    return true;
}

void UpdateDownload::finish()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes such as 206 are refused too, since they need not carry the whole file.
    // The address tested is the one reached after redirects.
    if (m_reply->error() != QNetworkReply::NoError || status != 200
        || m_reply->url().scheme() != QLatin1String("https")) {
        fail(QStringLiteral("Не удалось скачать установщик: %1").arg(m_reply->errorString()));
        return;
    }
    // Data may still be buffered when the reply finishes. On false, fail() has already reported
    // the reason.
    if (!consume())
        return;
    if (m_received == m_expectedSize && m_hash.result().toHex() == m_expectedDigest) {
        if (m_file->commit()) {
            // Releases the reply and file but keeps m_dir, so filePath() still names the committed
            // package.
            stop();
            emit ready(filePath());
        } else {
            const QString reason = m_file->errorString();
            fail(QStringLiteral("Не удалось сохранить проверенный установщик: %1").arg(reason));
        }
        return;
    }
    fail(QStringLiteral("Проверка установщика не пройдена: размер или SHA-256 не совпадает. Файл "
                        "не будет запущен."));
}

void UpdateDownload::cancel()
{
    stop();
    m_dir.reset();
    emit cancelled();
}

void UpdateDownload::retainForInstaller()
{
    if (m_dir)
        m_dir->setAutoRemove(false);
}

QString UpdateDownload::filePath() const
{
    if (!m_dir)
        return QString();
    return m_dir->filePath(QStringLiteral("update.msi"));
}

void UpdateDownload::stop()
{
    m_watchdog.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared and disconnected before abort(), which emits finished at once and would
        // otherwise re-enter finish() and report a failure. deleteLater() is needed because stop()
        // can run inside one of the reply's own signals.
        m_reply = nullptr;
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    // An uncommitted file is discarded with its object.
    m_file.reset();
}

void UpdateDownload::fail(const QString &message)
{
    // Comes before the signal, so a receiver may call start() again right away.
    stop();
    emit failed(message);
}
