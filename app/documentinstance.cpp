#include "app/documentinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kGiveUpAfterMs = 14999;
constexpr int kSliceMs = 250;
constexpr int kRetryPauseMs = 40;
constexpr int kConnectionLifetimeMs = 15000;
constexpr char kReceivedProperty[] = "received";
// A socket address holds 108 bytes, the terminating zero included.
constexpr int kMaxSocketPathBytes = 107;

// The hand-off texts are shown as they stand, before the interface
// language has any say.
QString preparationError()
{
    // i18n-ignore-begin: shown untranslated, as every hand-off failure is
    return QCoreApplication::translate(
        "DocumentInstance", "Не удалось подготовить запрос открытия документов.");
    // i18n-ignore-end
}

QString socketPathFor(const QString &folder, const QString &name)
{
    const auto fits
        = [](const QString &path) { return QFile::encodeName(path).size() <= kMaxSocketPathBytes; };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        const QString path = QDir(runtime).filePath(name);
        if (fits(path))
            return path;
    }
    const QString inFolder = QDir(folder).filePath(name);
    if (fits(inFolder))
        return inFolder;
    return name;
}

// The other end of a local connection belongs to this user. The socket's own
// permissions already keep other users out of the listening side; this also
// keeps a later start from talking to a name someone else made first.
bool peerIsThisUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size)
        != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace

DocumentInstance::DocumentInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(QDir(folder).absolutePath())
    , m_serverName(QStringLiteral("qorl-documents-")
          + QString::fromLatin1(
              QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex()))
    , m_socketPath(socketPathFor(m_folder, m_serverName))
    , m_lockFile(QDir(m_folder).filePath(QStringLiteral("documents.lock")))
{
    // No staleness by age: a primary may run for weeks. A lock whose owner
    // process is gone is still taken over.
    m_lockFile.setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &DocumentInstance::acceptConnections);
}

DocumentInstance::~DocumentInstance()
{
    m_error.clear();
    m_openHandler = nullptr;
    m_pending.clear();
    m_server.close();
}

int DocumentInstance::start(const QStringList &paths)
{
    QJsonObject request;
    request.insert(QStringLiteral("files"), QJsonArray::fromStringList(paths));
    const QByteArray payload = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (payload.size() > kMaxRequestBytes || !QDir().mkpath(m_folder)) {
        m_error = preparationError();
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= kGiveUpAfterMs) {
        if (m_lockFile.tryLock(0)) {
            QLocalServer::removeServer(m_socketPath);
            if (!m_server.listen(m_socketPath)) {
                m_error = m_server.errorString();
                m_lockFile.unlock();
                return 2;
            }
            m_pending.append(paths);
            return 0;
        }
        if (m_lockFile.error() != QLockFile::LockFailedError) {
            // i18n-ignore-begin: shown untranslated, as every hand-off failure is
            m_error = QCoreApplication::translate(
                "DocumentInstance", "Не удалось создать файл блокировки: %1")
                          .arg(m_folder);
            // i18n-ignore-end
            return 2;
        }

        QLocalSocket socket;
        socket.connectToServer(m_socketPath, QIODevice::ReadWrite);
        if (!socket.waitForConnected(kSliceMs) || !peerIsThisUser(socket)) {
            socket.abort();
            QThread::msleep(kRetryPauseMs);
            continue;
        }
        // The running editor raises its own window when the paths arrive;
        // nothing has to be granted to it from here.
        socket.write(payload);
        QByteArray reply;
        while (clock.elapsed() <= kGiveUpAfterMs) {
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(kSliceMs);
            reply += socket.readAll();
            if (reply == "OK\n")
                return 1;
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            socket.waitForReadyRead(kSliceMs);
        }
        break; // a connection that was made is never retried
    }
    // i18n-ignore-begin: shown untranslated, as every hand-off failure is
    m_error = QCoreApplication::translate("DocumentInstance",
        "Открытое окно не подтвердило получение файлов. Дождитесь завершения его текущей "
        "операции и повторите открытие.");
    // i18n-ignore-end
    return 2;
}

void DocumentInstance::setOpenHandler(OpenHandler handler)
{
    m_openHandler = std::move(handler);
    QTimer::singleShot(0, this, &DocumentInstance::dispatch);
}

void DocumentInstance::dispatch()
{
    // A handler that runs a nested event loop can get here again; the outer
    // call delivers whatever arrived meanwhile.
    if (!m_openHandler || m_dispatching)
        return;
    m_dispatching = true;
    while (!m_pending.isEmpty()) {
        const QStringList paths = m_pending.takeFirst();
        const OpenHandler handler = m_openHandler; // the handler may replace itself
        handler(paths);
    }
    m_dispatching = false;
}

void DocumentInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        // Counted from acceptance: a client that trickles bytes gets no more
        // time than one that sends nothing.
        QTimer::singleShot(kConnectionLifetimeMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        readRequest(socket);
    }
}

void DocumentInstance::readRequest(QLocalSocket *socket)
{
    if (socket->property(kReceivedProperty).toBool())
        return;
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    socket->setProperty(kReceivedProperty, true);
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);

    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonValue files = document.object().value(QLatin1String("files"));
    if (!document.isObject() || !files.isArray()) {
        socket->disconnectFromServer();
        return;
    }
    QStringList paths;
    for (const QJsonValue &value : files.toArray()) {
        if (!value.isString() || QDir::isRelativePath(value.toString())) {
            socket->disconnectFromServer();
            return;
        }
        paths << value.toString();
    }
    m_pending.append(paths);
    socket->write("OK\n");
    socket->disconnectFromServer();
    QTimer::singleShot(0, this, &DocumentInstance::dispatch);
}
