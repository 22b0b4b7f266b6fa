// Stamp designs and their rendering: the built-in themes' fixed facts, the
// placeholder filling, font scaling with the picture's height, the smallest
// sizes, auto-fit and the preview's outlines, measured on the drawn pixels;
// a stamp drawn again from the last one equals a whole drawing to the pixel.

#include "stamps/stamprendering.h"
#include "stamps/stamptemplates.h"

#include <QtTest>

using namespace SignatureStamps;

namespace {

// The box of the pixels that differ from the picture's first pixel.
QRect inkBox(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = img.pixel(0, 0);
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A white base picture with one variable on it.
SignatureStampTemplate oneVariable(const QString &text, const QRectF &rect, double px,
    bool autoFit = false, int alignment = 129, QSize base = QSize(1180, 490))
{
    SignatureStampTemplate t;
    t.image = QImage(base, QImage::Format_ARGB32_Premultiplied);
    t.image.fill(Qt::white);
    SignatureStampVariable v = makeStampVariable(
        text, rect, px, QStringLiteral("Times New Roman"), false, false, Qt::black, alignment);
    v.autoFit = autoFit;
    t.variables.append(v);
    return t;
}

bool hasColour(const QImage &image, QRgb wanted)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (wanted & 0xFFFFFF) && qAlpha(line[x]) == 255)
                return true;
        }
    }
    return false;
}

}  // namespace

class TestStampRendering : public QObject
{
    Q_OBJECT
private slots:
    void builtInIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("default") << "default" << true;
        QTest::newRow("technical") << "builtin-technical" << true;
        QTest::newRow("capital D") << "Default" << false;
        QTest::newRow("capital M") << "builtin-Mono" << false;
        QTest::newRow("blank around") << " default" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unknown theme") << "builtin-other" << false;
    }
    void builtInIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, builtIn);
        QCOMPARE(isBuiltInSignatureStampId(id), builtIn);
    }

    void defaultBaseSize_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("made");
        QTest::newRow("reference") << QSize(1180, 490) << QSize(1180, 490);
        QTest::newRow("too small") << QSize(100, 100) << QSize(480, 220);
        QTest::newRow("wide and low") << QSize(2000, 100) << QSize(2000, 220);
        QTest::newRow("empty") << QSize() << QSize(480, 220);
    }
    void defaultBaseSize()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, made);
        const QImage image = defaultSignatureStampBase(asked);
        QCOMPARE(image.size(), made);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Transparent outside the frame, the frame's teal on it.
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
        QCOMPARE(image.pixelColor(8, made.height() / 2).rgb() & 0xFFFFFF, 0x10776Fu);
    }

    void builtInList()
    {
        const QList<SignatureStampTemplate> list = builtInSignatureStampTemplates();
        QStringList ids;
        QList<int> counts;
        for (const SignatureStampTemplate &t : list) {
            ids << t.id;
            counts << int(t.variables.size());
            QVERIFY(t.builtIn);
            QCOMPARE(t.image.size(), QSize(1180, 490));
            QVERIFY(isBuiltInSignatureStampId(t.id));
            // One built-in made alone is the same design.
            const SignatureStampTemplate alone = builtInSignatureStampTemplate(t.id);
            QCOMPARE(alone.name, t.name);
            QCOMPARE(alone.image, t.image);
            QCOMPARE(alone.variables.size(), t.variables.size());
        }
        QCOMPARE(ids, (QStringList{"default", "builtin-classic", "builtin-mono", "builtin-modern",
                          "builtin-certificate", "builtin-technical"}));
        QCOMPARE(counts, (QList<int>{5, 7, 7, 7, 7, 9}));

        const SignatureStampTemplate def = defaultSignatureStampTemplate();
        QCOMPARE(list.first().name, def.name);
        QCOMPARE(list.first().image, def.image);
        QCOMPARE(list.first().variables.size(), def.variables.size());
        for (int i = 0; i < def.variables.size(); ++i) {
            QCOMPARE(list.first().variables[i].text, def.variables[i].text);
            QCOMPARE(list.first().variables[i].rect, def.variables[i].rect);
            QVERIFY(!def.variables[i].autoFit);
        }
        // Every theme's last text is the hash in the monospaced family; the
        // technical badge keeps its sans family in a monospaced theme.
        for (const SignatureStampTemplate &t : list.mid(1)) {
            QCOMPARE(t.variables.last().font, QStringLiteral("Consolas"));
            for (const SignatureStampVariable &v : t.variables)
                QVERIFY(v.autoFit);
        }
        QCOMPARE(list.last().variables.first().font, QStringLiteral("Segoe UI"));
        QCOMPARE(list.last().variables.first().alignment, 132);
        QCOMPARE(list.last().variables.at(2).rect.x(), 0.19);
        // The certificate theme's white title stands on its dark band.
        QCOMPARE(list.at(4).variables.first().color, QColor(Qt::white));
        QCOMPARE(list.at(4).image.pixelColor(600, 40).rgb() & 0xFFFFFF, 0x183047u);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("value") << "Подписант: {{SIGNER}}" << "Подписант: Иванов";
        QTest::newRow("no value") << "Дата: {{DATE}}" << "Дата: ";
        QTest::newRow("lower case stays") << "{{signer}}" << "{{signer}}";
        QTest::newRow("blank inside stays") << "{{ SIGNER }}" << "{{ SIGNER }}";
        QTest::newRow("twice") << "{{SIGNER}}/{{SIGNER}}" << "Иванов/Иванов";
        // A value holding a later name is filled too, one holding an earlier
        // name stays as it came.
        QTest::newRow("value names a later one") << "{{LOOP}} {{SIGNER}}" << "Иванов Иванов";
        QTest::newRow("value names an earlier one") << "{{SIGNER}} {{BACK}}"
                                                    << "Иванов {{SIGNER}}";
        QTest::newRow("line feed") << "A\nB" << QString("A") + QChar(0x2028) + "B";
    }
    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        const QHash<QString, QString> values{{"SIGNER", "Иванов"}, {"LOOP", "{{SIGNER}}"},
            {"BACK", "{{SIGNER}}"}};
        QCOMPARE(fillStampPlaceholders(text, values), filled);
    }

    // Fonts follow the picture's height only: half size halves the letters,
    // a sideways stretch keeps them.
    void fontScale_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("heightRatio");
        QTest::newRow("own size") << QSize(1180, 490) << 1.0;
        QTest::newRow("half") << QSize(590, 245) << 0.5;
        QTest::newRow("twice as wide") << QSize(2360, 490) << 1.0;
        QTest::newRow("twice as high") << QSize(1180, 980) << 2.0;
    }
    void fontScale()
    {
        QFETCH(QSize, size);
        QFETCH(double, heightRatio);
        const SignatureStampTemplate t
            = oneVariable(QStringLiteral("Hxg {{SIGNER}}"), QRectF(0.05, 0.1, 0.9, 0.8), 60);
        const QHash<QString, QString> values{{"SIGNER", "Hgx"}};
        const QRect base = inkBox(renderSignatureStampTemplate(t, values, QSize(1180, 490)));
        const QImage scaled = renderSignatureStampTemplate(t, values, size);
        QCOMPARE(scaled.size(), size);
        const QRect box = inkBox(scaled);
        QVERIFY(!base.isEmpty());
        QVERIFY2(qAbs(box.height() - base.height() * heightRatio) <= 2,
            qPrintable(QStringLiteral("%1 vs %2").arg(box.height()).arg(base.height())));
    }

    void sizeBelowOneKeepsPicture()
    {
        const SignatureStampTemplate t = oneVariable("X", QRectF(0, 0, 1, 1), 30, false, 129,
            QSize(600, 300));
        QCOMPARE(renderSignatureStampTemplate(t, {}, QSize(0, 100)).size(), QSize(600, 300));
        SignatureStampTemplate none;
        QCOMPARE(renderSignatureStampTemplate(none, {}, QSize()).size(), QSize(1180, 490));
    }

    // Below 8 pixels the stored size is raised to 8; auto-fit may still go
    // down to 4 for a text that does not fit otherwise.
    void smallestSizes()
    {
        const QRectF wide(0.02, 0.1, 0.96, 0.8);
        const QImage five = renderSignatureStampTemplate(oneVariable("Hxg", wide, 5), {}, {});
        const QImage eight = renderSignatureStampTemplate(oneVariable("Hxg", wide, 8), {}, {});
        QCOMPARE(five, eight);

        // A word too tall for its rectangle shrinks until a line fits, where
        // the plain drawing is cut at the rectangle.
        const QRectF low(0.1, 0.1, 0.3, 0.05);  // 354 x 24.5 pixels at (118, 49)
        const QRect clip(QPoint(118, 49), QPoint(472, 74));
        const QRect plain
            = inkBox(renderSignatureStampTemplate(oneVariable("HHHH", low, 100, false, 129), {}, {}));
        const QRect fitted
            = inkBox(renderSignatureStampTemplate(oneVariable("HHHH", low, 100, true, 129), {}, {}));
        QVERIFY(clip.contains(plain));
        QVERIFY(clip.contains(fitted));
        QVERIFY2(plain.height() >= 23, qPrintable(QString::number(plain.height())));
        QVERIFY2(fitted.height() < 20 && fitted.height() > 5,
            qPrintable(QString::number(fitted.height())));
        // Even 4 pixels are too large for this much text: it stays cut.
        const QString longText = QString("Hxg ").repeated(300);
        const QRect floor = inkBox(
            renderSignatureStampTemplate(oneVariable(longText, low, 40, true, 33), {}, {}));
        QVERIFY(!floor.isEmpty());
        QVERIFY(clip.contains(floor));
    }

    // A line feed starts a new line in both modes; with auto-fit the second
    // line counts in the fitted height.
    void lineBreak_data()
    {
        QTest::addColumn<bool>("autoFit");
        QTest::newRow("drawn") << false;
        QTest::newRow("fitted") << true;
    }
    void lineBreak()
    {
        QFETCH(bool, autoFit);
        const QRectF rect(0.05, 0.05, 0.9, 0.9);
        const QRect one = inkBox(renderSignatureStampTemplate(
            oneVariable("HH HH", rect, 40, autoFit, 33), {}, {}));
        const QRect two = inkBox(renderSignatureStampTemplate(
            oneVariable("HH\nHH", rect, 40, autoFit, 33), {}, {}));
        QVERIFY(two.height() > one.height() * 1.8);
        QVERIFY(two.width() < one.width());
    }

    // A rectangle partly outside the picture is cut at the picture's edge;
    // an empty one draws nothing.
    void rectangles()
    {
        const SignatureStampTemplate out
            = oneVariable(QString("W").repeated(40), QRectF(0.8, 0.4, 0.5, 0.3), 60, false, 33);
        const QRect box = inkBox(renderSignatureStampTemplate(out, {}, {}));
        QVERIFY(!box.isEmpty());
        QVERIFY(box.left() >= 944);
        const SignatureStampTemplate empty = oneVariable("W", QRectF(0.1, 0.1, 0, 0.3), 60);
        QVERIFY(inkBox(renderSignatureStampTemplate(empty, {}, {})).isEmpty());
    }

    void previewOutlines_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("solid");
        QTest::addColumn<bool>("dashed");
        QTest::newRow("none") << -1 << false << false;
        QTest::newRow("first") << 0 << true << true;
        QTest::newRow("past the end") << 2 << false << true;
    }
    void previewOutlines()
    {
        QFETCH(int, index);
        QFETCH(bool, solid);
        QFETCH(bool, dashed);
        SignatureStampTemplate t = oneVariable("{{SIGNER}}", QRectF(0.1, 0.1, 0.4, 0.3), 30);
        t.variables.append(t.variables.first());
        t.variables.last().rect = QRectF(0.5, 0.5, 0.4, 0.3);
        const QImage preview = stampTemplatePreviewImage(t, index);
        QCOMPARE(preview.size(), t.image.size());
        QCOMPARE(hasColour(preview, qRgb(0x25, 0x63, 0xEB)), solid);
        QCOMPARE(hasColour(preview, qRgb(0x14, 0xB8, 0xA6)), dashed);
        if (index < 0)
            QCOMPARE(preview, renderSignatureStampTemplate(t, sampleStampValues(), t.image.size()));
        const QPixmap fitted = stampTemplatePreviewPixmap(t, QSize(300, 300), index);
        QCOMPARE(fitted.width(), 300);
        QVERIFY(qAbs(fitted.height() - 125) <= 1);
    }

    // Stamps drawn one after another with values changing as in a batch
    // (the hash, the time), and less usual turns: a value emptied, a long
    // one that wraps or shrinks, overlapping variables, another design or
    // size between. Each redrawing equals a whole drawing, whether or not
    // the caller still holds the pictures it was given.
    void redrawingEqualsDrawing_data()
    {
        // Which pictures handed out stay held: the last one only (as the
        // picture compared with), all of them, or every other one with the
        // last let go, which has the next drawing made on the last picture.
        QTest::addColumn<int>("holdEvery");
        QTest::newRow("pictures let go") << 0;
        QTest::newRow("pictures held") << 1;
        QTest::newRow("every other picture held") << 2;
    }
    void redrawingEqualsDrawing()
    {
        QFETCH(int, holdEvery);
        QList<SignatureStampTemplate> designs = builtInSignatureStampTemplates();
        // Two variables over each other, one auto-fitted, on a base with a
        // see-through corner.
        SignatureStampTemplate overlapping = oneVariable(
            QStringLiteral("{{SIGNER}} {{TIME}}"), QRectF(0.05, 0.1, 0.6, 0.3), 40, true);
        overlapping.id = QStringLiteral("overlapping");
        overlapping.variables.append(overlapping.variables.first());
        overlapping.variables.last().text = QStringLiteral("{{SHA256}}");
        overlapping.variables.last().rect = QRectF(0.3333, 0.2777, 0.6, 0.5);
        overlapping.variables.last().autoFit = false;
        overlapping.variables.last().alignment = Qt::AlignLeft | Qt::AlignTop;
        {
            QPainter p(&overlapping.image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(0, 0, 200, 150, Qt::transparent);
        }
        designs.append(overlapping);

        QList<QHash<QString, QString>> steps;
        QHash<QString, QString> values = sampleStampValues();
        steps.append(values);
        values[QStringLiteral("SHA256")] = QStringLiteral("F1E2D3C4B5A69788 A1B2C3D4E5F60718");
        values[QStringLiteral("TIME")] = QStringLiteral("12:00:01");
        steps.append(values);
        values[QStringLiteral("SHA256_SHORT")] = QStringLiteral("99AABBCCDDEEFF00");
        steps.append(values);
        steps.append(values);  // nothing changed
        values[QStringLiteral("SIGNER")] = QString();
        steps.append(values);
        values[QStringLiteral("SIGNER")] = QStringLiteral("Очень длинное имя подписанта ").repeated(6);
        values[QStringLiteral("DATE")] = QStringLiteral("01.01.2031");
        steps.append(values);

        QList<QImage> held;
        QImage before;
        qint64 beforeKey = 0;
        int drawn = 0;
        for (const SignatureStampTemplate &design : std::as_const(designs)) {
            for (const QSize size : {referenceSize(), QSize(590, 245)}) {
                for (qsizetype i = 0; i < steps.size(); ++i) {
                    StampRedrawChange change;
                    const QImage again
                        = redrawSignatureStampTemplate(design, steps.at(i), size, &change);
                    const QImage whole = renderSignatureStampTemplate(design, steps.at(i), size);
                    // Told to differ from the picture before only in the
                    // rectangles it names: every other pixel is that one's.
                    QCOMPARE(change.previousKey != 0, i > 0);
                    if (i > 0) {
                        QCOMPARE(change.previousKey, beforeKey);
                        QImage outside = again.copy();
                        QImage outsideBefore = before.copy();
                        QPainter p(&outside);
                        QPainter q(&outsideBefore);
                        for (const QRect &r : std::as_const(change.changed)) {
                            p.fillRect(r, Qt::magenta);
                            q.fillRect(r, Qt::magenta);
                        }
                        p.end();
                        q.end();
                        QVERIFY(outside == outsideBefore);
                    }
                    before = holdEvery == 2 ? again.copy() : again;
                    beforeKey = again.cacheKey();
                    QVERIFY2(again == whole,
                        qPrintable(QStringLiteral("%1 at %2 x %3, step %4")
                                       .arg(design.id)
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(i)));
                    if (holdEvery > 0 && drawn++ % holdEvery == 0)
                        held.append(again);
                }
            }
        }
        // A picture handed out earlier never changes with the next drawing.
        if (holdEvery > 0) {
            const QImage first = held.first();
            const QImage firstAgain = renderSignatureStampTemplate(designs.first(), steps.first(),
                referenceSize());
            QCOMPARE(first, firstAgain);
        }
    }
};

QTEST_MAIN(TestStampRendering)
#include "tst_stamprendering.moc"
