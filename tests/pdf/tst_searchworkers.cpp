// Searching pages in page-search helper processes: their answers equal
// the document's own search (changed and protected documents included), the
// page texts they read serve the next search, and pages a broken or stopped
// child leaves are handed back.

#include "pdf/pdfdocument.h"
#include "tests/pdf/pdftestutil.h"
#include "pdf/pdfsearchworkers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;
using pdftest::findOptions;

namespace {

PdfSearchWorkers::Settings childSettings(const QString &program = {})
{
    PdfSearchWorkers::Settings settings;
    settings.program
        = program.isEmpty() ? QDir(binDir()).filePath(QStringLiteral("qorl-pagesearch")) : program;
    settings.processes = 2;
    settings.minPagesPerProcess = 1;
    return settings;
}

QList<int> allPages(const PdfDocument &doc)
{
    QList<int> pages;
    for (int page = 0; page < doc.pageCount(); ++page)
        pages.append(page);
    return pages;
}

using PageRects = QMap<int, QList<QRectF>>;

// What the children answer for every page, and the pages they left.
PageRects childAnswers(const PdfDocument &doc, const QString &text,
    const PdfDocument::FindOptions &o, const PdfSearchWorkers::Settings &settings,
    QList<int> *left = nullptr)
{
    PageRects answers;
    const QList<int> rest = PdfSearchWorkers::search(
        doc, allPages(doc), text, o, settings, [] { return false; },
        [&answers](int page, const QList<QRectF> &rects) {
            QVERIFY2(!answers.contains(page), "a page answered twice");
            answers.insert(page, rects);
        });
    if (left)
        *left = rest;
    return answers;
}

// A stand-in helper that speaks the protocol but lies, floods or dies, as
// MODE says (see the table of hostileChildrenLeaveTheirPages). It reads the
// task like the real helper, answers the first page it owes with an empty
// but sound answer, and then misbehaves on the second.
const char kFakeHelper[] = R"PY(
import math, struct, sys, time
mode = sys.argv[1]
data = sys.stdin.buffer.read()
pos = 0
def take(fmt):
    global pos
    v = struct.unpack_from(fmt, data, pos)
    pos += struct.calcsize(fmt)
    return v[0]
def blob():
    global pos
    n = take('>I')
    if n == 0xFFFFFFFF:
        return b''
    pos += n
    return data[pos - n:pos]
take('>I'); blob(); blob(); blob(); pos += 3
pages = [take('>i') for _ in range(take('>I'))]
out = sys.stdout.buffer
def answer(page, rects=(), text=None, chars=0, char_at=None, joins=(), units=None):
    units16 = b'' if text is None else text.encode('utf-16-le')
    n = len(units16) // 2 if units is None else units
    if char_at is None:
        char_at = range(n)
    body = b''.join(struct.pack('=4d', *r) for r in rects)
    if text is not None:
        body += units16 + b''.join(struct.pack('=i', c) for c in char_at)
        body += b''.join(struct.pack('=q', j) for j in joins)
    out.write(struct.pack('>iIBIII', page, len(rects), 0 if text is None else 1, n,
                          len(joins), chars) + body)
    out.flush()
out.write(struct.pack('>I', 0x51534132))
answer(pages[0])
second = pages[1]
box = (10.0, 10.0, 20.0, 8.0)
if mode == 'nan':
    answer(second, rects=[box, (math.nan, 10.0, 20.0, 8.0)])
elif mode == 'infinite':
    answer(second, rects=[(10.0, 10.0, math.inf, 8.0)])
elif mode == 'huge':
    answer(second, rects=[(1e300, 10.0, 1e300, 8.0)])
elif mode == 'empty box':
    answer(second, rects=[(10.0, 10.0, 0.0, 8.0)])
elif mode == 'index below 0':
    answer(second, text='lorem', chars=5, char_at=[-1, 0, 1, 2, 3])
elif mode == 'index beyond the page':
    answer(second, text='lorem', chars=5, char_at=[0, 1, 2, 3, 99])
elif mode == 'indices backwards':
    answer(second, text='lorem', chars=5, char_at=[0, 1, 3, 2, 4])
elif mode == 'join outside the text':
    answer(second, text='lorem', chars=5, joins=[9])
elif mode == 'more characters than allowed':
    answer(second, text='lorem', chars=1 << 30)
elif mode == 'a text of another page':
    answer(second, text='lorem', chars=5)
elif mode == 'a page it was not asked':
    answer(pages[0])
elif mode == 'floods':
    out.write(struct.pack('>iIBIII', second, 0, 1, (1 << 21) - 1, 0, 1 << 21))
    chunk = bytes(1 << 16)
    while True:
        out.write(chunk)
elif mode == 'chatters':
    out.write(struct.pack('>iIBIII', second, 0, 1, (1 << 21) - 1, 0, 1 << 21))
    while True:
        out.write(bytes(1))
        out.flush()
        time.sleep(0.05)
        out.flush()
        time.sleep(0.05)
elif mode == 'dies mid-answer':
    out.write(struct.pack('>iIBIII', second, 4, 0, 0, 0, 0) + bytes(40))
    out.flush()
    import os, signal
    os.kill(os.getpid(), signal.SIGKILL)
out.write(struct.pack('>i', -1))
)PY";

QString fakeHelper(const QTemporaryDir &dir, const QString &mode)
{
    const QString script = dir.filePath(QStringLiteral("fake.py"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(kFakeHelper) < 0)
        return {};
    file.close();
    QString quoted = mode;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return testsupport::shellProgram(dir.filePath(QStringLiteral("helper")), dir.path(),
        "exec python3 \"$D/fake.py\" '" + quoted.toUtf8() + "'");
}

PageRects ownAnswers(const PdfDocument &doc, const QString &text, const PdfDocument::FindOptions &o)
{
    PageRects answers;
    for (int page = 0; page < doc.pageCount(); ++page)
        answers.insert(page, doc.findTextWithOptions(page, text, o));
    return answers;
}

} // namespace

class TestSearchWorkers : public QObject
{
    Q_OBJECT
private slots:
    void answersEqualTheDocumentsOwn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("regex");
        QTest::newRow("any case") << "input-lorem50.pdf" << "lorem" << false << false << false;
        QTest::newRow("match case") << "input-lorem50.pdf" << "Lorem" << true << false << false;
        QTest::newRow("whole word") << "reading-text.pdf" << "hell" << false << true << false;
        QTest::newRow("cyrillic") << "reading-text.pdf" << "булок" << false << false << false;
        QTest::newRow("hyphenated at a line end")
            << "manual-pages.pdf" << "argument" << false << false << false;
        QTest::newRow("expression") << "input-lorem50.pdf" << "lor[a-z]+\\s+\\w+" << false
                                    << false << true;
        QTest::newRow("nothing") << "input-lorem50.pdf" << "absent words" << false << false
                                 << false;
    }

    void answersEqualTheDocumentsOwn()
    {
        QFETCH(QString, file);
        QFETCH(QString, query);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(bool, regex);
        const PdfDocument::FindOptions o = findOptions(caseSensitive, wholeWord, regex);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        QList<int> left { -1 };
        const PageRects fromChildren = childAnswers(doc, query, o, childSettings(), &left);
        QVERIFY(left.isEmpty());

        PdfDocument fresh;
        QVERIFY(fresh.open(fixture(file)));
        QCOMPARE(fromChildren, ownAnswers(fresh, query, o));

        // The texts the children read are kept: a page they saw without the
        // word is ruled out without reading it again.
        for (int page = 0; page < doc.pageCount(); ++page)
            if (fromChildren.value(page).isEmpty() && !regex)
                QVERIFY(!doc.mayFindText(page, query, o));
        QCOMPARE(ownAnswers(doc, query, o), fromChildren);
    }

    // A changed document is searched as it stands, not as its file reads;
    // a protected one with the password it was opened with.
    void changedAndProtectedDocuments()
    {
        const PdfDocument::FindOptions o = findOptions(false, false, false);
        PdfDocument moved;
        QVERIFY(moved.open(fixture("reading-text.pdf")));
        // The third page, without the word, becomes the first.
        QVERIFY(moved.movePage(2, 0));
        const PageRects answers = childAnswers(moved, QStringLiteral("булок"), o, childSettings());
        QVERIFY(answers.value(0).isEmpty());
        QVERIFY(!answers.value(1).isEmpty());
        QVERIFY(!answers.value(2).isEmpty());
        QCOMPARE(answers, ownAnswers(moved, QStringLiteral("булок"), o));

        // Saved over its file, it is read back and searched from those bytes.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("moved.pdf"));
        QVERIFY(QFile::copy(fixture("reading-text.pdf"), copy));
        PdfDocument saved;
        QVERIFY(saved.open(copy));
        QVERIFY(saved.movePage(2, 0));
        QVERIFY(saved.save(copy));
        QCOMPARE(childAnswers(saved, QStringLiteral("булок"), o, childSettings()), answers);
        QVERIFY(saved.movePage(0, 2));
        QCOMPARE(childAnswers(saved, QStringLiteral("булок"), o, childSettings()),
            ownAnswers(saved, QStringLiteral("булок"), o));

        PdfDocument locked;
        QVERIFY(locked.open(fixture("encrypted.pdf"), QStringLiteral("user")));
        QList<int> left { -1 };
        const PageRects found
            = childAnswers(locked, QStringLiteral("quick brown"), o, childSettings(), &left);
        QVERIFY(left.isEmpty());
        QVERIFY(!found.value(0).isEmpty());
        QCOMPARE(found, ownAnswers(locked, QStringLiteral("quick brown"), o));
    }

    // Children that fail, say nothing, or talk nonsense leave their pages to
    // the caller; so does a search stopped at once.
    void brokenOrStoppedChildrenLeaveTheirPages_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("fails") << "exit 1";
        QTest::newRow("says nothing") << "cat >/dev/null; exit 0";
        QTest::newRow("nonsense") << "cat >/dev/null; printf 'QSA1 not an answer at all'";
        QTest::newRow("hangs") << "exec sleep 30";
    }

    void brokenOrStoppedChildrenLeaveTheirPages()
    {
        QFETCH(QString, script);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("child.sh"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        PdfDocument doc;
        QVERIFY(doc.open(fixture("input-lorem50.pdf")));
        const bool hangs = script.startsWith(QLatin1String("exec sleep"));
        QElapsedTimer clock;
        clock.start();
        int answered = 0;
        const QList<int> left = PdfSearchWorkers::search(
            doc, allPages(doc), QStringLiteral("lorem"), findOptions(false, false, false),
            childSettings(program), [&] { return hangs && clock.elapsed() > 300; },
            [&answered](int, const QList<QRectF> &) { ++answered; });
        QCOMPARE(answered, 0);
        QCOMPARE(left, allPages(doc));
        QVERIFY(clock.elapsed() < 10000);
    }

    // Children that lie, flood, chatter on or die: nothing they say beyond
    // the bounds is believed, the pages they still owe go back to the caller
    // (the bad one included) and the texts they sent are not kept, so later
    // searches find what the document's own search finds.
    void hostileChildrenLeaveTheirPages_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("outputPerPage"); // 0: as the program sets it
        QTest::addColumn<int>("deadlineMs"); // 0: as the program sets it
        for (const char *mode : { "nan", "infinite", "huge", "empty box", "index below 0",
                 "index beyond the page", "indices backwards", "join outside the text",
                 "more characters than allowed", "a page it was not asked", "dies mid-answer" })
            QTest::newRow(mode) << QString::fromLatin1(mode) << qint64(0) << 0;
        // 50 pages in two shares of 25: 25 × 256 KiB is half the one answer it
        // starts, and it never stops sending.
        QTest::newRow("floods") << "floods" << qint64(256 << 10) << 0;
        // Always something new, never an answer: only the deadline stops it.
        QTest::newRow("chatters") << "chatters" << qint64(0) << 4000;
    }

    void hostileChildrenLeaveTheirPages()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, outputPerPage);
        QFETCH(int, deadlineMs);
        QTemporaryDir dir;
        PdfSearchWorkers::Settings settings = childSettings(fakeHelper(dir, mode));
        if (outputPerPage > 0)
            settings.maxOutputPerPage = outputPerPage;
        if (deadlineMs > 0) {
            settings.deadlineBaseMs = deadlineMs;
            settings.deadlinePerPageMs = 0;
        }

        PdfDocument doc;
        QVERIFY(doc.open(fixture("input-lorem50.pdf")));
        const PdfDocument::FindOptions o = findOptions(false, false, false);
        const QList<int> pages = allPages(doc);
        QElapsedTimer clock;
        clock.start();
        PageRects answers;
        const QList<int> left = PdfSearchWorkers::search(
            doc, pages, QStringLiteral("lorem"), o, settings,
            [&clock] { return clock.elapsed() > 30000; }, // a stuck search still ends
            [&answers](int page, const QList<QRectF> &rects) { answers.insert(page, rects); });
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));

        // Each child answered its first page soundly (no hits) and nothing
        // after it; every other page is the caller's.
        QCOMPARE(answers.keys(), QList<int>({ 0, 25 }));
        for (const QList<QRectF> &rects : std::as_const(answers))
            QVERIFY(rects.isEmpty());
        QList<int> expectedLeft = pages;
        expectedLeft.removeAll(0);
        expectedLeft.removeAll(25);
        QCOMPARE(left, expectedLeft);

        PdfDocument fresh;
        QVERIFY(fresh.open(fixture("input-lorem50.pdf")));
        for (const int page : { 1, 26 }) {
            QVERIFY(doc.mayFindText(page, QStringLiteral("lorem"), o));
            QCOMPARE(doc.findTextWithOptions(page, QStringLiteral("lorem"), o),
                fresh.findTextWithOptions(page, QStringLiteral("lorem"), o));
        }
    }

    // A text that is sound in itself but not the page's (its indices do not
    // fit the page's characters) is read again before an expression is
    // placed with it.
    void aTextThatDoesNotFitThePageIsReadAgain()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("input-lorem50.pdf")));
        const PdfDocument::FindOptions o = findOptions(false, false, false);
        QList<int> left;
        const PageRects answers = childAnswers(doc, QStringLiteral("lorem"), o,
            childSettings(fakeHelper(dir, QStringLiteral("a text of another page"))), &left);
        QCOMPARE(answers.keys(), QList<int>({ 0, 1, 25, 26 }));

        PdfDocument fresh;
        QVERIFY(fresh.open(fixture("input-lorem50.pdf")));
        const PdfDocument::FindOptions expression = findOptions(false, false, true);
        const QList<QRectF> own
            = fresh.findTextWithOptions(1, QStringLiteral("lor[a-z]+"), expression);
        QVERIFY(own.size() > 1);
        QCOMPARE(doc.findTextWithOptions(1, QStringLiteral("lor[a-z]+"), expression), own);
    }

    // The copy the children read has no name anywhere: a search killed
    // halfway leaves nothing behind in the temporary folder.
    void theChildrensCopyHasNoName()
    {
        QTemporaryDir temp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const auto restore = qScopeGuard([&oldTemp] {
            if (oldTemp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTemp);
        });
        PdfDocument doc;
        QVERIFY(doc.open(fixture("input-lorem50.pdf")));
        // Changed, so the copy is written out rather than read from its file.
        QVERIFY(doc.movePage(1, 0));
        QStringList whileSearching { "not looked" };
        int answered = 0;
        const QList<int> left = PdfSearchWorkers::search(
            doc, allPages(doc), QStringLiteral("lorem"), findOptions(false, false, false),
            childSettings(), {}, [&answered](int, const QList<QRectF> &) { ++answered; },
            [&] {
                whileSearching = QDir(temp.path())
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                         | QDir::NoDotAndDotDot);
            });
        QVERIFY(left.isEmpty());
        QCOMPARE(answered, doc.pageCount());
        QCOMPARE(whileSearching, QStringList());
    }

    void childrenOnlyWhenWorthIt()
    {
        PdfSearchWorkers::Settings settings = childSettings();
        settings.minPagesPerProcess = 25;
        QCOMPARE(PdfSearchWorkers::processCount(settings, 49), 0);
        QCOMPARE(PdfSearchWorkers::processCount(settings, 50), 2);
        settings.program = QStringLiteral("/nonexistent/qorl-pagesearch");
        QCOMPARE(PdfSearchWorkers::processCount(settings, 500), 0);

        // The probe shares the pages out the same way.
        const QJsonObject shared
            = devtool({ "find", fixture("input-lorem50.pdf"), "lorem", "--helpers", "2" });
        QCOMPARE(shared.value("pagesByHelpers").toInt(), 50);
        QCOMPARE(shared.value("count").toInt(),
            devtool({ "find", fixture("input-lorem50.pdf"), "lorem" }).value("count").toInt());

        // The caller's own share runs once, with children or without.
        PdfDocument doc;
        QVERIFY(doc.open(fixture("input-lorem50.pdf")));
        for (const PdfSearchWorkers::Settings &run : { settings, childSettings() }) {
            int meanwhile = 0;
            PdfSearchWorkers::search(
                doc, allPages(doc), QStringLiteral("lorem"), findOptions(false, false, false), run,
                {}, {}, [&meanwhile] { ++meanwhile; });
            QCOMPARE(meanwhile, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchWorkers)
#include "tst_searchworkers.moc"
