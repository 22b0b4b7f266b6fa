/*
 * Each accepted socket gathers bytes in a buffer of its own until a blank line ends the request
 * head, and is then answered once from the route table; the connection closes when the answer has
 * been written, unless the response is told to stall. This runs in signal handlers on the thread
 * that made the server, so a test must let that thread's event loop run before a request is
 * served. The tables have no lock and belong to that thread.
 */
#pragma once
// A small HTTP(S) server on 127.0.0.1 for the updater tests. It answers GET
// requests from a table of canned responses, over TLS with the test CA's
// server certificate or in the clear, and counts the requests it saw.

#include "tests/support/testsupport.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <memory>

namespace updatetest {

inline QSslCertificate testCa()
{
    const QList<QSslCertificate> certs
        = QSslCertificate::fromPath(testsupport::fixture(QStringLiteral("updater/ca.pem")));
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

// Trusts the test CA, and nothing else, for this test process's requests.
inline void trustTestCaOnly()
{
    // The current default is copied and only its CA list replaced, so the other settings stay.
    // Sockets that already exist keep their old list, so this has to run before the first
    // connection.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({ testCa() });
    QSslConfiguration::setDefaultConfiguration(config);
}

struct Response {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Send only this many body bytes and then keep the connection open (-1: all).
    qint64 stallAfter = -1;
};

class Server
{
public:
    explicit Server(bool tls)
        : m_tls(tls)
    {
        if (tls) {
            auto *server = new QSslServer;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificateChain(QSslCertificate::fromPath(
                testsupport::fixture(QStringLiteral("updater/server.pem"))));
            QFile keyFile(testsupport::fixture(QStringLiteral("updater/server.key")));
            if (keyFile.open(QIODevice::ReadOnly))
                config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            // A TLS connection is queued only after its handshake, and this signal is sent once it
            // is in the queue, so nextPendingConnection() has a socket to hand out.
            QObject::connect(
                server, &QSslServer::pendingConnectionAvailable, server, [this] { acceptAll(); });
            m_server.reset(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
            QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable,
                m_server.get(), [this] { acceptAll(); });
        }
        // Port 0 lets the system pick a free port. A failure shows only in isListening(), which a
        // test should check before it uses url().
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server->isListening(); }

    QUrl url(const QString &path) const
    {
        // `path` must start with a slash, as it follows the port directly. It is filled in last,
        // so a percent sequence in it is not taken for a placeholder.
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(m_server->serverPort())
                        .arg(path));
    }

    // The key is compared with the whole request target, query included: a route "/a" does not
    // serve "/a?x=1".
    void set(const QString &path, const Response &response) { m_routes.insert(path, response); }
    void setBody(const QString &path, const QByteArray &body,
        const QByteArray &type = "application/octet-stream")
    {
        Response r;
        r.body = body;
        r.headers.append({ "Content-Type", type });
        set(path, r);
    }
    void redirect(const QString &path, const QUrl &to)
    {
        Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers.append({ "Location", to.toEncoded() });
        set(path, r);
    }

    int requests(const QString &path) const { return m_counts.value(path); }
    int totalRequests() const
    {
        int total = 0;
        for (int n : m_counts)
            total += n;
        return total;
    }
    // Knows the latest request only, whatever its path; an absent header gives an empty array.
    QByteArray lastHeader(const QByteArray &name) const
    {
        return m_lastHeaders.value(name.toLower());
    }

private:
    void acceptAll()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(m_server.get());
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // A head may come in pieces, so the whole buffer is searched again and a blank
                // line split between two reads is still found.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || socket->property("answered").toBool())
                    return;
                // The mark keeps later bytes on the socket from causing a second answer and a
                // second count.
                socket->setProperty("answered", true);
                answer(socket, buffer->left(end));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        // "GET /a HTTP/1.1" splits into three parts and part 1 is the path; the method is not
        // looked at. For a malformed line value() gives an empty path, where a plain index would
        // be out of range.
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(request.value(1));
        m_counts[path] += 1;
        m_lastHeaders.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_lastHeaders.insert(
                    line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        Response r = m_routes.value(path);
        if (!m_routes.contains(path)) {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no such file";
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        if (r.status != 304)
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Connection: close\r\n\r\n";
        // The announced length is that of the full body: with 10 bytes and stallAfter 4, the
        // client is told 10, gets 4 and keeps waiting.
        if (r.status != 304)
            out += r.stallAfter >= 0 ? r.body.left(r.stallAfter) : r.body;
        socket->write(out);
        // bytesWritten can come several times for a long body, so the close waits until nothing is
        // left to send. A stalling answer gets no such handler and stays open until the client
        // closes it or the server is destroyed.
        if (r.stallAfter < 0) {
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                if (socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            });
        }
    }

    bool m_tls;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_counts;
    QHash<QByteArray, QByteArray> m_lastHeaders;
};

} // namespace updatetest
