// Searching pages in page-search helper processes: their answers equal
// the document's own search (changed and protected documents included), the
// page texts they read serve the next search, and pages a broken or stopped
// child leaves are handed back.

#include "pdf/pdfdocument.h"
#include "tests/pdf/pdftestutil.h"
#include "pdf/pdfsearchworkers.h"
#include "tests/support/testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <limits>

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

// Stand-in helpers that speak the protocol but lie, flood, chatter on or
// die. Each child of a search of 50 pages in two shares answers the first
// page it owes with an empty but sound answer and misbehaves on the second;
// the answers are written here, and the child finds its own by the last page
// of its task.
struct FakeAnswer {
    QList<QRectF> rects;
    bool hasText = false;
    QString text;
    quint32 chars = 0;
    QList<qint32> charAt; // as many as text units; empty: 0, 1, 2, …
    QList<qint64> joins;
    quint32 claimedUnits = 0; // a header only, claiming this many text units
};

QByteArray answerBytes(qint32 page, const FakeAnswer &a)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    const bool headerOnly = a.claimedUnits > 0;
    const quint32 units = headerOnly ? a.claimedUnits : quint32(a.text.size());
    out << page << quint32(a.rects.size()) << qint8(a.hasText ? 1 : 0) << units
        << quint32(a.joins.size()) << a.chars;
    for (const QRectF &r : a.rects) {
        const double n[4] = { r.x(), r.y(), r.width(), r.height() };
        out.writeRawData(reinterpret_cast<const char *>(n), sizeof(n));
    }
    if (!a.hasText || headerOnly)
        return bytes;
    out.writeRawData(reinterpret_cast<const char *>(a.text.utf16()), int(a.text.size() * 2));
    for (qsizetype i = 0; i < a.text.size(); ++i) {
        const qint32 index = a.charAt.isEmpty() ? qint32(i) : a.charAt.at(i);
        out.writeRawData(reinterpret_cast<const char *>(&index), sizeof(index));
    }
    for (const qint64 join : a.joins)
        out.writeRawData(reinterpret_cast<const char *>(&join), sizeof(join));
    return bytes;
}

// The bad second answer of each mode, and what the child does after it.
FakeAnswer badAnswer(const QString &mode, QByteArray *after)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QRectF box(10, 10, 20, 8);
    FakeAnswer a;
    const auto text = [&a](const QString &t, quint32 chars) {
        a.hasText = true;
        a.text = t;
        a.chars = chars;
    };
    if (mode == "nan")
        a.rects = { box, QRectF(nan, 10, 20, 8) };
    else if (mode == "infinite")
        a.rects = { QRectF(10, 10, inf, 8) };
    else if (mode == "huge")
        a.rects = { QRectF(1e300, 10, 1e300, 8) };
    else if (mode == "empty box")
        a.rects = { QRectF(10, 10, 0, 8) };
    else if (mode == "index below 0")
        text("lorem", 5), a.charAt = { -1, 0, 1, 2, 3 };
    else if (mode == "index beyond the page")
        text("lorem", 5), a.charAt = { 0, 1, 2, 3, 99 };
    else if (mode == "indices backwards")
        text("lorem", 5), a.charAt = { 0, 1, 3, 2, 4 };
    else if (mode == "join outside the text")
        text("lorem", 5), a.joins = { 9 };
    else if (mode == "more characters than allowed")
        text("lorem", 1u << 30);
    else if (mode == "a text of another page")
        text("lorem", 5);
    else if (mode == "floods" || mode == "chatters")
        text(QString(), 1u << 21), a.claimedUnits = (1u << 21) - 1;
    else if (mode == "dies mid-answer")
        a.rects = { box, box, box, box };
    if (mode == "floods")
        *after = "exec cat /dev/zero";
    else if (mode == "chatters")
        *after = "while :; do printf '\\000'; sleep 0.05; done";
    else if (mode == "dies mid-answer")
        *after = "kill -9 $$";
    return a;
}

QString fakeHelper(const QTemporaryDir &dir, const QString &mode)
{
    QByteArray after;
    const FakeAnswer bad = badAnswer(mode, &after);
    for (const int first : { 0, 25 }) {
        QByteArray bytes = QByteArray::fromHex("51534132") + answerBytes(first, FakeAnswer());
        if (mode == "a page it was not asked")
            bytes += answerBytes(first, FakeAnswer());
        else
            bytes += answerBytes(first + 1, bad);
        if (mode == "dies mid-answer")
            bytes.chop(60); // the end of the four boxes never comes
        else if (after.isEmpty())
            bytes += QByteArray::fromHex("ffffffff");
        QFile file(dir.filePath(QStringLiteral("answers-%1.bin")
                                    .arg(QString::number(first + 24, 16).rightJustified(8, '0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    return testsupport::shellProgram(dir.filePath(QStringLiteral("helper")), dir.path(),
        "last=$(od -An -tx1 | tr -d ' \\n' | tail -c 8)\n"
        "cat \"$D/answers-$last.bin\"\n"
            + after);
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

    // Asked for texts alone, the children read each page as the document
    // itself does: hyphens at line ends, line breaks and letters beyond
    // ASCII included.
    void textsEqualTheDocumentsOwn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "input-lorem50.pdf";
        QTest::newRow("cyrillic") << "reading-text.pdf";
        QTest::newRow("hyphenated at a line end") << "manual-pages.pdf";
    }
    void textsEqualTheDocumentsOwn()
    {
        QFETCH(QString, file);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        QMap<int, QString> texts;
        const QList<int> left = PdfSearchWorkers::readTexts(
            doc, allPages(doc), childSettings(), [] { return false; },
            [&texts](int page, const QString &text) {
                QVERIFY2(!texts.contains(page), "a page answered twice");
                texts.insert(page, text);
            });
        QVERIFY(left.isEmpty());
        QCOMPARE(texts.size(), doc.pageCount());
        for (int page = 0; page < doc.pageCount(); ++page)
            QCOMPARE(texts.value(page), doc.extractAllText(page));
    }

    // A long document's text export reads its pages in the helpers too,
    // and writes the very file this process alone writes.
    void textExportWithHelpers()
    {
        QTemporaryDir dir;
        const QString hundred = dir.filePath("hundred.pdf");
        const QString lorem = fixture("input-lorem50.pdf");
        QCOMPARE(run("qpdf", { "--empty", "--pages", lorem, lorem, "--", hundred }).exitCode, 0);
        PdfDocument doc;
        QVERIFY(doc.open(hundred));
        QCOMPARE(doc.pageCount(), 100);
        const QVariant before = qApp->property("qorlSearchWorkerProgram");
        auto restore = qScopeGuard([&] { qApp->setProperty("qorlSearchWorkerProgram", before); });
        qApp->setProperty("qorlSearchWorkerProgram", QDir(binDir()).filePath(QStringLiteral("qorl-pagesearch")));
        int last = 0;
        bool ordered = true;
        // Off the GUI thread, as the window exports.
        QVERIFY(QtConcurrent::run([&] {
            return doc.exportDocument("txt", dir.filePath("helped.txt"), 150, {}, [&](int done, int count) {
                ordered = ordered && done == last + 1 && count == 100;
                last = done;
            });
        }).result());
        QVERIFY(ordered);
        QCOMPARE(last, 100);
        qApp->setProperty("qorlSearchWorkerProgram", QString());
        QVERIFY(doc.exportDocument("txt", dir.filePath("alone.txt"), 150));
        const QByteArray alone = readAll(dir.filePath("alone.txt"));
        QVERIFY(alone.contains("Lorem"));
        QCOMPARE(readAll(dir.filePath("helped.txt")), alone);

        // Stopped at once: nothing is written.
        qApp->setProperty("qorlSearchWorkerProgram", QDir(binDir()).filePath(QStringLiteral("qorl-pagesearch")));
        const PdfDocument::CancelFlag cancel = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(!QtConcurrent::run([&] {
            return doc.exportDocument("txt", dir.filePath("stopped.txt"), 150, cancel);
        }).result());
        QVERIFY(!QFileInfo::exists(dir.filePath("stopped.txt")));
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
        QTest::newRow("chatters") << "chatters" << qint64(0) << 2000;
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
