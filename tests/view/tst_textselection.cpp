// Selecting text with the mouse on a page of fixed-pitch lines: what the
// clipboard holds after a drag, the live highlights, the menu of the
// selection, and that a click clears it.

#include "tests/view/viewtestutil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>

using viewtest::openFixture;
using viewtest::prepare;

namespace {

// The fixture's lines: baselines in PDF points, Courier 12 from x 72, so
// character i spans 72 + 7.2 i .. 72 + 7.2 (i + 1).
const double kBaselines[] = { 750, 720, 690, 660, 630 };

QPoint charPoint(const PdfView &view, int line, int character)
{
    const double x = 72 + 7.2 * character + 3.6;
    const double y = kBaselines[line] + 3.5; // mid-height of the lowercase letters
    const double pageHeight = view.shownDocument()->pageSize(0).height();
    return view.viewportPointForPageTopPoint(0, QPointF(x, pageHeight - y));
}

// Sends the whole gesture by hand: press, a move to the midpoint, a move to the end, release. The
// view therefore gets two moves with the button down before the release.
void drag(QWidget *viewport, QPoint from, QPoint to)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class TestTextSelection : public QObject
{
    Q_OBJECT
private:
    // Shared by the tests that use the fixture page. Views receive only the raw pointer, so this
    // owner has to outlive each of them; the views are locals of the test functions.
    std::shared_ptr<PdfDocument> doc;

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running
    // with a null document.
    void initTestCase()
    {
        doc = openFixture(QStringLiteral("input-selection.pdf"));
        QVERIFY(doc);
    }

    // Both end characters belong to the expected text, since the drag starts and ends at character
    // centres: 6 to 9 in "Alpha beta gamma" gives "beta". Upward and leftward drags expect the
    // same text as their opposites.
    void clipboardAfterDrag_data()
    {
        QTest::addColumn<QPoint>("from"); // line, character
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("text");
        QTest::newRow("left to right") << QPoint(0, 0) << QPoint(0, 15) << "Alpha beta gamma";
        QTest::newRow("right to left") << QPoint(0, 15) << QPoint(0, 0) << "Alpha beta gamma";
        QTest::newRow("part of a line") << QPoint(0, 6) << QPoint(0, 9) << "beta";
        QTest::newRow("across lines")
            << QPoint(0, 6) << QPoint(1, 12) << "beta gamma\nDelta epsilon";
        QTest::newRow("upwards across lines")
            << QPoint(1, 12) << QPoint(0, 6) << "beta gamma\nDelta epsilon";
        QTest::newRow("rule of underscores skipped")
            << QPoint(1, 0) << QPoint(3, 10) << "Delta epsilon zeta\nEta - theta";
        QTest::newRow("single dash kept") << QPoint(3, 0) << QPoint(3, 10) << "Eta - theta";
    }
    void clipboardAfterDrag()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, text);
        PdfView view;
        prepare(view, QSize(1300, 900));
        view.setDocument(doc.get());
        view.setZoom(2);
        // Neighbouring rows expect equal text, so a leftover from the previous row could hide a
        // drag that copied nothing.
        QGuiApplication::clipboard()->clear();
        QSignalSpy selected(&view, &PdfView::textSelected);

        drag(view.viewport(), charPoint(view, from.x(), from.y()), charPoint(view, to.x(), to.y()));

        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().toString(), text);
        QCOMPARE(view.selectionText().trimmed(), text);
        QCOMPARE(view.selectionPage(), 0);
        // One rectangle per selected line: a text with one newline needs two.
        QCOMPARE(int(view.selectionRects().size()), int(text.count(QLatin1Char('\n'))) + 1);
        QVERIFY(!view.regionShown());
    }

    void previewFollowsTheDragAndClickClears()
    {
        PdfView view;
        prepare(view, QSize(1300, 900));
        view.setDocument(doc.get());
        view.setZoom(2);
        QWidget *viewport = view.viewport();
        const QPoint start = charPoint(view, 0, 0);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(viewport, charPoint(view, 1, 4));
        // During the drag the highlights are live, the text is not yet taken.
        QCOMPARE(view.selectionPage(), 0);
        QCOMPARE(int(view.selectionRects().size()), 2);
        QVERIFY(view.selectionText().isEmpty());
        QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, charPoint(view, 1, 4));
        QVERIFY(!view.selectionText().isEmpty());

        // The selection's own menu copies it again.
        QGuiApplication::clipboard()->clear();
        QStringList entries;
        // Stands in for showing the menu: it records the entries and answers with the first action
        // as the chosen one, or null if the menu is empty.
        view.contextMenuRunner = [&entries](QMenu &menu, const QPoint &) {
            for (QAction *a : menu.actions())
                entries << a->text();
            return menu.actions().value(0);
        };
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, charPoint(view, 0, 3));
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, charPoint(view, 0, 3));
        QCOMPARE(entries, QStringList { QStringLiteral("Копировать") });
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha beta gamma\nDelta"));

        // A click with the select tool clears the selection.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, charPoint(view, 4, 2));
        QVERIFY(view.selectionText().isEmpty());
        QCOMPARE(view.selectionPage(), -1);
    }

    // A whole page of a TeX manual, judged against pdftotext -layout: a
    // section number and its title come as one line, and a word hyphenated
    // at a line end comes whole, with no invisible soft hyphen left in it.
    void copyingAManualPage()
    {
        const auto manual = openFixture(QStringLiteral("manual-texinfo.pdf"));
        QVERIFY(manual);
        PdfView view;
        prepare(view, QSize(900, 700));
        view.setDocument(manual.get());
        const QSizeF size = manual->pageSize(0);
        QString text;
        // Page coordinates here grow upwards, so this runs from the top-left corner to the
        // bottom-right one and takes in the whole page.
        view.collectTextSelectionHighlights(
            0, QPointF(0, size.height()), QPointF(size.width(), 0), &text);
        QVERIFY2(!text.contains(QChar(0x00AD)), qPrintable(text));
        QStringList ours = text.split(QLatin1Char('\n'));
        // Runs of blanks become one space on both sides, since -layout pads with spaces to imitate
        // columns.
        for (QString &line : ours)
            line = line.simplified();

        const auto peer = testsupport::run(
            "pdftotext", { "-layout", testsupport::fixture("manual-texinfo.pdf"), "-" });
        QCOMPARE(peer.exitCode, 0);
        QStringList theirs = QString::fromUtf8(peer.out).split(QLatin1Char('\n'));
        for (QString &line : theirs)
            line = line.simplified();
        // Needs at least one dotted part: "2.1 Title" matches, "2 Title" does not.
        const QRegularExpression heading(QStringLiteral("^\\d+(\\.\\d+)+ \\S"));
        const QRegularExpression brokenEnd(QStringLiteral("(\\w+)-$"));
        const QRegularExpression lowerStart(QStringLiteral("^([a-z]+)"));
        int headings = 0, broken = 0;
        for (int i = 0; i < theirs.size(); ++i) {
            if (heading.match(theirs[i]).hasMatch()) {
                ++headings;
                QVERIFY2(ours.contains(theirs[i]), qPrintable(theirs[i] + "\n---\n" + text));
            }
            const QRegularExpressionMatch end = brokenEnd.match(theirs[i]);
            // The last line has no successor; the default match reports no match, so it is never
            // joined.
            const QRegularExpressionMatch start = i + 1 < theirs.size()
                ? lowerStart.match(theirs[i + 1])
                : QRegularExpressionMatch();
            if (end.hasMatch() && start.hasMatch()) {
                ++broken;
                // For example, "docu-" followed by "ment is" must appear in the selection as
                // "document".
                const QString word = end.captured(1) + start.captured(1);
                QVERIFY2(text.contains(word), qPrintable(word + "\n---\n" + text));
            }
        }
        // Without these minimum counts the loop would pass even if it had found nothing to
        // compare.
        QVERIFY(headings >= 3);
        QVERIFY(broken >= 1);
    }

    void copyKeyCopiesTheSelection()
    {
        PdfView view;
        prepare(view, QSize(1300, 900));
        view.setDocument(doc.get());
        view.setZoom(2);
        drag(view.viewport(), charPoint(view, 4, 0), charPoint(view, 4, 3));
        // The drag has already filled the clipboard, so it is emptied to prove that the key does
        // the copying.
        QGuiApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        // Sent straight to the view, so the test does not depend on keyboard focus.
        QCoreApplication::sendEvent(&view, &copy);
        QVERIFY(copy.isAccepted());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Iota"));
    }
};

QTEST_MAIN(TestTextSelection)
#include "tst_textselection.moc"
