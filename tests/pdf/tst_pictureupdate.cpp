// A picture laid over a page as an appended update, judged by qpdf's own
// reader: the copy's picture decodes to the picture given, also when one
// picture follows another and the rows that did not change are packed once
// (a stale strip, or one whose upper neighbour changed, would show here),
// told where the picture changed or told of a picture that is not the last.

#define POINTERHOLDER_TRANSITION 4
#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"
#include "pdf/pdfpictureupdate.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

struct Planes {
    QByteArray colour;
    QByteArray opacity; // empty: no mask
    int width = 0;
    int height = 0;
};

// The picture's planes as a reader should find them: colour without its
// premultiplication, fully clear pixels white.
Planes expectedPlanes(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Planes p;
    p.width = pixels.width();
    p.height = pixels.height();
    bool clear = false;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb px = line[x];
            const int a = qAlpha(px);
            const QRgb plain = a == 255 ? px : a ? qUnpremultiply(px) : qRgb(255, 255, 255);
            p.colour += char(qRed(plain));
            p.colour += char(qGreen(plain));
            p.colour += char(qBlue(plain));
            p.opacity += char(a);
            clear |= a != 255;
        }
    }
    if (!clear)
        p.opacity.clear();
    return p;
}

// The picture the copy's last page shows, decoded by qpdf.
Planes writtenPlanes(const QString &path)
{
    Planes p;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    QPDFObjectHandle page = pdf.getAllPages().back();
    QPDFObjectHandle pictures = page.getKey("/Resources").getKey("/XObject");
    for (const std::string &key : pictures.getKeys()) {
        if (key.rfind("/QorlStamp", 0) != 0)
            continue;
        QPDFObjectHandle image = pictures.getKey(key);
        p.width = int(image.getDict().getKey("/Width").getIntValue());
        p.height = int(image.getDict().getKey("/Height").getIntValue());
        const auto data = image.getStreamData(qpdf_dl_all);
        p.colour = QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
        QPDFObjectHandle mask = image.getDict().getKey("/SMask");
        if (mask.isStream()) {
            const auto bytes = mask.getStreamData(qpdf_dl_all);
            p.opacity = QByteArray(reinterpret_cast<const char *>(bytes->getBuffer()), qsizetype(bytes->getSize()));
        }
    }
    return p;
}

// The copy's last page shows `picture`, sample for sample.
void verifyWrittenPicture(const QString &path, const QImage &picture, const char *what = "")
{
    const Planes expected = expectedPlanes(picture);
    const Planes written = writtenPlanes(path);
    QCOMPARE(written.width, expected.width);
    QCOMPARE(written.height, expected.height);
    QVERIFY2(written.colour == expected.colour, what);
    QVERIFY2(written.opacity == expected.opacity, what);
}

// A stamp-like picture: a frame, a clear corner, half-clear dots and bars
// of "text" whose rows the cases change.
QImage basePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(240, 244, 250, 255));
    QPainter p(&image);
    p.setPen(QPen(QColor(20, 60, 140), 6));
    p.drawRect(3, 3, width - 7, height - 7);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, 20, 20, Qt::transparent);
    p.fillRect(30, 30, 5, 5, QColor(200, 0, 0, 128));
    p.end();
    return image;
}

void drawLine(QImage &image, int row, int height, int seed)
{
    QPainter p(&image);
    for (int x = 40; x < image.width() - 40; x += 7)
        p.fillRect(x, row, 4, height, QColor((seed * 37 + x) % 256, seed % 200, 90));
}

// A one-page file by hand whose page shows `text` in a standard font held
// in its resources (object 4, by reference, unless `resources` says
// otherwise); `extra` objects follow from number 7.
QByteArray textPdf(const QByteArray &text, const QByteArray &resourcesObject = {},
    const QByteArray &contentsObject = {}, const QList<QByteArray> &extra = {})
{
    const QByteArray content = "BT /F1 18 Tf 40 700 Td (" + text + ") Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 4 0 R /Contents 5 0 R >>",
        resourcesObject.isEmpty() ? QByteArray("<< /Font << /F1 6 0 R >> >>") : resourcesObject,
        contentsObject.isEmpty()
            ? "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                + "\nendstream"
            : contentsObject,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    objects += extra;
    return testsupport::handWrittenPdf(objects, "/Root 1 0 R");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Descriptors of this process open on `path` that a started program would
// inherit.
QStringList inheritedDescriptors(const QString &path)
{
    QStringList found;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() != target)
            continue;
        const int flags = ::fcntl(name.toInt(), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            found += name;
    }
    return found;
}

} // namespace

class TestPictureUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_source = m_dir.filePath(QStringLiteral("source.pdf"));
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.insertBlankPage(0, QSizeF(595.28, 841.89)));
        QVERIFY(doc.insertBlankPage(1, QSizeF(595.28, 841.89)));
        QVERIFY(doc.saveAs(m_source));
    }

    // Sources of every kind the update meets, each stamped on its last page
    // and the copy judged by qpdf and pdftotext, or refused: never a copy
    // that lost what the page showed reported as written.
    void sources_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("qpdfArguments"); // not empty: the bytes rewritten by qpdf
        QTest::addColumn<QString>("text"); // what the copy's page shows
        QTest::addColumn<bool>("opens"); // false: open() and ready() refuse
        QTest::addColumn<bool>("writes");

        const QByteArray small = textPdf("Small table source");
        QTest::newRow("small, cross-reference table")
            << small << QStringList() << QStringLiteral("Small table source") << true << true;
        // Larger files are parsed from the file rather than from memory.
        const QByteArray padding(1536 * 1024, 'p');
        QTest::newRow("over 1 MiB")
            << textPdf("Large source", {}, {},
                   {"<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding
                       + "\nendstream"})
            << QStringList() << QStringLiteral("Large source") << true << true;
        QTest::newRow("cross-reference stream, object streams")
            << textPdf("Stream source")
            << QStringList { QStringLiteral("--object-streams=generate") }
            << QStringLiteral("Stream source") << true << true;
        QTest::newRow("no pages")
            << testsupport::handWrittenPdf({ "<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [] /Count 0 >>" },
                   "/Root 1 0 R")
            << QStringList() << QString() << false << false;
        // qpdf reads an object it cannot parse as null (with a warning):
        // the page's resources or content would be gone from the copy.
        QTest::newRow("unreadable resources")
            << textPdf("Broken resources", "<< /Font << /F1 6 0 R >>")
            << QStringList() << QString() << true << false;
        QTest::newRow("unreadable contents")
            << textPdf("Broken contents", {}, "<< /Length 12 >>\nstream\n(unterminated")
            << QStringList() << QString() << true << false;
        QTest::newRow("resources no dictionary")
            << textPdf("Odd resources", "/Fonts") << QStringList() << QString() << true << false;
    }
    void sources()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, qpdfArguments);
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QFETCH(bool, writes);
        static int round = 0;
        ++round;
        QString source = m_dir.filePath(QStringLiteral("source-%1.pdf").arg(round));
        QVERIFY(writeFile(source, bytes));
        if (!qpdfArguments.isEmpty()) {
            const QString plain = source;
            source = m_dir.filePath(QStringLiteral("source-%1-qpdf.pdf").arg(round));
            const testsupport::ToolResult made = testsupport::run(QStringLiteral("qpdf"),
                qpdfArguments + QStringList { plain, source });
            QVERIFY2(made.exitCode == 0, made.err.constData());
        }
        const QString out = m_dir.filePath(QStringLiteral("stamped-%1.pdf").arg(round));
        const QImage picture = basePicture(400, 160);
        const QRectF box(300, 30, 230, 92);
        QString why;

        PdfPictureUpdate opened;
        QCOMPARE(opened.open(source, &why), opens);
        PdfPictureUpdate update;
        QVERIFY2(update.openAndCopy(source, out, &why), qPrintable(why));
        const bool ready = update.ready(&why);
        QVERIFY2(ready == opens, qPrintable(why));
        if (!opens) {
            QVERIFY(!why.isEmpty());
            QVERIFY(!QFile::exists(out));
            return;
        }
        // qpdf may keep the source open while the object lives: not for
        // programs started meanwhile.
        QCOMPARE(inheritedDescriptors(source), QStringList());

        const bool written = update.write(out, update.pageCount() - 1, box, picture, &why);
        if (!writes) {
            QVERIFY2(!written, "a copy without the page's resources or content");
            QVERIFY(!why.isEmpty());
            QVERIFY(!QFile::exists(out));
            return;
        }
        QVERIFY2(written, qPrintable(why));
        const testsupport::ToolResult check
            = testsupport::run(QStringLiteral("qpdf"), { QStringLiteral("--check"), out });
        QVERIFY2(check.exitCode == 0, check.out.constData());
        QVERIFY2(testsupport::pdftotext(out).contains(text), qPrintable(testsupport::pdftotext(out)));
        verifyWrittenPicture(out, picture);
        if (QTest::currentTestFailed())
            return;
        // The source's bytes lead the copy untouched.
        QVERIFY(testsupport::readAll(out).startsWith(testsupport::readAll(source)));
    }

    // One picture after another in this process, each copy checked.
    void picturesInARow()
    {
        const QImage a = basePicture(1180, 490);
        QImage b = a;
        drawLine(b, 200, 17, 1); // a line of text inside one strip and the next
        QImage c = b;
        drawLine(c, 15, 1, 2); // only the last row of the first strip
        QImage d = c;
        drawLine(d, 16, 1, 3); // only the first row of the second strip
        QImage opaque = a.copy();
        {
            QPainter p(&opaque);
            p.fillRect(opaque.rect(), QColor(250, 250, 250));
        }
        struct Step {
            const char *what;
            QImage picture;
            qint64 previous; // told: the same as this picture outside `changed`
            QList<QRect> changed;
        };
        const QList<Step> steps = {
            {"first", a, 0, {}},
            {"a line changed, told where", b, a.cacheKey(), {QRect(0, 190, 1180, 40)}},
            {"the same again", b, 0, {}},
            {"the last row of a strip, told of another picture", c, a.cacheKey(),
                {QRect(0, 400, 10, 10)}},
            {"the row below it, told where", d, c.cacheKey(), {QRect(40, 16, 1100, 1)}},
            {"back to the first", a, 0, {}},
            {"another size", basePicture(600, 250), 0, {}},
            {"fully opaque", opaque, 0, {}},
            {"a height that ends in a short strip", basePicture(300, 37), 0, {}},
        };
        int round = 0;
        for (const Step &step : steps) {
            const char *what = step.what;
            const QImage &picture = step.picture;
            const QString out = m_dir.filePath(QStringLiteral("out-%1.pdf").arg(++round));
            PdfPictureUpdate update;
            QString why;
            QVERIFY2(update.open(m_source, &why), qPrintable(why));
            QVERIFY(update.preparePicture(picture, step.previous, step.changed));
            QVERIFY2(update.write(out, 1, QRectF(300, 30, 230, 96), picture, &why),
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), why)));
            verifyWrittenPicture(out, picture, what);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The background opening and a picture packed before the structure is
    // read give the same copy; a source that is no PDF is refused at once.
    void openedInTheBackground()
    {
        QImage picture = basePicture(1180, 490);
        drawLine(picture, 300, 12, 9);
        const QString out = m_dir.filePath(QStringLiteral("background.pdf"));
        PdfPictureUpdate update;
        QString why;
        QVERIFY2(update.openAndCopy(m_source, out, &why), qPrintable(why));
        QVERIFY(update.preparePicture(picture));
        QVERIFY2(update.ready(&why), qPrintable(why));
        QCOMPARE(update.pageCount(), 2);
        QVERIFY2(update.write(out, 1, QRectF(300, 30, 230, 96), picture, &why), qPrintable(why));
        const Planes written = writtenPlanes(out);
        QVERIFY(written.colour == expectedPlanes(picture).colour);

        const QString text = m_dir.filePath(QStringLiteral("text.pdf"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200, 'x'));
        file.close();
        PdfPictureUpdate refused;
        QVERIFY(!refused.openAndCopy(text, m_dir.filePath(QStringLiteral("never.pdf")), &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("never.pdf"))));

        // Started and dropped without a write: nothing is left.
        const QString dropped = m_dir.filePath(QStringLiteral("dropped.pdf"));
        {
            PdfPictureUpdate unfinished;
            QVERIFY(unfinished.openAndCopy(m_source, dropped, &why));
        }
        QVERIFY(!QFile::exists(dropped));
    }

    // startCopy() called while the background opening may still run waits
    // for it: it finds the copy that opening started, not a file not yet
    // open (nor half-assigned state).
    void startCopyWaitsForTheBackgroundOpening()
    {
        const QString out = m_dir.filePath(QStringLiteral("started-twice.pdf"));
        PdfPictureUpdate update;
        QString why;
        QVERIFY2(update.openAndCopy(m_source, out, &why), qPrintable(why));
        QVERIFY(!update.startCopy(out, &why));
        QCOMPARE(why, QStringLiteral("the copy is started already"));
        QVERIFY2(update.ready(&why), qPrintable(why));
        QVERIFY2(update.write(out, 1, QRectF(300, 30, 230, 96), basePicture(300, 120), &why),
            qPrintable(why));
    }

    // write() takes what preparePicture() packed only for that very
    // picture: handed another one (another size, or the same size with
    // other pixels), it writes the one it was handed.
    void anotherPictureThanThePreparedOne_data()
    {
        QTest::addColumn<QSize>("writtenSize");
        QTest::addColumn<int>("seed");
        QTest::newRow("same size, other pixels") << QSize(1180, 490) << 4;
        QTest::newRow("another size") << QSize(600, 250) << 5;
    }
    void anotherPictureThanThePreparedOne()
    {
        QFETCH(QSize, writtenSize);
        QFETCH(int, seed);
        const QImage prepared = basePicture(1180, 490);
        QImage written = basePicture(writtenSize.width(), writtenSize.height());
        drawLine(written, 100, 9, seed);
        const QString out = m_dir.filePath(QStringLiteral("other-%1.pdf").arg(seed));
        PdfPictureUpdate update;
        QString why;
        QVERIFY2(update.open(m_source, &why), qPrintable(why));
        QVERIFY(update.preparePicture(prepared));
        QVERIFY2(update.write(out, 1, QRectF(300, 30, 230, 96), written, &why), qPrintable(why));
        verifyWrittenPicture(out, written);
    }

    // A source changed between opening and writing fails the copy: also one
    // replaced by another file under its name, its open descriptor still
    // showing the old file's size and date.
    void changedSourceFailsTheCopy_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("rewritten in place") << false;
        QTest::newRow("replaced by rename") << true;
    }
    void changedSourceFailsTheCopy()
    {
        QFETCH(bool, replaced);
        const QByteArray original = textPdf("Before the change");
        QByteArray other = original;
        other.replace("Before the change", "After  the change");
        QCOMPARE(other.size(), original.size());
        const QString source = m_dir.filePath(QStringLiteral("changing-%1.pdf").arg(replaced));
        const QString out = m_dir.filePath(QStringLiteral("changing-out-%1.pdf").arg(replaced));
        QVERIFY(writeFile(source, original));
        PdfPictureUpdate update;
        QString why;
        QVERIFY2(update.openAndCopy(source, out, &why), qPrintable(why));
        QVERIFY2(update.ready(&why), qPrintable(why));
        if (replaced) {
            const QString next = source + QStringLiteral(".next");
            QVERIFY(writeFile(next, other));
            QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(source).constData()) == 0);
        } else {
            QVERIFY(writeFile(source, other + "\n"));
        }
        QVERIFY(!update.write(out, 0, QRectF(300, 30, 230, 96), basePicture(300, 120), &why));
        QVERIFY(why.contains(QLatin1String("changed")));
        QVERIFY(!QFile::exists(out));
    }

    // A copy whose bytes do not reach the disk is a failed copy, and no
    // file is left under its name.
    void failedSyncFailsTheCopy()
    {
        AtomicFile::TestHooks hooks;
        hooks.sync = [](int) {
            errno = EIO;
            return -1;
        };
        AtomicFile::setTestHooks(hooks);
        const QString out = m_dir.filePath(QStringLiteral("unsynced.pdf"));
        PdfPictureUpdate update;
        QString why;
        QVERIFY2(update.open(m_source, &why), qPrintable(why));
        const bool written = update.write(out, 1, QRectF(300, 30, 230, 96), basePicture(300, 120), &why);
        AtomicFile::setTestHooks({});
        QVERIFY(!written);
        QCOMPARE(why, AtomicFile::systemError(EIO));
        QVERIFY(!QFile::exists(out));
    }

private:
    QTemporaryDir m_dir;
    QString m_source;
};

QTEST_MAIN(TestPictureUpdate)
#include "tst_pictureupdate.moc"
