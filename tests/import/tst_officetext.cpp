// Text, HTML and Markdown become one self-contained HTML file: strict
// decoding, and only pictures inside the document's folder, embedded.

#include "import/officetext.h"

#include <QImage>
#include <QStringEncoder>
#include <QtTest>

using namespace PageImport;

namespace {

// pictures() appends the refused name to this text and compares the whole, so the trailing space
// belongs to the message. The name follows exactly as the document wrote it, not as a resolved
// path.
const QString kOutside = QStringLiteral(
    "Изображение HTML/Markdown должно быть локальным и находиться рядом с документом (не более 32 МБ): ");
const QString kBadEncoding = QStringLiteral("Сохраните текст в UTF-8 или UTF-16 и повторите импорт.");

// Makes the parent folders and replaces an earlier file of the same name. The QFile closes when
// the helper returns, so the bytes are on disk before prepareText() opens them. A failed QVERIFY
// leaves this helper but not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The encoder puts the byte order mark first, so UTF-16LE text begins with FF FE. Input without a
// mark has to come from toUtf8() instead.
QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return QByteArray(encoder.encode(text));
}

// A file that cannot be opened reads as empty, so a later check for expected text fails instead of
// the helper.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class OfficeTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encodings_data();
    void encodings();
    void sizeLimit();
    void pictures_data();
    void pictures();
    void oversizedPicture();

private:
    QTemporaryDir m_dir;
    QString m_doc; // the documents' folder, with pictures inside and one outside
};

// Lays out one picture in doc/img, the same picture one level above doc, and a link inside doc
// that points to the upper one. The rows of pictures_data() name these files by relative path, so
// both the names and the depth matter.
void OfficeTextTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_doc = m_dir.filePath(QStringLiteral("doc"));
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QDir().mkpath(m_doc + "/img");
    QVERIFY(picture.save(m_doc + "/img/a.png"));
    QVERIFY(picture.save(m_dir.filePath("a.png")));
    // The first argument is the existing file and the second the link to create. By its path
    // link.png lies inside the folder, while its target lies outside.
    QVERIFY(QFile::link(m_dir.filePath("a.png"), m_doc + "/link.png"));
}

// An empty error means that the row must be accepted. The name's suffix chooses between the text
// and Markdown readings, and the bytes carry the encoding under test.
void OfficeTextTest::encodings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString words = QStringLiteral("Съешь же ещё этих мягких булок");
    QTest::newRow("UTF-8 without mark") << "a.txt" << words.toUtf8() << "";
    QTest::newRow("UTF-16LE with mark") << "b.txt" << encoded(words, QStringConverter::Utf16LE) << "";
    QTest::newRow("UTF-16BE with mark") << "c.txt" << encoded(words, QStringConverter::Utf16BE) << "";
    QTest::newRow("UTF-32LE with mark") << "d.txt" << encoded(words, QStringConverter::Utf32LE) << "";
    QTest::newRow("UTF-8 with mark, markdown") << "e.md" << encoded(words, QStringConverter::Utf8) << "";
    // The first two letters become D1 FA. In UTF-8, D1 must be followed by a byte from 80 to BF,
    // so strict decoding fails at once instead of yielding wrong letters.
    QTest::newRow("windows-1251") << "f.txt" << QByteArray(QStringEncoder("windows-1251").encode(words)) << kBadEncoding;
    // After the mark FF FE, the bytes 00 D8 are U+D800, the first half of a surrogate pair with no
    // second half. The explicit length 4 is needed because a plain C string would end at the zero
    // byte.
    QTest::newRow("UTF-16 cut in a pair") << "g.txt" << QByteArray("\xFF\xFE\x00\xD8", 4) << kBadEncoding;
    // D0 opens a two-byte letter and the file ends there. The decoder must report this unfinished
    // tail and not drop it, or the text would pass as "ab".
    QTest::newRow("UTF-8 cut in a letter") << "h.txt" << QByteArray("ab\xD0", 3) << kBadEncoding;
}

void OfficeTextTest::encodings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString source = m_doc + "/" + name;
    writeFile(source, bytes);
    const QString target = m_dir.filePath("out-" + name + ".html");
    // Clears the target so that the existence check below speaks of this run alone.
    QFile::remove(target);
    QString message;
    QCOMPARE(prepareText(source, target, message), error.isEmpty());
    // Checked on success too: an accepted file must leave the message empty.
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        const QString html = QString::fromUtf8(readAllOf(target));
        QVERIFY(html.contains(QStringLiteral("Съешь же ещё этих мягких булок")));
        // The mark is part of the encoding, not of the text, and must not reach the output as the
        // character U+FEFF.
        QVERIFY(!html.contains(QChar(0xFEFF)));
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
}

void OfficeTextTest::sizeLimit()
{
    const QString source = m_doc + "/big.txt";
    // Exactly 8,388,608 bytes still pass; the second write adds one byte and must be refused.
    // Together the two calls pin the limit as inclusive.
    writeFile(source, QByteArray(8 * 1024 * 1024, 'a'));
    QString error;
    QVERIFY2(prepareText(source, m_dir.filePath("big.html"), error), qPrintable(error));
    writeFile(source, QByteArray(8 * 1024 * 1024 + 1, 'a'));
    QVERIFY(!prepareText(source, m_dir.filePath("big.html"), error));
    QCOMPARE(error, QStringLiteral("Текстовый файл превышает 8 МБ."));
}

void OfficeTextTest::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refused"); // the name in the message, empty when accepted
    QTest::addColumn<int>("embedded");    // PNG data URLs expected in the output

    // Begins with the same prefix that pictures() counts in the output. A data URL brought by the
    // document itself is nevertheless refused, with the whole URL in the message.
    const QByteArray data = "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("md picture below the folder") << "a.md" << QByteArray("# T\n\n![x](img/a.png)\n") << "" << 1;
    QTest::newRow("md picture in the parent") << "b.md" << QByteArray("![x](../a.png)\n") << "../a.png" << 0;
    QTest::newRow("md web picture") << "c.md" << QByteArray("![x](http://127.0.0.1:9/a.png)\n")
                                    << "http://127.0.0.1:9/a.png" << 0;
    QTest::newRow("md data picture") << "d.md" << QByteArray("![x](" + data + ")\n") << QString::fromLatin1(data) << 0;
    // Comparing path text would accept this name, since it has no "..". The refusal requires the
    // link to be followed to its target first.
    QTest::newRow("md link leading outside") << "e.md" << QByteArray("![x](link.png)\n") << "link.png" << 0;
    QTest::newRow("md missing picture") << "f.md" << QByteArray("![x](img/none.png)\n") << "img/none.png" << 0;
    QTest::newRow("html absolute path") << "g.html" << QByteArray("<img src=\"/etc/hostname\">") << "/etc/hostname" << 0;
    QTest::newRow("html file URL outside")
        << "h.html" << QByteArray("<p>x<img src=\"file:///etc/hostname\"></p>") << "file:///etc/hostname" << 0;
    // A background attribute loads a picture just as an img tag does. Cell, table and body are
    // tested apart because each is a separate place where a reference could slip through.
    QTest::newRow("html cell background outside")
        << "i.html" << QByteArray("<table><tr><td background=\"../a.png\">cell</td></tr></table>") << "../a.png" << 0;
    QTest::newRow("html table background outside")
        << "j.html" << QByteArray("<table background=\"../a.png\"><tr><td>cell</td></tr></table>") << "../a.png" << 0;
    QTest::newRow("html body background outside")
        << "k.html" << QByteArray("<body background=\"../a.png\"><p>text</p></body>") << "../a.png" << 0;
    QTest::newRow("html cell background inside")
        << "l.html" << QByteArray("<table><tr><td background=\"img/a.png\">cell</td></tr></table>") << "" << 1;
    // Two references give two data URLs, so embedding is counted per use and not per distinct
    // file.
    QTest::newRow("same picture twice") << "m.html" << QByteArray("<img src=\"img/a.png\"><img src=\"img/a.png\">")
                                        << "" << 2;
    // In a .txt file markup is plain text: the outside path is neither followed nor refused. The
    // raw quote after a.png must not survive either, or the last checks of pictures() would fail.
    QTest::newRow("plain text") << "n.txt" << QByteArray("<img src=\"../a.png\">") << "" << 0;
}

void OfficeTextTest::pictures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QString, refused);
    QFETCH(int, embedded);
    const QString source = m_doc + "/" + name;
    writeFile(source, text);
    const QString target = m_dir.filePath("picture-" + name + ".html");
    QString error;
    const bool ok = prepareText(source, target, error);
    if (!refused.isEmpty()) {
        // A refusal has three parts: a false result, the exact message with the name, and no
        // output file. The return is needed because the checks below read that output.
        QVERIFY(!ok);
        QCOMPARE(error, kOutside + refused);
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    const QString html = QString::fromUtf8(readAllOf(target));
    QCOMPARE(int(html.count(QStringLiteral("data:image/png;base64,"))), embedded);
    // Nothing left that the converter could follow to a file.
    QVERIFY(!html.contains(QStringLiteral("a.png\"")));
    // The quote form catches a path left in an HTML attribute, the parenthesis form one left in
    // Markdown or in a CSS url().
    QVERIFY(!html.contains(QStringLiteral("a.png)")));
}

void OfficeTextTest::oversizedPicture()
{
    // 40,000,001 pixels are refused from the size in the header, before decoding.
    QByteArray header("P4\n40000001 1\n");
    // P4 is the packed bitmap format with eight pixels to a byte, so a row of 40,000,001 pixels
    // takes 5,000,001 bytes. The file is therefore complete, and at about 5 MB it stays under the
    // 32 MB picture limit, leaving the pixel count as the reason for refusal.
    writeFile(m_doc + "/img/huge.pbm", header + QByteArray(5000001, '\0'));
    writeFile(m_doc + "/huge.md", "![x](img/huge.pbm)\n");
    QString error;
    QVERIFY(!prepareText(m_doc + "/huge.md", m_dir.filePath("huge.html"), error));
    QCOMPARE(error, QStringLiteral("Изображение HTML/Markdown повреждено или слишком велико."));
}

// No GUI application is started: QImage can load and save pictures without one, so the test needs
// no display.
QTEST_GUILESS_MAIN(OfficeTextTest)
#include "tst_officetext.moc"
