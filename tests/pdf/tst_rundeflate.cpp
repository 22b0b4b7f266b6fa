// The picture packer's deflate, judged by zlib's inflater: every kind of
// input comes back byte for byte, packed whole or in bands joined into one
// stream, and flat pictures shrink to almost nothing.

#include "pdf/rundeflate.h"

#include <QRandomGenerator>
#include <QTest>
#include <zlib.h>

namespace {

// Raw deflate inflated by zlib; `ended` says whether the stream's last
// block was seen. Empty with ok false on any error.
QByteArray inflated(const QByteArray &packed, bool *ok, bool *ended)
{
    *ok = false;
    *ended = false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.constData(), chunk.size() - qsizetype(stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // all input read, the stream not ended
    }
    inflateEnd(&stream);
    *ended = status == Z_STREAM_END;
    *ok = (status == Z_STREAM_END || status == Z_BUF_ERROR) && stream.avail_in == 0;
    return out;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Rows of `rowBytes`: runs of one pixel of `pixelBytes`, of every length
// from 1 to 300, each row a copy of the one above but for a few changes.
QByteArray drawnRows(int rows, qsizetype rowBytes, int pixelBytes, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray first;
    int run = 1;
    while (first.size() < rowBytes) {
        QByteArray pixel(pixelBytes, Qt::Uninitialized);
        for (char &c : pixel)
            c = char(generator.bounded(4) * 60);
        for (int i = 0; i < run; ++i)
            first += pixel;
        run = run % 300 + 1;
    }
    first.truncate(rowBytes);
    QByteArray all;
    QByteArray row = first;
    for (int r = 0; r < rows; ++r) {
        if (r % 7 == 3)
            row[qsizetype(generator.bounded(int(rowBytes)))] = char(generator.bounded(256));
        all += row;
    }
    return all;
}

} // namespace

class TestRunDeflate : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("pixelBytes");
        QTest::addColumn<qlonglong>("rowBytes");
        QTest::addColumn<int>("bands"); // split at row boundaries
        // Each band after the first packed after the row above it, which
        // its first row may refer to (so it reads back only joined).
        QTest::addColumn<bool>("afterRowAbove");

        QTest::newRow("nothing") << QByteArray() << 3 << 3540LL << 1 << false;
        QTest::newRow("one byte") << QByteArray("x") << 1 << 1180LL << 1 << false;
        QTest::newRow("noise, only literals") << randomBytes(100000, 1) << 3 << 3000LL << 1 << false;
        QTest::newRow("one value, runs past the longest match")
            << QByteArray(1 << 20, '\xff') << 1 << 1180LL << 1 << false;
        QTest::newRow("drawn rows, colour") << drawnRows(200, 3540, 3, 2) << 3 << 3540LL << 1 << false;
        QTest::newRow("drawn rows, opacity") << drawnRows(200, 1180, 1, 3) << 1 << 1180LL << 1 << false;
        QTest::newRow("drawn rows in bands") << drawnRows(490, 3540, 3, 4) << 3 << 3540LL << 4 << false;
        QTest::newRow("noise in bands") << randomBytes(3 * 5000, 5) << 1 << 5000LL << 3 << false;
        QTest::newRow("a row wider than the window")
            << drawnRows(6, 40000, 3, 6) << 3 << 40000LL << 2 << false;
        QTest::newRow("a row as wide as the window")
            << drawnRows(6, 32768, 1, 7) << 1 << 32768LL << 1 << false;
        QTest::newRow("rows one pixel wide") << drawnRows(5000, 3, 3, 8) << 3 << 3LL << 5 << false;
        QTest::newRow("colour strips, each after the row above")
            << drawnRows(490, 3540, 3, 9) << 3 << 3540LL << 31 << true;
        QTest::newRow("opacity strips, each after the row above")
            << drawnRows(490, 1180, 1, 10) << 1 << 1180LL << 31 << true;
        QTest::newRow("noise strips, each after the row above")
            << randomBytes(3 * 5000, 11) << 1 << 5000LL << 3 << true;
        QTest::newRow("rows wider than the window, each after the row above")
            << drawnRows(6, 40000, 3, 12) << 3 << 40000LL << 3 << true;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, pixelBytes);
        QFETCH(qlonglong, rowBytes);
        QFETCH(int, bands);
        QFETCH(bool, afterRowAbove);
        const qsizetype rows = rowBytes > 0 ? (data.size() + rowBytes - 1) / rowBytes : 1;
        QByteArray joined;
        for (int k = 0; k < bands; ++k) {
            const qsizetype first = std::min<qsizetype>(data.size(), rows * k / bands * rowBytes);
            const qsizetype last = k + 1 == bands
                ? data.size()
                : std::min<qsizetype>(data.size(), rows * (k + 1) / bands * rowBytes);
            const auto *bytes = reinterpret_cast<const uchar *>(data.constData()) + first;
            const bool final = k + 1 == bands;
            if (afterRowAbove) {
                QByteArray band;
                const qsizetype history = std::min<qsizetype>(first, rowBytes);
                band.truncate(rundeflate::packAfter(
                    bytes, history, last - first, pixelBytes, rowBytes, final, &band));
                joined += band;
                continue;
            }
            const QByteArray band = rundeflate::pack(bytes, last - first, pixelBytes, rowBytes, final);
            // Each band reads back on its own too, ending the stream only
            // when it is the last.
            bool ok = false;
            bool ended = false;
            QCOMPARE(inflated(band, &ok, &ended), data.mid(first, last - first));
            QVERIFY(ok);
            QCOMPARE(ended, final);
            joined += band;
        }
        bool ok = false;
        bool ended = false;
        QCOMPARE(inflated(joined, &ok, &ended), data);
        QVERIFY(ok);
        QVERIFY(ended);

        // A buffer kept from a larger picture gives the same bytes.
        QByteArray kept(data.size() * 2 + 4096, '\x55');
        const qsizetype length = rundeflate::packInto(reinterpret_cast<const uchar *>(data.constData()),
            data.size(), pixelBytes, rowBytes, true, &kept);
        QCOMPARE(kept.left(length),
            rundeflate::pack(reinterpret_cast<const uchar *>(data.constData()), data.size(),
                pixelBytes, rowBytes, true));
    }

    // Flat fills and repeated rows are what it is for: a stamp-sized plane
    // with a frame and a few bars shrinks to well under a hundredth.
    void flatPicturesShrink()
    {
        const int width = 1180;
        const int height = 490;
        QByteArray plane(qsizetype(width) * height * 3, '\xf0');
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool frame = x < 8 || x >= width - 8 || y < 8 || y >= height - 8;
                const bool bar = y % 40 < 6 && x > 150 && x < 900;
                if (frame || bar) {
                    char *p = plane.data() + (qsizetype(y) * width + x) * 3;
                    p[0] = char(0x10);
                    p[1] = char(0x77);
                    p[2] = char(0x6f);
                }
            }
        }
        const QByteArray packed = rundeflate::pack(reinterpret_cast<const uchar *>(plane.constData()),
            plane.size(), 3, qsizetype(width) * 3, true);
        QVERIFY2(packed.size() * 100 < plane.size(), qPrintable(QString::number(packed.size())));
        bool ok = false;
        bool ended = false;
        QCOMPARE(inflated(packed, &ok, &ended), plane);
    }
};

QTEST_GUILESS_MAIN(TestRunDeflate)
#include "tst_rundeflate.moc"
