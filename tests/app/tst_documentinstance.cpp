// The single running editor: the primary's queue and its delivery, the
// request protocol on the local socket, and the hand-off of a later start.

#include "app/documentinstance.h"

#include <QtConcurrent>
#include <QtNetwork/QLocalSocket>
#include <QtTest>

namespace {

// Sends raw bytes and collects the reply until the primary closes the
// connection; the primary runs in this thread, so the wait spins the loop.
struct Client {
    QLocalSocket socket;
    QByteArray reply;
    bool closed = false;
    Client(const QString &path, const QByteArray &bytes)
    {
        // Both handlers are connected before the connection starts, so no signal is missed. They
        // hold `this`, so a client must stay where it was built; the socket member already rules
        // out copying.
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] { reply += socket.readAll(); });
        QObject::connect(&socket, &QLocalSocket::disconnected, [this] { closed = true; });
        socket.connectToServer(path);
        // The client does not close its side after writing, so the primary has to find the end of
        // a request from the line feed or the size limit.
        socket.write(bytes);
    }
    bool waitClosed(int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        // The state is checked beside the flag because a connection that failed does not emit
        // disconnected() and would otherwise use up the whole wait.
        while (!closed && socket.state() != QLocalSocket::UnconnectedState && clock.elapsed() < ms)
            QTest::qWait(5);
        // Picks up bytes that arrived without a further readyRead. The result is false only when
        // the time ran out with the connection still up.
        reply += socket.readAll();
        return closed || socket.state() == QLocalSocket::UnconnectedState;
    }
};

QByteArray requestFor(const QStringList &paths)
{
    // A request is one line, such as {"files":["/x/a.pdf"]} and a line feed. Compact output
    // matters: indented JSON contains line feeds, and the first one ends the request.
    return QJsonDocument(QJsonObject { { "files", QJsonArray::fromStringList(paths) } })
               .toJson(QJsonDocument::Compact)
        + '\n';
}

} // namespace

class TestDocumentInstance : public QObject
{
    Q_OBJECT
private:
    // The short template keeps the socket path within the system's limit, 108 bytes on Linux. The
    // server name alone takes 15 + 64 = 79 characters; with /tmp/qorl-XXXXXX and a slash that
    // makes 96.
    QTemporaryDir m_runtime { QDir::tempPath() + QStringLiteral("/qorl-XXXXXX") };
    // Tests use different subfolders of this one, so their locks and sockets do not meet.
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_data.isValid());
        // Set before the first instance works out its socket path, and it keeps these sockets out
        // of the user's real runtime folder.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    void namesComeFromTheFolder()
    {
        // The path is cleaned before it is hashed, so two spellings of one folder lead to the same
        // server. The folder "a" need not exist.
        DocumentInstance instance(m_data.filePath("a/../names"));
        QCOMPARE(instance.folder(), m_data.filePath("names"));
        const QByteArray digest = QCryptographicHash::hash(
            m_data.filePath("names").toUtf8(), QCryptographicHash::Sha256)
                                      .toHex();
        QCOMPARE(instance.serverName(), "qorl-documents-" + QString::fromLatin1(digest));
        QCOMPARE(instance.socketPath(), m_runtime.filePath(instance.serverName()));
    }

    void ownListFirstThenEarlyRequests()
    {
        DocumentInstance primary(m_data.filePath("order"));
        // The result 0 means this instance is now the running editor; 1 and 2 appear further down
        // for a request handed over and for a failure.
        QCOMPARE(primary.start({ "/own/a.pdf" }), 0);
        QVERIFY(QFileInfo::exists(m_data.filePath("order/documents.lock")));

        // A request during the splash waits in the queue until the handler.
        Client early(primary.socketPath(), requestFor({ "/early/b.pdf" }));
        // The sender gets its answer while no handler is set, so OK confirms that the list was
        // queued, not that it was opened.
        QVERIFY(early.waitClosed());
        QCOMPARE(early.reply, QByteArray("OK\n"));

        QList<QStringList> got;
        primary.setOpenHandler([&got](const QStringList &paths) { got << paths; });
        QVERIFY(got.isEmpty()); // delivered from the event loop, not inside the call
        // Two calls are expected: queued lists are passed on one by one, not merged.
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got.at(0), QStringList { "/own/a.pdf" });
        QCOMPARE(got.at(1), QStringList { "/early/b.pdf" });
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("delivered");

        QTest::newRow("absolute") << requestFor({ "/x/a.pdf", "/x/b c.pdf" }) << true
                                  << QStringList { "/x/a.pdf", "/x/b c.pdf" };
        // An empty list is a valid request and still reaches the handler once, as an empty list.
        QTest::newRow("empty list") << requestFor({}) << true << QStringList {};
        // One bad entry refuses the whole request; the valid path beside it is not delivered.
        QTest::newRow("one relative path")
            << requestFor({ "/x/a.pdf", "b.pdf" }) << false << QStringList {};
        QTest::newRow("empty path") << requestFor({ "" }) << false << QStringList {};
        QTest::newRow("number in list")
            << QByteArray("{\"files\":[\"/x/a.pdf\",7]}\n") << false << QStringList {};
        QTest::newRow("not an object") << QByteArray("[\"/x/a.pdf\"]\n") << false << QStringList {};
        QTest::newRow("no files") << QByteArray("{\"paths\":[\"/x/a.pdf\"]}\n") << false
                                  << QStringList {};
        QTest::newRow("files not a list")
            << QByteArray("{\"files\":\"/x/a.pdf\"}\n") << false << QStringList {};
        QTest::newRow("not JSON") << QByteArray("open /x/a.pdf\n") << false << QStringList {};
        QTest::newRow("later lines ignored")
            << requestFor({ "/x/first.pdf" }) + requestFor({ "/x/second.pdf" }) << true
            << QStringList { "/x/first.pdf" };
        // Without a line feed the primary cannot wait for the end of the line; it has to close the
        // connection once the limit is passed.
        QTest::newRow("no line feed within the limit")
            << QByteArray(DocumentInstance::kMaxRequestBytes + 1, 'x') << false << QStringList {};

        // The longest request: exactly the limit, line feed included.
        const QByteArray head = "{\"files\":[\"/";
        const QByteArray tail = "\"]}\n";
        // The head has 12 bytes and the tail 4, so the limit less 16 is left for the filler, and
        // the total is exactly the limit.
        const QByteArray longest = head
            + QByteArray(int(DocumentInstance::kMaxRequestBytes) - head.size() - tail.size(), 'p')
            + tail;
        // The expected path starts at the slash, the last byte of the head, hence the offset of
        // 11; it runs up to the closing quote.
        QTest::newRow("exactly the limit")
            << longest << true
            << QStringList { QString::fromLatin1(
                   longest.mid(head.size() - 1, longest.size() - head.size() + 1 - tail.size())) };
        QByteArray over = longest;
        // The extra byte goes into the path, so the JSON stays valid and size is the sole reason
        // to refuse it.
        over.insert(head.size(), 'p');
        QTest::newRow("one byte over") << over << false << QStringList {};
    }

    void requests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QStringList, delivered);

        DocumentInstance primary(m_data.filePath("requests"));
        // All rows share this folder; each gets 0 again because the previous row's primary
        // released the lock when it was destroyed.
        QCOMPARE(primary.start({}), 0);
        QList<QStringList> got;
        primary.setOpenHandler([&got](const QStringList &paths) { got << paths; });
        // The primary's own list is delivered even when empty. It is awaited and cleared so that
        // later counts cover the client's request alone.
        QTRY_COMPARE(got.size(), 1); // its own empty list
        got.clear();

        Client client(primary.socketPath(), bytes);
        QVERIFY(client.waitClosed());
        // A refused request gets no error text, just a closed connection.
        QCOMPARE(client.reply, accepted ? QByteArray("OK\n") : QByteArray());
        // Delivery comes from the event loop, so it may follow the reply. For refused requests the
        // pause gives a wrong delivery time to show up.
        QTest::qWait(20);
        if (accepted) {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first(), delivered);
        } else {
            QVERIFY(got.isEmpty());
        }
    }

    void nestedDeliveryKeepsOrder()
    {
        // A handler that runs a nested event loop (a modal dialog) while
        // another request arrives is not re-entered; the new list follows.
        DocumentInstance primary(m_data.filePath("nested"));
        QCOMPARE(primary.start({ "/a" }), 0);
        QStringList order;
        int depth = 0;
        int deepest = 0;
        const QString socketPath = primary.socketPath();
        primary.setOpenHandler([&](const QStringList &paths) {
            // `depth` counts handler calls in progress and `deepest` keeps its highest value, so 2
            // would mean the handler was entered again.
            ++depth;
            deepest = qMax(deepest, depth);
            order << paths;
            // Only the first list sends a further request; otherwise "/b" would trigger another
            // one.
            if (paths == QStringList { "/a" }) {
                // This client is destroyed when the block ends, before "/b" is delivered, so a
                // request must outlive its sender.
                Client during(socketPath, requestFor({ "/b" }));
                during.waitClosed(5000); // nothing answers while this handler runs
                QTest::qWait(50);
            }
            --depth;
        });
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, QStringList({ "/a", "/b" }));
        QCOMPARE(deepest, 1);
    }

    void laterStartHandsOver()
    {
        DocumentInstance primary(m_data.filePath("handover"));
        QCOMPARE(primary.start({}), 0);
        QList<QStringList> got;
        primary.setOpenHandler([&got](const QStringList &paths) { got << paths; });
        // Waiting for the primary's own empty list first makes the count of 2 below mean exactly
        // one list handed over.
        QTRY_COMPARE(got.size(), 1);

        // The later start blocks in start(); it runs on a pool thread so
        // that this thread's loop can answer as the running editor.
        const QString longPath = "/" + QString(int(DocumentInstance::kMaxRequestBytes) - 16, 'q');
        // The second instance is created, used and destroyed on the pool thread, and its error
        // text is copied out before it goes.
        QFuture<QPair<int, QString>> later = QtConcurrent::run([this, longPath] {
            DocumentInstance second(m_data.filePath("handover"));
            const int result = second.start({ longPath });
            return qMakePair(result, second.lastError());
        });
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 20000);
        QCOMPARE(later.result().first, 1);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.last(), QStringList { longPath });

        // One byte more and the later start refuses to send it at all.
        DocumentInstance tooLong(m_data.filePath("handover"));
        // The refusal comes before any waiting for an answer, so this call can run on the thread
        // of the primary itself.
        QCOMPARE(tooLong.start({ longPath + "q" }), 2);
        QCOMPARE(tooLong.lastError(),
            QStringLiteral("Не удалось подготовить запрос открытия документов."));
    }

    void lockReleasedWithThePrimary()
    {
        {
            DocumentInstance primary(m_data.filePath("release"));
            QCOMPARE(primary.start({}), 0);
            QVERIFY(QFileInfo::exists(primary.socketPath()));
        }
        // The end of the block destroyed the primary, which must take its lock file with it so
        // that the next start becomes the running editor.
        QVERIFY(!QFileInfo::exists(m_data.filePath("release/documents.lock")));
        DocumentInstance next(m_data.filePath("release"));
        QCOMPARE(next.start({}), 0);
    }

    void stuckPrimaryGivesUp()
    {
        // The lock is held by a live process (this one) but nothing answers:
        // the later start tries for about 15 seconds, then reports it.
        QDir().mkpath(m_data.filePath("stuck"));
        QLockFile held(m_data.filePath("stuck/documents.lock"));
        // A zero timeout makes tryLock() return at once instead of waiting.
        QVERIFY(held.tryLock(0));
        DocumentInstance later(m_data.filePath("stuck"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(later.start({ "/x.pdf" }), 2);
        // The bound lies a second under the nominal 15, leaving room for timer differences.
        QVERIFY(clock.elapsed() >= 14000);
        // The result 2 also stands for a request that is too long, so the text is what tells the
        // two failures apart.
        QCOMPARE(later.lastError(),
            QStringLiteral("Открытое окно не подтвердило получение файлов. Дождитесь "
                           "завершения его текущей операции и повторите открытие."));
    }
};

// Sockets, timers and the event loop need just a QCoreApplication, so this test runs without a
// display.
QTEST_GUILESS_MAIN(TestDocumentInstance)
#include "tst_documentinstance.moc"
