// The rotated text editor: angles, mouse positions mapped through the
// content offset and the turn to the characters under the pointer, and the
// placeholder drawn at the content's top-left corner.

#include "view/editing/rotatedtextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTransform>
#include <QtTest>

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void prepare(RotatedTextEdit &edit)
{
    edit.setFrameShape(QFrame::NoFrame);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.document()->setDocumentMargin(0);
    edit.resize(300, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
}

// Where the painter puts a document point: the editor's own transformation.
QPointF viewportPointOf(const RotatedTextEdit &edit, const QPointF &documentPoint)
{
    const QRect c = edit.effectiveContentRect();
    const QPointF centre(c.x() + c.width() / 2.0, c.y() + c.height() / 2.0);
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(edit.currentRotationAngle());
    t.translate(-centre.x(), -centre.y());
    return t.map(documentPoint + QPointF(c.topLeft()) + edit.contentOffset);
}

} // namespace

class TestRotatedTextEdit : public QObject
{
    Q_OBJECT
private slots:
    void angles()
    {
        RotatedTextEdit edit;
        prepare(edit);
        PaintCounter counter;
        edit.viewport()->installEventFilter(&counter);
        QCoreApplication::processEvents();
        counter.paints = 0;
        edit.setRotationAngle(0.005);
        QCoreApplication::processEvents();
        QCOMPARE(edit.currentRotationAngle(), 0.0);
        QCOMPARE(counter.paints, 0);
        edit.setRotationAngle(30);
        QTRY_VERIFY(counter.paints > 0);
        edit.setRotationAngle(540);
        QCOMPARE(edit.currentRotationAngle(), 180.0);
        edit.setRotationAngle(-180);
        QCOMPARE(edit.currentRotationAngle(), 180.0);
        edit.setRotationAngle(190);
        QCOMPARE(edit.currentRotationAngle(), -170.0);
    }

    void offsetClick()
    {
        RotatedTextEdit edit;
        prepare(edit);
        edit.setPlainText(QStringLiteral("abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz"));
        edit.contentOffset = QPointF(10, 4);
        QCOMPARE(edit.mapFromRotatedViewport(QPointF(30, 20)), QPointF(20, 16));
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
        const int expected
            = edit.document()->documentLayout()->hitTest(QPointF(20, 16), Qt::FuzzyHit);
        QCOMPARE(edit.textCursor().position(), expected);
        QVERIFY(expected > 0);
    }

    // Whatever the angle, the content's centre is the document's centre of
    // that rectangle, less the offset.
    void centreReachesCentre_data()
    {
        QTest::addColumn<double>("angle");
        QTest::newRow("0") << 0.0;
        QTest::newRow("30") << 30.0;
        QTest::newRow("90") << 90.0;
        QTest::newRow("-135") << -135.0;
        QTest::newRow("180") << 180.0;
    }
    void centreReachesCentre()
    {
        QFETCH(double, angle);
        RotatedTextEdit edit;
        edit.resize(300, 200);
        edit.setRotationAngle(angle);
        edit.setPaintContentRect(QRect(40, 30, 160, 90));
        edit.contentOffset = QPointF(6, -3);
        const QPointF mapped = edit.mapFromRotatedViewport(QPointF(40 + 80, 30 + 45));
        QVERIFY(std::abs(mapped.x() - (80 - 6)) < 1e-9);
        QVERIFY(std::abs(mapped.y() - (45 + 3)) < 1e-9);
    }

    // A click where a character is painted on a turned editor puts the
    // cursor at that character.
    void rotatedClickFindsTheCharacter()
    {
        RotatedTextEdit edit;
        prepare(edit);
        edit.setPlainText(QStringLiteral("0123456789 ABCDEFGHIJ"));
        edit.setPaintContentRect(QRect(50, 40, 200, 120));
        edit.setRotationAngle(90);
        QTextCursor probe(edit.document());
        probe.setPosition(14);
        const QRectF target = edit.document()->documentLayout()->blockBoundingRect(probe.block());
        const QTextLine line = probe.block().layout()->lineForTextPosition(14);
        const QPointF inDocument((line.cursorToX(14) + line.cursorToX(15)) / 2,
            target.y() + line.y() + line.height() / 2);
        const QPoint click = viewportPointOf(edit, inDocument).toPoint();
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, click);
        QVERIFY2(edit.textCursor().position() == 14 || edit.textCursor().position() == 15,
            qPrintable(QString::number(edit.textCursor().position())));
    }

    // The document wraps at the width of the rectangle it is painted in, so
    // mapped clicks meet the lines as they are shown; without a rectangle it
    // wraps at the editor's width again.
    void wrapsAtTheContentWidth()
    {
        RotatedTextEdit edit;
        prepare(edit);
        edit.setPlainText(QStringLiteral("many words that need several lines in a narrow box"));
        edit.setPaintContentRect(QRect(40, 30, 100, 120));
        edit.setRotationAngle(30);
        QCoreApplication::processEvents();
        QVERIFY(edit.document()->size().width() <= 100);
        QVERIFY(edit.document()->documentLayout()->blockBoundingRect(edit.document()->begin())
                    .height()
            > 2 * QFontMetricsF(edit.font()).height());
        edit.setPaintContentRect(QRect());
        QCoreApplication::processEvents();
        QCOMPARE(edit.lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(edit.document()->textWidth(), qreal(edit.viewport()->width()));
    }

    // The placeholder stands at the content's top-left corner, turned with it.
    void placeholderAtContentTopLeft()
    {
        RotatedTextEdit edit;
        prepare(edit);
        QPalette palette = edit.palette();
        palette.setColor(QPalette::PlaceholderText, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        edit.setPalette(palette);
        edit.setPlaceholderText(QStringLiteral("Placeholder"));
        const QRect content(40, 30, 200, 120);
        edit.setPaintContentRect(content);
        for (double angle : { 0.0, 180.0 }) {
            edit.setRotationAngle(angle);
            const QImage image = edit.viewport()->grab().toImage();
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 100 && qAlpha(image.pixel(x, y)) > 200)
                        ink |= QRect(x, y, 1, 1);
            QVERIFY(!ink.isEmpty());
            if (angle == 0) {
                QVERIFY(std::abs(ink.left() - content.left()) <= 2);
                QVERIFY(ink.top() >= content.top() && ink.top() <= content.top() + 6);
            } else {
                // Turned half a turn: the text ends at the bottom-right corner.
                QVERIFY(std::abs(ink.right() - content.right()) <= 2);
                QVERIFY(ink.bottom() <= content.bottom() && ink.bottom() >= content.bottom() - 6);
            }
        }
    }
};

QTEST_MAIN(TestRotatedTextEdit)
#include "tst_rotatedtextedit.moc"
