// Verified installer download against a local HTTPS server whose certificate
// comes from a test CA trusted only inside this test.

#include "app/updatedownload.h"
#include "tests/app/updatetestserver.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using testsupport::fixture;

namespace {

// Everything a download reported, in order.
struct Outcome {
    // failures and readyPaths are lists, not flags, so a signal sent twice shows up as a size of
    // 2.
    QStringList failures;
    QStringList readyPaths;
    int cancelled = 0;
    QList<QPair<qint64, qint64>> progress;
    // Progress does not count, so a wait on done() ends only at a terminal signal: failed, ready
    // or cancelled.
    bool done() const { return !failures.isEmpty() || !readyPaths.isEmpty() || cancelled > 0; }
};

// Call this before start(): a malformed request is reported inside start() itself, and a
// connection made afterwards would miss it.
void watch(UpdateDownload &download, Outcome &outcome)
{
    QObject::connect(&download, &UpdateDownload::failed,
        [&outcome](const QString &m) { outcome.failures << m; });
    QObject::connect(&download, &UpdateDownload::ready,
        [&outcome](const QString &p) { outcome.readyPaths << p; });
    QObject::connect(&download, &UpdateDownload::cancelled, [&outcome] { ++outcome.cancelled; });
    QObject::connect(&download, &UpdateDownload::progress, [&outcome](qint64 r, qint64 t) {
        outcome.progress.append({ r, t });
    });
}

// Files anywhere under the root, folders left out.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden and system files are included so that a leftover under a dot name is found too. A
    // root that was never created yields an empty list.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Direct subfolders only, by name. A missing root gives an empty list, so callers need not create
// it first.
QStringList foldersIn(const QString &root)
{
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Compared in full by invalidRequest(), so a change of wording in the program has to be repeated
// here.
const QString kInvalid
    = QStringLiteral("Некорректные данные обновления: нужны HTTPS, размер и SHA-256 установщика.");

} // namespace

// The servers and the package are set up once and shared by the tests, while every test row gets a
// cache root of its own. Request counters therefore keep growing from row to row, and tests
// compare them with a value taken beforehand.
class TestUpdateDownload : public QObject
{
    Q_OBJECT
private:
    // The served bytes are also the source of the expected size and digest, so replacing the
    // fixture needs no other change to these two.
    QByteArray m_msi;
    // Lower-case hex, as toHex() writes it.
    QString m_sha;
    std::unique_ptr<updatetest::Server> m_https;
    // Exists to be refused: it holds the genuine package, and its request count shows whether a
    // download ever went there.
    std::unique_ptr<updatetest::Server> m_http;
    // Only a path, set by init(). Nothing here creates the folder.
    QString m_root;
    QTemporaryDir m_dir;

    QUrl url(const QString &path) const { return m_https->url(path); }

private slots:
    void initTestCase()
    {
        updatetest::trustTestCaOnly();
        m_msi = testsupport::readAll(fixture(QStringLiteral("updater/other-product.msi")));
        // An empty package would have size 0, which start() refuses as an invalid request, and the
        // download tests would then fail for an unrelated reason.
        QVERIFY(!m_msi.isEmpty());
        m_sha = QString::fromLatin1(
            QCryptographicHash::hash(m_msi, QCryptographicHash::Sha256).toHex());
        m_https = std::make_unique<updatetest::Server>(true);
        m_http = std::make_unique<updatetest::Server>(false);
        QVERIFY(m_https->isListening() && m_http->isListening());
        m_https->setBody(QStringLiteral("/pkg.msi"), m_msi);
        // Downloads declare m_msi.size() whatever the path, so this body is one byte over the
        // declared size and the next one a byte under it.
        m_https->setBody(QStringLiteral("/long.msi"), m_msi + "X");
        m_https->setBody(QStringLiteral("/short.msi"), m_msi.left(m_msi.size() - 1));
        m_http->setBody(QStringLiteral("/pkg.msi"), m_msi);
        // The target serves the right bytes, so following the redirect would pass the size and
        // digest checks. Only the step down from HTTPS can be the reason for a refusal.
        m_https->redirect(QStringLiteral("/to-http.msi"), m_http->url(QStringLiteral("/pkg.msi")));
        m_https->redirect(QStringLiteral("/moved.msi"), url(QStringLiteral("/pkg.msi")));
        // The body is the complete, correct package, which leaves the status 206 as the only thing
        // to object to.
        updatetest::Response partial;
        partial.status = 206;
        partial.reason = "Partial Content";
        partial.body = m_msi;
        m_https->set(QStringLiteral("/partial.msi"), partial);
        updatetest::Response notModified;
        notModified.status = 304;
        notModified.reason = "Not Modified";
        m_https->set(QStringLiteral("/cached.msi"), notModified);
        // The transfer has to hang part of the way through, so that the cancel and restart tests
        // can act while it is still running.
        updatetest::Response stalled;
        stalled.body = m_msi;
        stalled.stallAfter = 1000;
        m_https->set(QStringLiteral("/stall.msi"), stalled);
        QVERIFY(m_dir.isValid());
    }

    // Runs before every row. The root is built from function and row, for example
    // "verifiedDownload-plain"; a test without rows has no tag and ends in the dash, as in
    // "retainedForInstaller-". Separate roots let the file and folder checks see one row's
    // leftovers only.
    void init()
    {
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
            + QString::fromLatin1(QTest::currentDataTag()));
    }

    void verifiedDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("upperCaseDigest");
        QTest::newRow("plain") << "/pkg.msi" << false;
        // Same package as the plain row, so this one fails only if the digests are compared with
        // regard to case.
        QTest::newRow("upper-case digest") << "/pkg.msi" << true;
        QTest::newRow("https redirect") << "/moved.msi" << false;
    }

    // Follows a good download to its end and checks the signal, the file on disk, the progress
    // reports and the request header.
    void verifiedDownload()
    {
        QFETCH(QString, path);
        QFETCH(bool, upperCaseDigest);
        UpdateDownload download(m_root);
        Outcome outcome;
        watch(download, outcome);
        download.start(url(path), m_msi.size(), upperCaseDigest ? m_sha.toUpper() : m_sha);
        // Runs the event loop until a terminal signal arrives; the 20 seconds are only an upper
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 20000);
        // value(0) gives an empty string for an empty list, where first() would need an element,
        // so the message can be built in the passing case too.
        QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.value(0)));
        QCOMPARE(outcome.readyPaths.size(), 1);
        const QString file = outcome.readyPaths.first();
        QCOMPARE(file, download.filePath());
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("update.msi"));
        // The file name is fixed, so what keeps downloads apart is the folder, whose name starts
        // with "update-" below the root.
        QVERIFY(QFileInfo(file).absolutePath().startsWith(m_root + QStringLiteral("/update-")));
        // An independent judge of the digest.
        const testsupport::ToolResult sum = testsupport::run(QStringLiteral("sha256sum"), { file });
        // sha256sum prints 64 hex digits followed by the file name, so the first 64 characters are
        // the digest. It is lower case, hence the comparison with m_sha even in the upper-case
        // row.
        QCOMPARE(QString::fromLatin1(sum.out.left(64)), m_sha);
        // Reporting starts at zero bytes with the total already known, before any data.
        // cancelDuringTransfer() relies on this first entry.
        QCOMPARE(outcome.progress.first(), qMakePair(qint64(0), qint64(m_msi.size())));
        QCOMPARE(outcome.progress.last(), qMakePair(qint64(m_msi.size()), qint64(m_msi.size())));
        // Without an explicit header Qt's network code offers compression and unpacks the reply
        // itself. The declared size and digest describe the file as stored, so the bytes must
        // arrive unencoded.
        QCOMPARE(m_https->lastHeader("Accept-Encoding"), QByteArray("identity"));
        // The folder goes with the object.
        const QString folder = QFileInfo(file).absolutePath();
        QVERIFY(QFileInfo::exists(folder));
    }

    // The inner block ends the life of the download before the last check. The path is copied out
    // first, since the object cannot be asked for it later.
    void folderRemovedWithObject()
    {
        QString folder;
        {
            UpdateDownload download(m_root);
            Outcome outcome;
            watch(download, outcome);
            download.start(url(QStringLiteral("/pkg.msi")), m_msi.size(), m_sha);
            QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 20000);
            QCOMPARE(outcome.readyPaths.size(), 1);
            folder = QFileInfo(download.filePath()).absolutePath();
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The counterpart of folderRemovedWithObject(): after retainForInstaller() the file must
    // outlive the object, because the installer reads it once the download is gone. The copy kept
    // here disappears with m_dir.
    void retainedForInstaller()
    {
        QString file;
        {
            UpdateDownload download(m_root);
            Outcome outcome;
            watch(download, outcome);
            download.start(url(QStringLiteral("/pkg.msi")), m_msi.size(), m_sha);
            QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 20000);
            QCOMPARE(outcome.readyPaths.size(), 1);
            file = download.filePath();
            // Called only after ready, when the file is complete and verified.
            download.retainForInstaller();
        }
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(testsupport::readAll(file), m_msi);
    }

    void invalidRequest_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("digest");
        // A usable size and a well-formed 64-digit digest. Each row spoils one of the three values
        // and keeps the other two good, so a refusal can be traced to that value.
        const qint64 n = 9728;
        const QString sha(64, QLatin1Char('a'));
        QTest::newRow("http link")
            << QUrl(QStringLiteral("http://127.0.0.1:9/pkg.msi")) << n << sha;
        // The scheme is right here; the user name alone must be enough for a refusal.
        QTest::newRow("user name")
            << QUrl(QStringLiteral("https://user@127.0.0.1:9/pkg.msi")) << n << sha;
        QTest::newRow("fragment") << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi#x")) << n
                                  << sha;
        QTest::newRow("empty host") << QUrl(QStringLiteral("https:///pkg.msi")) << n << sha;
        QTest::newRow("invalid url") << QUrl() << n << sha;
        QTest::newRow("size 0") << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << qint64(0)
                                << sha;
        QTest::newRow("size absent")
            << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << qint64(-1) << sha;
        // 2147483649 is 2^31 + 1, one byte more than 2 GiB. It does not fit a signed 32-bit
        // integer, so the size has to stay a qint64 all the way.
        QTest::newRow("size over 2 GiB")
            << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << qint64(2147483649LL) << sha;
        // 63 and 65 digits enclose the one permitted length of 64.
        QTest::newRow("digest 63")
            << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << n << sha.left(63);
        QTest::newRow("digest 65")
            << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << n << sha + "a";
        // 63 letters and a "g" make the right length, so only a check of the characters can catch
        // it.
        QTest::newRow("digest not hex") << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << n
                                        << QString(63, QLatin1Char('a')) + "g";
        // In a regular expression "$" also matches before a final newline, so a digest check
        // anchored that way would let this value through.
        QTest::newRow("digest with newline")
            << QUrl(QStringLiteral("https://127.0.0.1:9/pkg.msi")) << n << sha + "\n";
    }

    void invalidRequest()
    {
        QFETCH(QUrl, address);
        QFETCH(qint64, size);
        QFETCH(QString, digest);
        // The count runs across the whole test program, so only the difference matters.
        const int before = m_https->totalRequests();
        UpdateDownload download(m_root);
        Outcome outcome;
        watch(download, outcome);
        // No event loop runs between this call and the checks, so the refusal must come from
        // within start(). Comparing the whole list also proves that it is reported exactly once.
        download.start(address, size, digest);
        QCOMPARE(outcome.failures, QStringList { kInvalid }); // at once, before any request
        QVERIFY(outcome.progress.isEmpty());
        // An empty path shows that the refusal came before a target file was chosen.
        QVERIFY(download.filePath().isEmpty());
        QCOMPARE(m_https->totalRequests(), before);
        QVERIFY(filesUnder(m_root).isEmpty());
    }

    void refusedTransfer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("digest");
        // A message ending in ": " is only the beginning of the expected text, because the detail
        // after it depends on the failure. Any other message must match in full.
        QTest::addColumn<QString>("message");
        // Computed from the fixture again, so building the table does not depend on initTestCase()
        // having filled m_sha.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(
            testsupport::readAll(fixture(QStringLiteral("updater/other-product.msi"))),
            QCryptographicHash::Sha256)
                                                    .toHex());
        const QString verification = QStringLiteral("Проверка установщика не пройдена: размер или "
                                                    "SHA-256 не совпадает. Файл не будет запущен.");
        // A surplus byte has a message of its own, while a missing byte and a wrong digest share
        // the verification message.
        QTest::newRow("one byte too long")
            << "/long.msi" << sha << "Размер загрузки превышает размер, указанный сервером.";
        QTest::newRow("one byte short") << "/short.msi" << sha << verification;
        // 64 valid hex digits pass the request check, so the mismatch can only be found by hashing
        // the downloaded file.
        QTest::newRow("wrong digest")
            << "/pkg.msi" << QString(64, QLatin1Char('0')) << verification;
        QTest::newRow("redirect to http")
            << "/to-http.msi" << sha << "Не удалось скачать установщик: ";
        QTest::newRow("206") << "/partial.msi" << sha << "Не удалось скачать установщик: ";
        QTest::newRow("304") << "/cached.msi" << sha << "Не удалось скачать установщик: ";
        // initTestCase() registers nothing under this path.
        QTest::newRow("404") << "/missing.msi" << sha << "Не удалось скачать установщик: ";
    }

    void refusedTransfer()
    {
        QFETCH(QString, path);
        QFETCH(QString, digest);
        QFETCH(QString, message);
        const int plainBefore = m_http->totalRequests();
        // Declared outside the block so that the folder can be looked for after the download is
        // destroyed.
        QString folder;
        {
            UpdateDownload download(m_root);
            Outcome outcome;
            watch(download, outcome);
            // The declared size is always that of the real package; the rows vary only the path
            // and the digest.
            download.start(url(path), m_msi.size(), digest);
            QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 20000);
            QVERIFY(outcome.readyPaths.isEmpty());
            QCOMPARE(outcome.failures.size(), 1);
            if (message.endsWith(QLatin1String(": ")))
                QVERIFY2(outcome.failures.first().startsWith(message),
                    qPrintable(outcome.failures.first()));
            else
                QCOMPARE(outcome.failures.first(), message);
            // No package, not even a partial one, is left in the cache.
            QVERIFY2(filesUnder(m_root).isEmpty(),
                qPrintable(filesUnder(m_root).join(QLatin1Char(' '))));
            QVERIFY(!QFileInfo::exists(download.filePath()));
            // The path is still needed after a failure to find the folder. After cancel() it would
            // be empty.
            folder = QFileInfo(download.filePath()).absolutePath();
            // Nothing follows a terminal signal.
            QTest::qWait(100);
            QCOMPARE(outcome.failures.size(), 1);
        }
        // The files were gone at the failure; the folder is checked only after the object has been
        // destroyed. The next check also catches a folder left under another name.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(foldersIn(m_root).isEmpty());
        QCOMPARE(m_http->totalRequests(), plainBefore); // the plain server is never asked
    }

    void cancelDuringTransfer()
    {
        UpdateDownload download(m_root);
        Outcome outcome;
        watch(download, outcome);
        download.start(url(QStringLiteral("/stall.msi")), m_msi.size(), m_sha);
        // The first entry is the report of zero bytes, so it takes a second one to prove that the
        // transfer is under way.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.progress.size() >= 2, 20000); // bytes arrived
        // Read before cancel(), which clears the path.
        const QString folder = QFileInfo(download.filePath()).absolutePath();
        QVERIFY(QFileInfo::exists(folder));
        download.cancel();
        // Checked without returning to the event loop: cancel() has to send its signal before it
        // returns.
        QCOMPARE(outcome.cancelled, 1);
        // Gives late network events time to arrive. Ending a running request must not turn into a
        // failure or a second cancelled signal.
        QTest::qWait(200);
        QVERIFY(outcome.failures.isEmpty());
        QVERIFY(outcome.readyPaths.isEmpty());
        QCOMPARE(outcome.cancelled, 1);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(download.filePath().isEmpty());
    }

    // One object, two downloads and a single Outcome, so a signal from the abandoned transfer
    // would be counted along with those of the second.
    void restartAbandonsEarlierDownload()
    {
        UpdateDownload download(m_root);
        Outcome outcome;
        watch(download, outcome);
        download.start(url(QStringLiteral("/stall.msi")), m_msi.size(), m_sha);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.progress.size() >= 2, 20000);
        // Taken before the second start(), which gives the object a new path.
        const QString first = QFileInfo(download.filePath()).absolutePath();
        download.start(url(QStringLiteral("/pkg.msi")), m_msi.size(), m_sha);
        // The earlier folder must be gone as soon as start() returns, not when the object dies.
        QVERIFY(!QFileInfo::exists(first));
        // A cancelled signal for the abandoned transfer would end this wait early with no ready
        // path, and the next check would fail. Restarting therefore has to be silent.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 20000);
        QCOMPARE(outcome.readyPaths.size(), 1);
        QVERIFY(outcome.failures.isEmpty());
        // The one folder left belongs to the second download, whose object is still alive.
        QCOMPARE(foldersIn(m_root).size(), 1);
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
