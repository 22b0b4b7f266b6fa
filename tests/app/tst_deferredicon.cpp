// Interface icons that read their SVG file only when drawn must draw exactly
// what the toolkit's own SVG icon draws, at every size, state and scale the
// widgets ask for.

#include "app/deferredicon.h"

#include <QtTest>
#include <QtWidgets>

namespace {

const QString kIcon = QStringLiteral(":/resources/icons/save.svg");

} // namespace

class TestDeferredIcon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(kIcon), qPrintable(kIcon)); }

    void drawsWhatTheSvgIconDraws_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("16 normal") << 16 << int(QIcon::Normal) << 1.0;
        QTest::newRow("24 disabled") << 24 << int(QIcon::Disabled) << 1.0;
        QTest::newRow("32 active") << 32 << int(QIcon::Active) << 1.0;
        QTest::newRow("40 selected") << 40 << int(QIcon::Selected) << 1.0;
        QTest::newRow("24 at scale 2") << 24 << int(QIcon::Normal) << 2.0;
        QTest::newRow("40 disabled at scale 1.5") << 40 << int(QIcon::Disabled) << 1.5;
    }

    void drawsWhatTheSvgIconDraws()
    {
        QFETCH(int, size);
        QFETCH(int, mode);
        QFETCH(qreal, scale);
        const QIcon plain(kIcon);
        const QIcon deferred = deferredSvgIcon(kIcon);
        QVERIFY(!deferred.isNull());
        const auto m = QIcon::Mode(mode);
        const QPixmap want = plain.pixmap(QSize(size, size), scale, m);
        const QPixmap got = deferred.pixmap(QSize(size, size), scale, m);
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got.devicePixelRatio(), want.devicePixelRatio());
        QCOMPARE(got.toImage(), want.toImage());
        QCOMPARE(deferred.actualSize(QSize(size, size), m), plain.actualSize(QSize(size, size), m));

        // Painted straight into a picture, as the styles draw button icons.
        const auto paint = [&](const QIcon &icon) {
            QImage image(QSize(size + 8, size + 8) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.paint(&painter, QRect(4, 4, size, size), Qt::AlignCenter, m);
            painter.end();
            return image;
        };
        QCOMPARE(paint(deferred), paint(plain));
    }

    // Pictures drawn ahead on the pool for the buttons about to show equal
    // the toolkit's own, in every mode; hidden buttons are left alone. The
    // files are gone by the time the buttons are drawn, so what a button
    // shows can only come from the picture drawn ahead.
    void preparedPicturesDrawTheSame_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("normal") << int(QIcon::Normal);
        QTest::newRow("disabled") << int(QIcon::Disabled);
        QTest::newRow("active") << int(QIcon::Active);
    }

    void preparedPicturesDrawTheSame()
    {
        QFETCH(int, mode);
        const auto m = QIcon::Mode(mode);
        const QSize size(28, 28);
        // Files of their own: the pictures drawn ahead are kept per file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("compress-pdf.svg"));
        const QString hiddenPath = dir.filePath(QStringLiteral("copy.svg"));
        QVERIFY(QFile::copy(QStringLiteral(":/resources/icons/compress-pdf.svg"), path));
        QVERIFY(QFile::copy(QStringLiteral(":/resources/icons/copy.svg"), hiddenPath));
        QWidget root;
        auto *layout = new QHBoxLayout(&root);
        auto *shown = new QToolButton;
        shown->setIcon(deferredSvgIcon(path));
        shown->setIconSize(size);
        auto *hidden = new QToolButton;
        hidden->setIcon(deferredSvgIcon(hiddenPath));
        hidden->setIconSize(size);
        hidden->hide();
        layout->addWidget(shown);
        layout->addWidget(hidden);
        prepareDeferredSvgIcons(&root);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));

        const QIcon plain(path);
        const QSize wantSize = plain.actualSize(size, m);
        const QImage want = plain.pixmap(size, 1.0, m).toImage();
        QVERIFY(!want.isNull());
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::remove(hiddenPath));

        QCOMPARE(shown->icon().actualSize(size, m), wantSize);
        const QPixmap got = shown->icon().pixmap(size, 1.0, m);
        QCOMPARE(got.toImage(), want);
        // Made once, as the toolkit's own icon keeps what it drew.
        QCOMPARE(shown->icon().pixmap(size, 1.0, m).cacheKey(), got.cacheKey());
        QCOMPARE(plain.pixmap(size, 1.0, m).cacheKey(), plain.pixmap(size, 1.0, m).cacheKey());
        QVERIFY(hidden->icon().pixmap(size, 1.0, m).isNull());
        // Other sizes are read from the file as they are asked for.
        QVERIFY(shown->icon().pixmap(QSize(20, 20), 1.0, m).isNull());
    }

    void copiesAndButtonsKeepTheIcon()
    {
        QIcon deferred = deferredSvgIcon(kIcon);
        const QImage first = deferred.pixmap(24).toImage();
        QIcon copy = deferred;
        // A change to the copy detaches it through the engine's clone.
        copy.addPixmap(QPixmap(8, 8), QIcon::Normal, QIcon::On);
        QCOMPARE(copy.pixmap(24, QIcon::Normal, QIcon::Off).toImage(), first);
        QCOMPARE(deferred.pixmap(24).toImage(), first);

        QToolButton button;
        button.setIcon(deferred);
        button.setIconSize(QSize(24, 24));
        QVERIFY(!button.icon().isNull());
        QCOMPARE(button.icon().pixmap(24).toImage(), QIcon(kIcon).pixmap(24).toImage());
    }

    void missingFileGivesANullIcon()
    {
        QVERIFY(deferredSvgIcon(QStringLiteral(":/resources/icons/no-such-icon.svg")).isNull());
        QVERIFY(deferredSvgIcon(QString()).isNull());
    }
};

QTEST_MAIN(TestDeferredIcon)
#include "tst_deferredicon.moc"
