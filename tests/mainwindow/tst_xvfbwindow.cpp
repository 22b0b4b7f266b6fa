// The program as a person starts it, on a real X server (Xvfb): two files
// on the command line give a window titled after the second, and its first
// page on screen matches pdftoppm's picture of it; the compress verb shows
// the compression window alone and ends with it.

#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Runs a program on the test's X display and returns its standard output.
QByteArray runOn(const QProcessEnvironment &env, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

// The page's top-left corner on the screenshot: its grey border meets the
// white page there (searched along one row and one column inside the page).
QPoint pageCorner(const QImage &shot, QPoint inside)
{
    const QRgb border = qRgb(180, 180, 180);
    int left = -1;
    for (int x = inside.x(); x > 0; --x)
        if (shot.pixel(x, inside.y()) == border) {
            left = x;
            break;
        }
    int top = -1;
    for (int y = inside.y(); y > 0; --y)
        if (shot.pixel(inside.x(), y) == border) {
            top = y;
            break;
        }
    return QPoint(left, top);
}

} // namespace

class TestXvfbWindow : public QObject
{
    Q_OBJECT
private:
    QProcess m_xvfb;
    QProcess m_app;

    // A wait's condition that gives up at once when the program or the
    // server has ended, saying which.
    bool stillRunning(const char **why) const
    {
        *why = m_app.state() != QProcess::Running ? "the program ended"
            : m_xvfb.state() != QProcess::Running ? "the X server ended"
                                                   : nullptr;
        return *why == nullptr;
    }

private slots:
    void cleanup()
    {
        for (QProcess *p : { &m_app, &m_xvfb }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    // The file manager's compress verb: only the compression window shows;
    // once its search is done, Enter saves the localized sibling and the
    // program ends with the window.
    void compressVerbShowsTheWindowAlone()
    {
        for (const char *tool : { "Xvfb", "xdotool" })
            if (!haveProgram(QString::fromLatin1(tool)))
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
        const QString display = testsupport::startXServer(m_xvfb, QStringLiteral("1280x900x24"));
        QVERIFY(!display.isEmpty());

        QTemporaryDir dir;
        const QString x = dir.filePath(QStringLiteral("x.pdf"));
        QVERIFY(QFile::copy(testsupport::fixture(QStringLiteral("compress-softmask.pdf")), x));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-quillop")),
            { QStringLiteral("--qorl-shell-compress"), x });
        QVERIFY(m_app.waitForStarted(10000));

        // One visible window of the program: the compression window.
        QStringList windows;
        const char *ended = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!stillRunning(&ended)
                || (windows = QString::fromUtf8(
                        runOn(env, QStringLiteral("xdotool"),
                            { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(m_app.processId()) }))
                                  .split('\n', Qt::SkipEmptyParts))
                        .size()
                    == 1,
            30000);
        QVERIFY2(!ended, ended);
        runOn(env, QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), windows.first() });
        // "Сохранить" is the default button and is off while the search runs.
        const auto saved = [&] {
            if (m_app.state() == QProcess::NotRunning)
                return true;
            runOn(env, QStringLiteral("xdotool"),
                { QStringLiteral("key"), QStringLiteral("Return") });
            return m_app.waitForFinished(500);
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 60000);
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        const QStringList written = QDir(dir.path()).entryList({ QStringLiteral("x_*.pdf") });
        QCOMPARE(written.size(), 1);
        QVERIFY(QFileInfo(dir.filePath(written.first())).size() > 0);
    }

    void twoFilesOnTheCommandLine()
    {
        for (const char *tool : { "Xvfb", "xdotool", "import", "pdftoppm" })
            if (!haveProgram(QString::fromLatin1(tool)))
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));

        const QString display = testsupport::startXServer(m_xvfb, QStringLiteral("1600x1000x24"));
        QVERIFY(!display.isEmpty());

        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.pdf"));
        const QString b = dir.filePath(QStringLiteral("b.pdf"));
        QVERIFY(QFile::copy(testsupport::fixture(QStringLiteral("ten-pages.pdf")), a));
        QVERIFY(QFile::copy(testsupport::fixture(QStringLiteral("text.pdf")), b));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QORL_PRELOADER_STEP_MS"), QStringLiteral("0"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-quillop")), { a, b });
        QVERIFY(m_app.waitForStarted(10000));

        const QString title = QStringLiteral("b.pdf — КОРЛ PDF Редактор");
        QString window;
        const char *ended = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!stillRunning(&ended)
                || !(window = QString::fromUtf8(runOn(env, QStringLiteral("xdotool"),
                                                    { QStringLiteral("search"),
                                                        QStringLiteral("--name"),
                                                        QStringLiteral("^b\\.pdf") }))
                                  .trimmed()
                                  .section('\n', 0, 0))
                        .isEmpty(),
            30000);
        QVERIFY2(!ended, ended);
        QCOMPARE(QString::fromUtf8(runOn(env, QStringLiteral("xdotool"),
                                       { QStringLiteral("getwindowname"), window }))
                     .trimmed(),
            title);

        const QString peerBase = dir.filePath(QStringLiteral("peer"));
        QCOMPARE(testsupport::run(QStringLiteral("pdftoppm"),
                     { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                         QStringLiteral("-png"), QStringLiteral("-singlefile"), b, peerBase })
                     .exitCode,
            0);
        const QImage peer(peerBase + QStringLiteral(".png"));
        QVERIFY(!peer.isNull());

        // The page renders in the background: shots are taken until it shows.
        const QString shotPath = dir.filePath(QStringLiteral("shot.png"));
        double best = 1;
        const auto pageShows = [&] {
            runOn(env, QStringLiteral("import"), { QStringLiteral("-window"), window, shotPath });
            const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
            if (shot.isNull())
                return false;
            // The page is in the middle of the window, its top below the
            // ribbon and the tab bar.
            const QPoint corner = pageCorner(shot, QPoint(shot.width() / 2, 300));
            if (corner.x() < 0 || corner.y() < 0)
                return false;
            // The ribbon above and the floating bar below leave the upper
            // part of the page on screen; that part is compared.
            const QSize shown(peer.width(), std::min(peer.height(), 400));
            best = testsupport::meanAbsoluteDifference(
                shot.copy(QRect(corner, shown)), peer.copy(QRect(QPoint(0, 0), shown)));
            return best < 0.03;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stillRunning(&ended) || pageShows(), 30000);
        QVERIFY2(!ended, ended);
        qInfo("page 1 on screen against pdftoppm: %.4f", best);
    }
};

QTEST_MAIN(TestXvfbWindow)
#include "tst_xvfbwindow.moc"
