#pragma once
// One running editor per user. At an interactive start the process either
// becomes the running editor (the primary: it holds the lock file and
// listens on a local socket) or hands its document paths to the running one
// and ends. The primary queues the path lists it receives and delivers them,
// on the GUI thread, to the open handler installed once the window exists.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>

class QLocalSocket;

class DocumentInstance : public QObject
{
public:
    using OpenHandler = std::function<void(const QStringList &)>;

    // The request line, line feed included, is at most this long.
    static constexpr qint64 kMaxRequestBytes = 1048576;

    explicit DocumentInstance(const QString &folder, QObject *parent = nullptr);
    ~DocumentInstance() override;

    // 0: this process is now the primary and `paths` is queued as the first
    // request; 1: the running primary acknowledged `paths`; 2: failure (see
    // lastError). Blocks for at most about 15 seconds.
    int start(const QStringList &paths);

    // Installs the handler and schedules delivery of what is queued.
    void setOpenHandler(OpenHandler handler);
    void dispatch();
    void acceptConnections();

    QString lastError() const { return m_error; }

    QString folder() const { return m_folder; }
    QString serverName() const { return m_serverName; }
    // Where the socket is: the server name inside the user's runtime folder
    // when there is one (other users cannot create names there), else inside
    // the instance folder, else the bare name (the system's temporary folder).
    QString socketPath() const { return m_socketPath; }

private:
    void readRequest(QLocalSocket *socket);
    int handOver(const QByteArray &payload);

    QString m_folder;
    QString m_serverName;
    QString m_socketPath;
    QLockFile m_lockFile;
    QLocalServer m_server;
    QList<QStringList> m_pending;
    OpenHandler m_openHandler;
    QString m_error;
    bool m_dispatching = false;
};
