// A commit of block edits saved over a long document, killed at random
// moments twenty times: the file is always either the original or the
// complete new version, and a final run leaves nothing beside it.

#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace testsupport;

namespace {

// The probe commits the page's native layer without its first block and
// saves the result as `to`.
std::unique_ptr<QProcess> startCommit(const QString &from, const QString &to)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QDir(binDir()).filePath("qorl-devtool"));
    p->setArguments({ "blockcommit", from, "1", to, "--delete", "0" });
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start();
    return p;
}

QString firstPageText(const QString &path)
{
    return QString::fromUtf8(run("pdftotext", { "-f", "1", "-l", "1", path, "-" }).out);
}

} // namespace

class TestBlockCommitKill : public QObject
{
    Q_OBJECT
private slots:
    void killedCommitsLeaveOneWholeVersion_data()
    {
        QTest::addColumn<bool>("overItself");
        QTest::newRow("into another file") << false;
        QTest::newRow("over the open file") << true;
    }
    void killedCommitsLeaveOneWholeVersion()
    {
        QFETCH(bool, overItself);
        QTemporaryDir dir, sourceDir;
        const QString path = copyFixture("edit-long.pdf", dir.filePath("long.pdf"));
        const QString source
            = overItself ? path : copyFixture("edit-long.pdf", sourceDir.filePath("long.pdf"));
        QVERIFY(!path.isEmpty() && !source.isEmpty());

        // One whole run into a scratch file gives the new version and the
        // run's duration.
        QTemporaryDir scratch;
        const QString whole = scratch.filePath("whole.pdf");
        QElapsedTimer clock;
        clock.start();
        auto first = startCommit(source, whole);
        QVERIFY(first->waitForFinished(60000));
        QCOMPARE(first->exitCode(), 0);
        const int wholeMs = int(clock.elapsed());
        const QByteArray saved = withoutFreshId(readAll(whole));
        QCOMPARE(run("qpdf", { "--check", whole }).exitCode, 0);
        QVERIFY(!firstPageText(whole).contains("Alpha paragraph"));
        QVERIFY(firstPageText(whole).contains("Bravo paragraph"));

        for (int round = 0; round < 20; ++round) {
            const QByteArray before = readAll(path);
            auto p = startCommit(source, path);
            QVERIFY(p->waitForStarted(30000));
            // A moment anywhere in the run: start-up, reading, the commit,
            // writing, renaming.
            QThread::msleep(QRandomGenerator::global()->bounded(wholeMs + 1));
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(30000));
            const QByteArray now = readAll(path);
            if (now == before)
                continue;
            // A run that got through wrote one complete file. Into another
            // file it is always the version checked above; over the open
            // file each run deletes one more paragraph of the version before.
            if (!overItself) {
                QCOMPARE(withoutFreshId(now), saved);
                continue;
            }
            QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
            QVERIFY(!firstPageText(path).contains("Alpha paragraph"));
        }
        auto last = startCommit(source, path);
        QVERIFY(last->waitForFinished(60000));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "long.pdf" });
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        if (!overItself)
            QCOMPARE(withoutFreshId(readAll(path)), saved);
    }
};

QTEST_MAIN(TestBlockCommitKill)
#include "tst_blockcommitkill.moc"
