// The program on a real X display (Xvfb started here on a free display): a
// later start hands its document to the running editor, whose window then
// names it, and ends at once; a start without files only ends.

#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

QString program()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-quillop"));
}

// A process that is killed and reaped however the test ends.
struct Guarded {
    // QProcess needs this wrapper because a failed QVERIFY returns from the test at once, skipping
    // code placed after the checks, while destructors of locals still run.
    QProcess process;
    ~Guarded()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Windows of `pid` whose title matches `pattern`, by xdotool.
QByteArray findWindow(const QString &display, qint64 pid, const QString &pattern)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    // With --all a window must meet both conditions, pid and name; xdotool otherwise lists windows
    // that meet either one.
    p.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
            QString::number(pid), QStringLiteral("--name"), pattern });
    // A timeout gives the same empty result as no match, which suits callers that poll until their
    // own deadline.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return p.readAllStandardOutput().trimmed();
}

} // namespace

// One test runs three starts in a row under one environment. The first start stays alive
// throughout, and its process id ties each window search to it, so a window opened by a later
// start cannot pass for the handover.
class TestStartupDisplay : public QObject
{
    Q_OBJECT
private slots:
    void secondStartHandsOverOnX()
    {
        QVERIFY2(!QStandardPaths::findExecutable("Xvfb").isEmpty(),
            "Xvfb is missing (scripts/setup.sh)");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing");

        // Locals are destroyed in reverse order, so the started programs end before the folder
        // they use is removed, and the X server goes last.
        Guarded xvfb;
        const QString display = testsupport::startXServer(xvfb.process, QStringLiteral("1280x1024x24"));
        QVERIFY2(!display.isEmpty(), xvfb.process.readAllStandardError().constData());

        QTemporaryDir box(QDir::tempPath() + QStringLiteral("/qorl-XXXXXX"));
        QVERIFY(box.isValid());
        QDir(box.path()).mkpath(QStringLiteral("run"));
        // The runtime folder gets mode 0700, which Qt expects of XDG_RUNTIME_DIR.
        QFile::setPermissions(box.filePath(QStringLiteral("run")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString a = box.filePath(QStringLiteral("a.pdf"));
        const QString b = box.filePath(QStringLiteral("b.pdf"));
        QVERIFY(QFile::copy(testsupport::fixture(QStringLiteral("text.pdf")), a));
        QVERIFY(QFile::copy(testsupport::fixture(QStringLiteral("text.pdf")), b));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited value such as "offscreen" would keep the program off the X server, and
        // xdotool would find no window.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), box.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), box.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), box.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), box.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), box.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QORL_PRELOADER_STEP_MS"), QStringLiteral("0"));

        Guarded first;
        first.process.setProcessEnvironment(env);
        first.process.setWorkingDirectory(box.path());
        first.process.start(program(), { QStringLiteral("a.pdf") });
        QVERIFY(first.process.waitForStarted(10000));
        // The pattern reaches xdotool as "^a\.pdf ", a title that starts with the file name and
        // goes on after a space. Waiting here also makes sure the first editor is up before the
        // second start.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !findWindow(display, first.process.processId(), QStringLiteral("^a\\.pdf ")).isEmpty(),
            first.process.readAllStandardError().constData(), 30000);

        Guarded second;
        second.process.setProcessEnvironment(env);
        second.process.setWorkingDirectory(box.path());
        second.process.start(program(), { QStringLiteral("b.pdf") });
        QVERIFY(second.process.waitForFinished(30000));
        // The exit code means something only after a normal exit, so the status is compared first.
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(
            !findWindow(display, first.process.processId(), QStringLiteral("^b\\.pdf ")).isEmpty(),
            10000);

        Guarded third;
        third.process.setProcessEnvironment(env);
        third.process.start(program(), QStringList());
        QVERIFY(third.process.waitForFinished(10000));
        QCOMPARE(third.process.exitCode(), 0);
        // A start without files must leave the first editor running.
        QCOMPARE(first.process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestStartupDisplay)
#include "tst_startupdisplay.moc"
