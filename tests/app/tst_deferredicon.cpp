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
    // the toolkit's own, in every mode; hidden buttons are left alone.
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
        // A file of its own: the pictures drawn ahead are kept per file.
        const QString path = QStringLiteral(":/resources/icons/compress-pdf.svg");
        const QString hiddenPath = QStringLiteral(":/resources/icons/copy.svg");
        QWidget root;
        auto *layout = new QHBoxLayout(&root);
        auto *shown = new QToolButton;
        shown->setIcon(deferredSvgIcon(path));
        shown->setIconSize(QSize(28, 28));
        auto *hidden = new QToolButton;
        hidden->setIcon(deferredSvgIcon(hiddenPath));
        hidden->setIconSize(QSize(28, 28));
        hidden->hide();
        layout->addWidget(shown);
        layout->addWidget(hidden);
        prepareDeferredSvgIcons(&root);

        const QIcon plain(path);
        QCOMPARE(shown->icon().actualSize(QSize(28, 28), m), plain.actualSize(QSize(28, 28), m));
        QCOMPARE(shown->icon().pixmap(QSize(28, 28), 1.0, m).toImage(),
            plain.pixmap(QSize(28, 28), 1.0, m).toImage());
        // Other sizes are drawn as they are asked for.
        QCOMPARE(shown->icon().pixmap(QSize(20, 20), 1.0, m).toImage(),
            plain.pixmap(QSize(20, 20), 1.0, m).toImage());
        QCOMPARE(hidden->icon().pixmap(QSize(28, 28), 1.0, m).toImage(),
            QIcon(hiddenPath).pixmap(QSize(28, 28), 1.0, m).toImage());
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
