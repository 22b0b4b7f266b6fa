// Start-up and mode dispatch: the decisions taken before a window exists,
// and the program itself started as worker, as later start handing its
// documents over, and as primary that takes over a lock left by a crash.

#include "app/documentinstance.h"
#include "app/startup.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtNetwork/QLocalSocket>
#include <QtTest>
#include <QtWidgets>

#include <signal.h>

namespace {

// The programs are taken from the build's output folder, so the tests start what was just built
// and not an installed copy.
QString program()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-quillop"));
}

QString workerProgram()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-worker"));
}

QString signingWorkerProgram()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-signworker"));
}

// Private per-user folders for the program, short enough for socket names.
struct Sandbox {
    // Short: the socket's path must fit a socket address.
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/qorl-XXXXXX") };
    // The XDG rules demand that the runtime folder be open to its owner alone, and Qt checks this,
    // so the mode is set explicitly. An example of the length limit: "/tmp/qorl-XXXXXX/run/" has
    // 21 characters and the socket name 79, together 100, while a Linux socket address holds 107
    // and a terminating zero.
    Sandbox()
    {
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString runtimeDir() const { return dir.filePath(QStringLiteral("run")); }
    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }
    // Has to be the folder that the program itself derives from XDG_DATA_HOME. One test plays the
    // primary in it and another looks for the lock file there; with a different folder a later
    // start would not meet the primary.
    QString instanceFolder() const { return dataHome() + QStringLiteral("/qorl/qorl-quillop"); }
    // Starts from the real environment, which the program needs to find its libraries, and
    // redirects each folder that it reads or writes as the user. The pause is set to 0 to save
    // time, and the offscreen platform removes the need for a display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("QORL_PRELOADER_STEP_MS"), QStringLiteral("0"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    QString socketPath() const
    {
        // QDir lists sockets only with the System filter. A file left by a killed program matches
        // too, so a non-empty result does not prove that anyone is listening; waitForSocket()
        // tests that.
        const QStringList names
            = QDir(runtimeDir())
                  .entryList({ QStringLiteral("qorl-documents-*") }, QDir::System | QDir::Files);
        return names.isEmpty() ? QString() : QDir(runtimeDir()).filePath(names.first());
    }
};

// A started program that is killed and reaped whatever way the test ends.
struct Running {
    QProcess process;
    // The environment and the folder must be set before start(), since a running process cannot
    // take them over. A failed start is not reported here; it shows in the checks that the test
    // makes on `process`.
    explicit Running(
        const Sandbox &box, const QStringList &args = {}, const QString &workingDir = QString())
    {
        process.setProcessEnvironment(box.environment());
        if (!workingDir.isEmpty())
            process.setWorkingDirectory(workingDir);
        process.start(program(), args);
        process.waitForStarted(10000);
    }
    // Runs also when a failed check leaves the test early, so no program stays behind holding the
    // lock or the socket. A process that has already ended is left alone.
    ~Running()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// One raw request to whatever listens on `path`; the bytes it answered.
QByteArray request(const QString &path, const QByteArray &bytes, bool *closed = nullptr)
{
    // Sends the bytes, then collects the answer until the other side closes or 30 seconds have
    // passed. An empty result with `closed` set means that the request was refused without a word.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(30000))
        return "<no connection>";
    socket.write(bytes);
    socket.waitForBytesWritten(30000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // The bound only ends a hang; the primary closes after its answer.
    while (clock.elapsed() < 30000 && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    // Bytes that came in together with the close are still in the buffer after the loop ends.
    reply += socket.readAll();
    if (closed)
        *closed = socket.state() != QLocalSocket::ConnectedState;
    return reply;
}

// Looks every 50 ms until a connection succeeds. Trying to connect is needed because the file of a
// killed primary still exists but refuses connections. The probe is dropped without sending a
// request.
bool waitForSocket(const Sandbox &box, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const QString path = box.socketPath();
        if (!path.isEmpty()) {
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(200)) {
                probe.abort();
                return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace

// The first half calls the Startup functions directly with made-up arguments and facts; the second
// half starts the built programs and watches exit codes, output, files and the socket. Sandbox and
// Running keep the editors it starts apart from one of the user's that may be running.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void coreMessagesFollowTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file"); // relative to a fresh folder; "" is the folder itself
        QTest::addColumn<QString>("expected"); // %1: the path
        QTest::newRow("en, folder") << "en"
                                    << ""
                                    << "This is not a regular file: %1";
        QTest::newRow("de, folder") << "de"
                                    << ""
                                    << "Dies ist keine normale Datei: %1";
        QTest::newRow("en, empty file") << "en"
                                        << "empty.pdf"
                                        << "The file is empty or its data could not be read.";
        QTest::newRow("ru, empty file") << "ru"
                                        << "empty.pdf"
                                        << "Файл пуст или не удалось прочитать данные.";
    }
    // The language is set after setUpApplication(), so the messages must follow the property as it
    // stands when the error occurs and not as it was during set-up.
    void coreMessagesFollowTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        Startup::setUpApplication(*qApp);
        qApp->setProperty("uiLanguage", language);
        // An invalid QVariant removes the property again. The application object is shared, so
        // otherwise the language would leak into the following tests, also after a failed check.
        const auto restore = qScopeGuard([] { qApp->setProperty("uiLanguage", QVariant()); });
        QTemporaryDir dir;
        QString path = dir.path();
        if (!file.isEmpty()) {
            path = dir.filePath(file);
            // Opening for writing is enough to create the empty file, and the block closes it
            // before the document is opened.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        PdfDocument doc;
        QVERIFY(!doc.open(path));
        // QString::arg() warns when the text has no place marker, so the path is inserted only
        // where one is expected.
        QCOMPARE(doc.lastError(),
            expected.contains(QLatin1String("%1")) ? expected.arg(path) : expected);
    }

    // "set" separates an unset variable from an empty one, although both give the default of 120.
    // So does everything that is not a plain decimal number from 0 up; valid numbers are capped at
    // kMaxPreloaderStepMs.
    void preloaderPause_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::addColumn<int>("ms");
        QTest::newRow("unset") << QByteArray() << false << 120;
        QTest::newRow("zero") << QByteArray("0") << true << 0;
        QTest::newRow("plain") << QByteArray("250") << true << 250;
        QTest::newRow("empty") << QByteArray("") << true << 120;
        QTest::newRow("not a number") << QByteArray("fast") << true << 120;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << true << 120;
        QTest::newRow("negative") << QByteArray("-5") << true << 120;
        // One more than the largest int: parsing fails and the default applies. The next row is
        // the largest int, which parses and is then capped.
        QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << true << 120;
        // The pauses run on the GUI thread: minutes of sleep are cut short.
        QTest::newRow("largest int")
            << QByteArray("2147483647") << true << Startup::kMaxPreloaderStepMs;
        QTest::newRow("a minute") << QByteArray("60000") << true << Startup::kMaxPreloaderStepMs;
    }

    void preloaderPause()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(int, ms);
        QCOMPARE(
            Startup::preloaderStepMs(set ? std::optional<QByteArray>(value) : std::nullopt), ms);
    }

    // A bus that exists is used, none is ever started: without one the
    // address makes every connection fail at once instead of launching a bus.
    void sessionBus_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("runtimeFile"); // made in the runtime folder
        QTest::addColumn<QByteArray>("launched"); // ~/.dbus/session-bus/m1-7 ("" none)
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("expected"); // "@runtime" is the runtime bus
        // A launched bus counts only while its process lives. The test's own process number is
        // certain to be alive.
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray live
            = "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x\nDBUS_SESSION_BUS_PID=" + self
            + "\nDBUS_SESSION_BUS_WINDOWID=1\n";
        // An empty result means that nothing has to be set. The other two sources are present as
        // well, to show that the environment wins over them.
        QTest::newRow("named in the environment")
            << QByteArray("unix:path=/x") << "bus" << live << QByteArray(":7") << QByteArray();
        QTest::newRow("user bus") << QByteArray() << "bus" << live << QByteArray(":7")
                                  << QByteArray("@runtime");
        // The screen part ".0" is ignored, so ":7.0" finds the file for display 7.
        QTest::newRow("launched on this display")
            << QByteArray() << "" << live << QByteArray(":7.0")
            << QByteArray("unix:abstract=/tmp/dbus-x");
        // Display 8 would need a file "m1-8"; the one for display 7 must not be used in its place.
        QTest::newRow("launched on another display")
            << QByteArray() << "" << live << QByteArray("host:8") << QByteArray("disabled:");
        // The process number lies above the largest that Linux hands out, so no such process can
        // exist and the address is stale.
        QTest::newRow("launched bus gone")
            << QByteArray() << ""
            << QByteArray("DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x\n"
                          "DBUS_SESSION_BUS_PID=999999999\n")
            << QByteArray(":7") << QByteArray("disabled:");
        QTest::newRow("none, no display")
            << QByteArray() << "" << QByteArray() << QByteArray() << QByteArray("disabled:");
    }
    // Builds the runtime folder and the home folder of the row inside one temporary folder. The
    // "bus" is a plain file, so its presence is what decides here, not a connection.
    void sessionBus()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, runtimeFile);
        QFETCH(QByteArray, launched);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runtime = dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        if (!runtimeFile.isEmpty()) {
            QFile bus(QDir(runtime).filePath(runtimeFile));
            QVERIFY(bus.open(QIODevice::WriteOnly));
        }
        if (!launched.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral(".dbus/session-bus")));
            QFile file(dir.filePath(QStringLiteral(".dbus/session-bus/m1-7")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(launched);
        }
        Startup::SessionBusFacts facts { address, runtime, dir.path(), display, "m1" };
        // The path of the temporary folder is unknown when the rows are made, so "@runtime" stands
        // in for it until now.
        if (expected == "@runtime")
            expected = "unix:path=" + QFile::encodeName(QDir(runtime).filePath(QStringLiteral("bus")));
        QCOMPARE(Startup::sessionBusAddress(facts), expected);
    }

    // A verb counts only as the first argument and in its exact spelling. Everything else gives an
    // empty string.
    void shellVerbs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("verb");
        QTest::newRow("merge") << QStringList { "p", "--qorl-shell-merge", "a" } << "merge";
        QTest::newRow("compress") << QStringList { "p", "--qorl-shell-compress" } << "compress";
        QTest::newRow("sign without paths") << QStringList { "p", "--qorl-shell-sign" } << "sign";
        QTest::newRow("capitals") << QStringList { "p", "--QORL-SHELL-SIGN" } << "";
        QTest::newRow("not first") << QStringList { "p", "a.pdf", "--qorl-shell-sign" } << "";
        QTest::newRow("unknown verb") << QStringList { "p", "--qorl-shell-print" } << "";
        QTest::newRow("no arguments") << QStringList { "p" } << "";
    }

    void shellVerbs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, verb);
        QCOMPARE(Startup::shellVerb(args), verb);
    }

    // Everything behind the program name is a document path, even something that looks like a
    // switch. Absolute paths stay, and ".." is resolved against the current folder without asking
    // whether the file exists.
    void documentPathsAreAbsolute()
    {
        const QString cwd = QDir::currentPath();
        QCOMPARE(
            Startup::documentPaths({ "p", "a.pdf", "/x/b.pdf", "--qorl-cert-list", "../c.pdf" }),
            QStringList({ cwd + "/a.pdf", "/x/b.pdf", cwd + "/--qorl-cert-list",
                QFileInfo(cwd + "/../c.pdf").absoluteFilePath() }));
        QVERIFY(Startup::documentPaths({ "p" }).isEmpty());
    }

    // The exit code tells the outcomes apart: 0 for a valid certificate, 3 for one that fails, 2
    // for a missing id. In the first row the check would pass, so code 2 shows that the missing id
    // is noticed regardless of it.
    void revocationAnswer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no id") << QStringList { "p", "--qorl-cert-revocation-check" } << true << 2
                               << QByteArray("{\"ok\":false,\"status\":\"Usage: "
                                             "--qorl-cert-revocation-check <certificate-id>\"}\n");
        QTest::newRow("passes") << QStringList { "p", "--qorl-cert-revocation-check", "AB12" }
                                << true << 0
                                << QByteArray("{\"ok\":true,\"status\":\"AB12: valid\"}\n");
        QTest::newRow("fails") << QStringList { "p", "--qorl-cert-revocation-check", "AB12" }
                               << false << 3
                               << QByteArray("{\"ok\":false,\"status\":\"AB12: revoked\"}\n");
        QTest::newRow("extra ignored") << QStringList { "p", "--qorl-cert-revocation-check", "AB12",
            "more" } << true << 0 << QByteArray("{\"ok\":true,\"status\":\"AB12: valid\"}\n");
    }

    void revocationAnswer()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, passes);
        QFETCH(int, code);
        QFETCH(QByteArray, line);
        // Takes the place of the real certificate check. It puts the id into the status, so the
        // expected line also proves that the right argument was handed over.
        const auto check = [passes](const QString &id, QString *status) {
            *status = id + (passes ? QStringLiteral(": valid") : QStringLiteral(": revoked"));
            return passes;
        };
        const Startup::RevocationAnswer answer = Startup::revocationAnswer(args, check);
        QCOMPARE(answer.exitCode, code);
        QCOMPARE(answer.line, line);
    }

    // A worker that uses widgets has to run without a display, so "-platform offscreen" is
    // appended to its arguments before the application object reads them: two become four, and the
    // closing null moves to index 4.
    void widgetWorkersGetTheOffscreenPlatform()
    {
        // argv needs writable characters, so these are arrays and not pointers to literals.
        char prog[] = "qorl-quillop";
        char fit[] = "--qorl-compression-fit";
        char upper[] = "--QORL-COMPRESSION-FIT";
        char *workerArgv[] = { prog, fit, nullptr };
        Startup::ApplicationArguments worker(2, workerArgv);
        QCOMPARE(worker.argc(), 4);
        QCOMPARE(QByteArray(worker.argv()[2]), QByteArray("-platform"));
        QCOMPARE(QByteArray(worker.argv()[3]), QByteArray("offscreen"));
        QVERIFY(worker.argv()[4] == nullptr);

        // In capitals the switch is an ordinary argument, so the editor keeps its two arguments
        // and its normal platform.
        char *editorArgv[] = { prog, upper, nullptr };
        Startup::ApplicationArguments editor(2, editorArgv);
        QCOMPARE(editor.argc(), 2);
        QVERIFY(editor.argv()[2] == nullptr);
    }

    // The program itself from here on.

    // Every worker process starts from the worker program beside the editor,
    // which loads none of the window's libraries (the dynamic loader's own
    // account), and which without a worker switch ends at once instead of
    // opening an editor.
    void workersStartFromTheWorkerProgram()
    {
        Startup::setUpApplication(*qApp);
        // The rest of the program finds its worker programs through these application properties.
        // The certificate and signing workers have a program of their own.
        for (const char *property : { "qorlOcrWorkerProgram", "qorlCompressionWorkerProgram" })
            QCOMPARE(qApp->property(property).toString(), workerProgram());
        QCOMPARE(qApp->property("qorlSignatureWorkerProgram").toString(), signingWorkerProgram());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the dynamic loader of glibc report on stderr each library that it searches for and
        // loads.
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
        child.setProcessEnvironment(env);
        // Without an id this worker ends at once with code 2, which is enough to see what gets
        // loaded at start.
        child.start(workerProgram(), { QStringLiteral("--qorl-cert-revocation-check") });
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 2);
        const QByteArray log = child.readAllStandardError();
        // Proves that the log was written at all. With an empty log the loop below would pass
        // without having checked anything.
        QVERIFY2(log.contains("libQt6Core"), log.left(2000).constData());
        for (const char *library : { "libQt6Widgets", "libQt6PrintSupport", "libQt6Svg",
                 "libtesseract", "libonnxruntime", "libqorl-ocrengine", "platforms/" })
            QVERIFY2(!log.contains(library), library);

        // Without a switch the worker program prints its usage to stderr and leaves stdout empty,
        // so a caller that reads JSON from stdout does not mistake the help for an answer.
        const testsupport::ToolResult bare = testsupport::run(workerProgram(), {}, 30000);
        QVERIFY(bare.started);
        QCOMPARE(bare.exitCode, 2);
        QVERIFY(bare.out.isEmpty());
        QVERIFY(bare.err.contains("--qorl-cert-list"));

        // The certificate and signing workers, reached through the signing
        // worker program, load OpenSSL and the network module but none of
        // the PDF engine's, pictures' or text shaping's libraries.
        child.start(signingWorkerProgram(), { QStringLiteral("--qorl-cert-revocation-check") });
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 2);
        QCOMPARE(child.readAllStandardOutput(),
            QByteArray("{\"ok\":false,\"status\":\"Usage: "
                       "--qorl-cert-revocation-check <certificate-id>\"}\n"));
        const QByteArray certificateLog = child.readAllStandardError();
        QVERIFY2(certificateLog.contains("libcrypto"), certificateLog.left(2000).constData());
        for (const char *library :
            { "libQt6Gui", "libqpdf", "libharfbuzz", "libpdfium", "libQt6Widgets", "platforms/" })
            QVERIFY2(!certificateLog.contains(library), library);
        const testsupport::ToolResult none = testsupport::run(signingWorkerProgram(), {}, 30000);
        QCOMPARE(none.exitCode, 2);
        QVERIFY(none.out.isEmpty());
        QVERIFY(none.err.contains("--qorl-sign-file"));
    }

    // Outside callers may start the program itself with a worker switch; the
    // program's own workers start from the worker program.
    void revocationUsageWithoutDisplay_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::newRow("program") << program();
        QTest::newRow("worker program") << workerProgram();
    }

    // All three variables go, because a platform inherited from the test run would hide a worker
    // that needs a display. Each worker is started without its arguments, which makes it answer
    // quickly.
    void revocationUsageWithoutDisplay()
    {
        QFETCH(QString, binary);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString &worker : { QStringLiteral("--qorl-cert-revocation-check"),
                 QStringLiteral("--qorl-cert-list"), QStringLiteral("--qorl-compression-fit") }) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(binary, { worker });
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            // The line is read as a contract: exactly one line end, at the very end, and a JSON
            // object with "ok". Only the revocation worker's text is compared in full, since its
            // usage line is fixed.
            const QByteArray out = p.readAllStandardOutput();
            // Each worker ends on its own with one JSON line, display or not.
            QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, out.constData());
            QVERIFY2(QJsonDocument::fromJson(out).object().contains("ok"), out.constData());
            if (worker == QLatin1String("--qorl-cert-revocation-check")) {
                QCOMPARE(p.exitCode(), 2);
                QCOMPARE(out,
                    QByteArray("{\"ok\":false,\"status\":\"Usage: "
                               "--qorl-cert-revocation-check <certificate-id>\"}\n"));
            }
        }
    }

    void laterStartHandsItsPathsOver()
    {
        // This test plays the running editor, so it sees exactly what later
        // starts send: absolute paths, switches in other letter case and
        // switches after the first argument taken as documents.
        Sandbox box;
        // Set in the test's own process, because DocumentInstance reads it here. With the same
        // runtime and instance folder the started programs arrive at the same socket and lock.
        qputenv("XDG_RUNTIME_DIR", box.runtimeDir().toLocal8Bit());
        DocumentInstance primary(box.instanceFolder());
        QCOMPARE(primary.start({}), 0);
        QList<QStringList> received;
        primary.setOpenHandler([&received](const QStringList &paths) { received << paths; });
        // The primary's own start is delivered through the handler as well, with an empty list.
        // The count therefore starts at 1, each later start raises it to 2, and takeLast() brings
        // it back.
        QTRY_COMPARE(received.size(), 1);

        QTemporaryDir cwd;
        const struct {
            QStringList args;
            QStringList expected;
        } starts[] = {
            { {}, {} },
            { { "a.pdf", "/abs/b.pdf" }, { cwd.filePath("a.pdf"), "/abs/b.pdf" } },
            { { "--QORL-CERT-LIST" }, { cwd.filePath("--QORL-CERT-LIST") } },
            { { "x.pdf", "--qorl-cert-list" },
                { cwd.filePath("x.pdf"), cwd.filePath("--qorl-cert-list") } },
        };
        for (const auto &s : starts) {
            Running later(box, s.args, cwd.path());
            // Must be this macro and not waitForFinished(): it keeps the event loop of the test
            // running, and the primary needs that loop to accept the connection and answer.
            // Blocked, the later start would wait for a reply that cannot come.
            QTRY_VERIFY_WITH_TIMEOUT(later.process.state() == QProcess::NotRunning, 20000);
            QCOMPARE(later.process.exitCode(), 0);
            QVERIFY(later.process.readAllStandardOutput().isEmpty());
            QCOMPARE(received.size(), 2);
            QCOMPARE(received.takeLast(), s.expected);
        }
    }

    // Follows one instance folder through a life cycle: a first primary mends the entry and
    // answers requests, is killed, a second takes its place, and a third hands over to the second
    // and ends.
    void primaryAnswersAndSurvivesKill()
    {
        Sandbox box;
        // The start-up mends a broken launcher entry of the user's.
        const QString entry = box.dataHome() + "/applications/qorl-quillop.desktop";
        QDir().mkpath(QFileInfo(entry).absolutePath());
        {
            QFile f(entry);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Desktop Entry]\nType=Application\nName=Old\nExec=/gone/qorl-quillop %f\n"
                    "DBusActivatable=true\n");
        }

        auto first = std::make_unique<Running>(box);
        // The entry is read right after this, so the program must have finished the repair before
        // it accepts connections.
        QVERIFY2(waitForSocket(box), first->process.readAllStandardError().constData());
        const QString socket = box.socketPath();
        QVERIFY(socket.startsWith(box.runtimeDir() + "/qorl-documents-"));
        // "qorl-documents-" has 15 characters and 64 more follow. The fixed length is what makes
        // the path limit of the socket address predictable.
        QCOMPARE(QFileInfo(socket).fileName().size(), 15 + 64);

        // The program registers its path with links resolved, so the expected value is resolved in
        // the same way.
        const QString exe = QFileInfo(program()).canonicalFilePath();
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray mended = f.readAll();
        QVERIFY2(mended.contains("Exec=\"" + exe.toUtf8() + "\" %F\n"), mended.constData());
        QVERIFY(!mended.contains("DBusActivatable"));

        bool closed = false;
        QCOMPARE(request(socket, "{\"files\":[\"/tmp/none.pdf\"]}\n"), QByteArray("OK\n"));
        // One relative path spoils the whole request: the valid file beside it is not taken
        // either, no "OK" is sent and the connection closes. The sender has to make its paths
        // absolute, because the primary has another current folder.
        QCOMPARE(
            request(socket, "{\"files\":[\"/tmp/a.pdf\",\"rel.pdf\"]}\n", &closed), QByteArray());
        QVERIFY(closed);
        QCOMPARE(request(socket, "{\"files\":[\"/tmp/a.pdf\",7]}\n", &closed), QByteArray());
        QVERIFY(closed);
        // One byte over the limit and without a line end. The primary has to refuse it by its
        // length instead of waiting for the rest of the line.
        QCOMPARE(request(socket, QByteArray(DocumentInstance::kMaxRequestBytes + 1, 'x'), &closed),
            QByteArray());
        QVERIFY(closed);

        // A crash leaves the lock file and the socket behind; the next start
        // takes both over at once instead of waiting for a dead primary.
        ::kill(pid_t(first->process.processId()), SIGKILL);
        QVERIFY(first->process.waitForFinished(5000));
        first.reset();
        QVERIFY(QFileInfo::exists(box.instanceFolder() + "/documents.lock"));

        Running second(box);
        QVERIFY(waitForSocket(box, 30000));
        // Uses the path read before the kill, so the new primary must listen under the same name.
        // An empty file list is a valid request.
        QCOMPARE(request(socket, "{\"files\":[]}\n"), QByteArray("OK\n"));
        // It became the primary itself instead of handing its (no) files on.
        QCOMPARE(second.process.state(), QProcess::Running);

        Running third(box);
        // With a living primary a further start delivers its empty list and ends with code 0, in
        // contrast to the second start, which stayed.
        QVERIFY(third.process.waitForFinished(20000));
        QCOMPARE(third.process.exitCode(), 0);
    }
};

// With QtWidgets included this creates a full QApplication, so unlike a guiless test this one
// needs a platform plugin itself.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
