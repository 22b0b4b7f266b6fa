// Clicks on the links fixture: a page link, a web link reaching a test URL
// handler, a file and a program link that ask or are refused and open
// nothing, the hand tool and a drag that follow nothing.

#include "tests/support/scriptedprompts.h"
#include "tests/support/urlrecorder.h"
#include "tests/view/viewtestutil.h"

#include <QTemporaryDir>

using viewtest::prepare;

class TestLinks : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir folder;
    std::shared_ptr<PdfDocument> doc;
    UrlRecorder catcher { { "http", "https", "mailto", "file", "ftp", "javascript" } };

    QPoint at(const PdfView &view, double x, double y) const
    {
        return view.viewportPointForPageTopPoint(0, QPointF(x, doc->pageSize(0).height() - y));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        const QString path = testsupport::copyFixture(
            QStringLiteral("reading-links.pdf"), folder.filePath("links.pdf"));
        QVERIFY(!path.isEmpty());
        doc = std::make_shared<PdfDocument>();
        QVERIFY(doc->open(path));
    }
    void init() { catcher.opened.clear(); }

    void pageLinkMakesItsPageCurrent()
    {
        PdfView view;
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, 100, 725));
        QCOMPARE(view.currentPage, 2);
    }

    void webLinkOpensDirectly()
    {
        PdfView view;
        ScriptedPrompts prompts;
        view.setPrompts(&prompts);
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, 100, 785));
        QCOMPARE(catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/page")) });
        QVERIFY(prompts.asked.empty());
    }

    void outsideTargetsAskOrAreRefused_data()
    {
        QTest::addColumn<double>("y"); // the link's middle, PDF points
        QTest::addColumn<QVariant>("answer"); // invalid: no question expected
        QTest::addColumn<QString>("kindAsked");
        QTest::addColumn<QString>("textHas");
        QTest::addColumn<QString>("opened");
        const QString other
            = QDir::toNativeSeparators(folder.filePath(QStringLiteral("other.pdf")));
        QTest::newRow("file link, no") << 695.0 << QVariant(false) << "question" << other << "";
        QTest::newRow("file address, yes") << 605.0 << QVariant(true) << "question"
                                           << "/etc/passwd"
                                           << "file:///etc/passwd";
        QTest::newRow("script address") << 575.0 << QVariant() << "warning"
                                        << "javascript:alert(1)"
                                        << "";
        QTest::newRow("launch of a program") << 665.0 << QVariant() << "warning"
                                             << "calc.exe"
                                             << "";
    }
    void outsideTargetsAskOrAreRefused()
    {
        QFETCH(double, y);
        QFETCH(QVariant, answer);
        QFETCH(QString, kindAsked);
        QFETCH(QString, textHas);
        QFETCH(QString, opened);
        PdfView view;
        ScriptedPrompts prompts;
        if (answer.isValid())
            prompts.answer(answer);
        view.setPrompts(&prompts);
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, 100, y));
        QCOMPARE(int(prompts.asked.size()), 1);
        QCOMPARE(prompts.asked[0].kind, kindAsked);
        QVERIFY2(prompts.asked[0].text.contains(textHas), qPrintable(prompts.asked[0].text));
        QCOMPARE(catcher.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(catcher.opened.first(), QUrl(opened));
    }

    // A click may wobble by a pixel; two pixels make a region drag, and the
    // hand tool follows nothing.
    void clicksThatFollowNothing()
    {
        PdfView view;
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        const QPoint link = at(view, 100, 785);
        QWidget *viewport = view.viewport();

        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, link);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, link + QPoint(1, 1));
        QCOMPARE(catcher.opened.size(), 1);

        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, link);
        QTest::mouseMove(viewport, link + QPoint(2, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, link + QPoint(2, 0));
        QCOMPARE(catcher.opened.size(), 1);

        view.setEditTool(PdfView::EditTool::Hand);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, link);
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(view.currentPage, 0);
    }
};

QTEST_MAIN(TestLinks)
#include "tst_links.moc"
