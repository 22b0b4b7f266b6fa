// A process without a GUI application (the workers) has no font database:
// the matcher answers its default result instead of aborting.

#include "text/fontmatcher.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

class TestFontMatcherNoGui : public QObject
{
    Q_OBJECT
private slots:
    void defaultWithoutFonts()
    {
        QImage img(200, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.fillRect(QRect(10, 10, 180, 20), QColor(0, 0, 120));
        p.end();
        FontMatcher::Cache cache(1 << 20);
        const FontMatcher::Result r = FontMatcher::match(img, QStringLiteral("text"), 20, &cache);
        QCOMPARE(r.family, QStringLiteral("Arial"));
        QCOMPARE(r.score, 0.0f);
        QCOMPARE(r.color, QColor(0, 0, 120));
        QCOMPARE(cache.renderCount(), 0);
        QVERIFY(FontMatcherDetail::candidateFamilies().isEmpty());
        const QImage block
            = FontMatcher::renderBlock("x", "Liberation Sans", 12, false, false, 20, 20);
        QCOMPARE(block.size(), QSize(20, 20));
    }
};

QTEST_GUILESS_MAIN(TestFontMatcherNoGui)
#include "tst_fontmatchernogui.moc"
