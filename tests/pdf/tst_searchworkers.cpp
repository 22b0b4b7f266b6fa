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
