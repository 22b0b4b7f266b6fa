// The OCR worker switch started with hostile arguments: odd paths reach the
// files exactly as written and nothing in them is run; broken, huge or
// missing pictures, page and zoom values out of range, unknown languages and
// results that cannot be written each end with their own exit code and one
// line on standard error, and leave no result behind.

#include "tests/support/testsupport.h"

#include <QtTest>

#include <array>

namespace {

QString program()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-worker"));
}

// A PNG that is only its header: it claims `width` × `height` pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // PNG closes its chunks with a CRC-32, and the table holds the remainder of each possible byte
    // after eight shift steps. The lambda runs once, on the first call.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // PNG stores its numbers high byte first. The length 4 is given because the bytes may be zero:
    // 13 becomes 00 00 00 0D, which a zero-terminated reading would take as empty.
    const auto bigEndian = [](quint32 v) {
        const char bytes[] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
        return QByteArray(bytes, 4);
    };
    // The checksum covers the chunk's type and data but not its length, so the length stays out of
    // this array. The data are 4 + 4 + 5 = 13 bytes, the number written in front below.
    const QByteArray chunk = "IHDR" + bigEndian(width) + bigEndian(height)
        + QByteArray::fromHex("0800000000"); // 8-bit grey, no interlace
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : chunk)
        crc = table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    // Signature, length, chunk and checksum make 33 bytes, and no pixel data follow. The checksum
    // is right, so a reader cannot turn the file down for a damaged header and has to deal with
    // the size it claims.
    return QByteArray::fromHex("89504e470d0a1a0a") + bigEndian(13) + chunk
        + bigEndian(crc ^ 0xFFFFFFFFu);
}

} // namespace

// initTestCase builds the pictures once, and endsWithItsCode then starts one worker for each data
// row. Rows share the pictures but get an output folder of their own, so a stray file is blamed on
// the right row.
class TestOcrWorkerArguments : public QObject
{
    Q_OBJECT
private:
    // Holds the input pictures and the results of the rows that succeed, and is the working
    // directory during the run.
    QTemporaryDir m_dir;
    QString m_oldCwd;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The worker runs before any GUI exists and needs no display.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // A command substitution that ran anywhere would leave "x" here.
        m_oldCwd = QDir::currentPath();
        // The relative names below resolve inside the temporary folder from here on, so this comes
        // before the first save and after the old directory is noted.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // One folder name with spaces, both kinds of quote and both forms of command substitution.
        // It has no slash, so mkpath makes a single level.
        QVERIFY(QDir().mkpath(QStringLiteral("it's \"q\" $(touch x) `touch x`")));
        QImage blank(400, 120, QImage::Format_Grayscale8);
        blank.fill(255);
        QVERIFY(blank.save(QStringLiteral("blank.png")));
        QVERIFY(blank.save(QStringLiteral("it's \"q\" $(touch x) `touch x`/page one.png")));
        QImage dot(1, 1, QImage::Format_Grayscale8);
        dot.fill(0);
        QVERIFY(dot.save(QStringLiteral("dot.png")));
        QByteArray broken = testsupport::readAll(QStringLiteral("blank.png"));
        broken.truncate(broken.size() / 2);
        const QList<QPair<QString, QByteArray>> files = {
            { "broken.png", broken },
            { "garbage.png", QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'z') },
            { "empty.png", QByteArray() },
            { "text.png", "not a picture\n" },
            { "huge.png", pngHeaderOnly(100000, 100000) },
        };
        // Each file is closed at the end of its round, which flushes it before a worker reads it.
        for (const auto &[name, bytes] : files) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        QVERIFY(QDir().mkpath(QStringLiteral("a folder.png")));
        // Reading /dev/zero never reaches an end, so this row passes only if the worker gives up
        // without reading to the end.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("zero.png")));
    }
    // Leaves the folder before the destructor of m_dir removes it.
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }

    void endsWithItsCode_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("result"); // "-": none may appear
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<int>("code");
        // Must match the folder made in initTestCase; the closing slash lets a file name follow
        // directly.
        const QString odd = QStringLiteral("it's \"q\" $(touch x) `touch x`/");
        // Page, zoom and height stay text, so that malformed values such as "1.5" or "" reach the
        // worker as they are.
        const auto row = [](const char *name, const QString &image, const QString &result,
                             const char *page, const char *zoom, const char *height,
                             const char *languages, int code) {
            QTest::newRow(name) << image << result << page << zoom << height << languages << code;
        };
        // Read and written exactly where the arguments say.
        row("odd paths", odd + "page one.png", odd + "result $(touch x).json", "0", "4.1666", "842",
            "eng", 0);
        row("one-pixel picture", "dot.png", "result.json", "0", "1", "842", "eng", 0);
        // 2147483647 is the largest 32-bit int and must be accepted; "page past int" below is one
        // more and must be refused.
        row("largest page index", "blank.png", "result.json", "2147483647", "1", "842", "eng", 0);
        // Pictures.
        row("picture cut short", "broken.png", "-", "0", "1", "842", "eng", 3);
        row("garbage after the signature", "garbage.png", "-", "0", "1", "842", "eng", 3);
        row("empty picture", "empty.png", "-", "0", "1", "842", "eng", 3);
        row("text named .png", "text.png", "-", "0", "1", "842", "eng", 3);
        // The header claims 100000 × 100000 pixels, about 10 GB at one byte each, in a file of 33
        // bytes.
        row("huge picture", "huge.png", "-", "0", "1", "842", "eng", 3);
        row("folder named .png", "a folder.png", "-", "0", "1", "842", "eng", 3);
        row("link to a device", "zero.png", "-", "0", "1", "842", "eng", 3);
        row("missing picture", "missing.png", "-", "0", "1", "842", "eng", 3);
        // Numbers.
        row("negative page", "blank.png", "-", "-1", "1", "842", "eng", 2);
        row("page past int", "blank.png", "-", "2147483648", "1", "842", "eng", 2);
        row("fractional page", "blank.png", "-", "1.5", "1", "842", "eng", 2);
        row("hexadecimal page", "blank.png", "-", "0x10", "1", "842", "eng", 2);
        row("empty page", "blank.png", "-", "", "1", "842", "eng", 2);
        row("zoom not a number", "blank.png", "-", "0", "nan", "842", "eng", 2);
        row("infinite zoom", "blank.png", "-", "0", "inf", "842", "eng", 2);
        // The largest double is about 1.8e308, so this is well-formed text whose value does not
        // fit.
        row("zoom past double", "blank.png", "-", "0", "1e400", "842", "eng", 2);
        row("zero zoom", "blank.png", "-", "0", "0", "842", "eng", 2);
        row("negative zoom", "blank.png", "-", "0", "-2", "842", "eng", 2);
        row("zoom with a command", "blank.png", "-", "0", "$(touch x)", "842", "eng", 2);
        row("height not a number", "blank.png", "-", "0", "1", "NaN", "eng", 2);
        row("zero height", "blank.png", "-", "0", "1", "0", "eng", 2);
        row("negative height", "blank.png", "-", "0", "1", "-842", "eng", 2);
        // Languages and the result.
        row("languages with a command", "blank.png", "-", "0", "1", "842", "eng; touch x", 4);
        row("languages as a path", "blank.png", "-", "0", "1", "842", "../../../etc/passwd", 4);
        // This row and the next have the same arguments. endsWithItsCode tells them apart by name
        // and sets the target itself, so a renamed row must be renamed there too.
        row("result in a missing folder", "blank.png", "-", "0", "1", "842", "eng", 6);
        row("result over a folder", "blank.png", "-", "0", "1", "842", "eng", 6);
    }

    void endsWithItsCode()
    {
        QFETCH(QString, image);
        QFETCH(QString, result);
        QFETCH(QString, page);
        QFETCH(QString, zoom);
        QFETCH(QString, height);
        QFETCH(QString, languages);
        QFETCH(int, code);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QTemporaryDir out;
        // Failing rows aim into the fresh folder and successful ones into m_dir, so the fresh
        // folder must hold no files at the end in either case.
        QString target = result == QLatin1String("-") ? out.filePath(QStringLiteral("result.json"))
                                                      : m_dir.filePath(result);
        if (tag == QLatin1String("result in a missing folder"))
            target = out.filePath(QStringLiteral("missing/result.json"));
        if (tag == QLatin1String("result over a folder"))
            QVERIFY(QDir().mkpath(target));
        // Several rows write the same result.json, and a file left by an earlier one would let a
        // later one pass. On a folder the removal fails and is ignored, which "result over a
        // folder" relies on.
        QFile::remove(target);

        // The order is switch, picture, result, page, zoom, height, languages. The paths are
        // absolute, so they do not depend on the working directory.
        const testsupport::ToolResult r = testsupport::run(program(),
            { QStringLiteral("--qorl-ocr-page"), m_dir.filePath(image), target, page, zoom, height,
                languages },
            60000);
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, code);
        if (code == 0) {
            QVERIFY(QFileInfo(target).isFile());
            QVERIFY(testsupport::readAll(target).startsWith("{"));
        } else {
            QVERIFY2(!r.err.trimmed().isEmpty(), "no line on standard error");
            // In that row the target is the folder made above, which is there whatever the worker
            // does.
            if (tag != QLatin1String("result over a folder"))
                QVERIFY(!QFileInfo::exists(target));
        }
        // Nothing of the arguments ran, and the result went nowhere else.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("x"))));
        // For "odd paths" this is the oddly named folder; for the other rows it is the same place
        // as the check before.
        QVERIFY(!QFileInfo::exists(QFileInfo(m_dir.filePath(image)).absolutePath() + "/x"));
        // Only files are listed, so the folder made for "result over a folder" does not count,
        // while a half-written file beside it would.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    }
};

// The test itself runs without a GUI application, as the display variables are removed in its own
// process.
QTEST_GUILESS_MAIN(TestOcrWorkerArguments)
#include "tst_ocrworkerarguments.moc"
