// The facsimile library without a window: listing, the name rule, the
// placement records in the settings store (judged by sha256sum), the
// group file (judged by jq) with its checks against files that reach out of
// the library, the page mapping and the picture save that keeps the earlier
// picture when it fails.

#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimileplacement.h"
#include "tests/support/testsupport.h"

#include <QListWidget>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <unistd.h>

using testsupport::run;

namespace {

// Makes the parent folder too and reports whether the picture was saved. The colour lets a test
// tell one picture from another.
bool writePng(const QString &path, const QSize &size, QColor colour = Qt::black)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// A short write counts as a failure, since a cut test file could be refused for the wrong reason.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Reads the file with an outside program, so an error shared by our own save and load cannot hide.
// The -c option keeps the result on one line, and trimming removes the final line break, so it can
// be compared with a plain text.
QString jq(const QString &filter, const QString &file)
{
    return QString::fromUtf8(run("jq", { "-c", filter, file }).out).trimmed();
}


// Makes a folder refuse new files (and renames into it), for the superuser
// too, or lets it take them again.
inline bool refuseNewFiles(const QString &folder, bool refuse)
{
    // The superuser may write in spite of permission bits, so for that account the folder is made
    // immutable instead. The result is false when chattr fails, for example on a file system
    // without that attribute.
    if (getuid() == 0)
        return testsupport::run("chattr", { refuse ? "+i" : "-i", folder }).exitCode == 0;
    // Write permission goes, but read and execute stay, so the picture inside can still be opened
    // and listed while new files are refused.
    return QFile::setPermissions(folder,
        refuse ? QFile::ReadOwner | QFile::ExeOwner
               : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Calls the library functions directly and judges their results by files and settings keys, partly
// with outside programs. Several tests share the folder made by library() and write group files of
// different names into its groups folder. The tests of listing and picture saving use folders of
// their own, because they compare complete file lists.
class TestFacsimileLibrary : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // A library with two pictures (a.png 400 × 160, sub/b.png 200 × 200)
    // and a saved two-picture group "groups/pair.json".
    QString library()
    {
        const QString folder = m_dir.filePath("library");
        // Made on first use only, so each test can call this first and run alone or in any order.
        if (!QFileInfo::exists(folder + "/a.png")) {
            writePng(folder + "/a.png", QSize(400, 160));
            writePng(folder + "/sub/b.png", QSize(200, 200));
            // Lies beside the library, not in it. The tests of refused group files need a picture
            // that exists but is out of bounds.
            writePng(m_dir.filePath("outside.png"), QSize(10, 10));
        }
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // These names are also part of the application data path, which
        // libraryFolderFollowsAppData checks.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
    }

    void libraryFolderFollowsAppData()
    {
        // Built on the application data folder, never on the file-system root.
        QVERIFY(facsimileDir().endsWith("/qorl/qorl-quillop/facsimiles"));
        // If the data folder came back empty, joining it with the rest would give "/facsimiles".
        // This line catches that case.
        QVERIFY(!facsimileDir().startsWith("/facsimiles"));
        // Only a path is worked out; the folder does not exist and need not.
        QCOMPARE(facsimileGroupDir("/x/lib"), QString("/x/lib/groups"));
    }

    void listing()
    {
        const QString folder = m_dir.filePath("listing");
        QVERIFY(writePng(folder + "/b.png", QSize(4, 4)));
        QVERIFY(writePng(folder + "/A.PNG", QSize(4, 4)));
        QVERIFY(writePng(folder + "/sub/c.png", QSize(4, 4)));
        QVERIFY(writeText(folder + "/notes.txt", "x"));
        // The suffix counts in either letter case, notes.txt is left out, and a picture in a
        // subfolder is named by its path relative to the library.
        QCOMPARE(facsimileFiles(folder), QStringList({ "A.PNG", "b.png", "sub/c.png" }));

        const QString missing = m_dir.filePath("missing");
        QVERIFY(facsimileFiles(missing).isEmpty());
        // Listing must only look: a library that is not there gives an empty list and is not
        // created.
        QVERIFY(!QFileInfo::exists(missing));
    }

    // The typed name becomes a single file name, so separators, climbing dots and forbidden
    // characters have to go.
    void nameRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("trim and colon") << "  Подпись: директор  " << "Подпись_ директор";
        QTest::newRow("double slash") << "a//b" << "a_b";
        // A run of slashes gives one underscore, however long it is. Forbidden characters further
        // down are replaced one by one.
        QTest::newRow("four slashes") << "a////b" << "a_b";
        QTest::newRow("one slash") << "a/b" << "a_b";
        // The two dots become one underscore and the slash another, so the name can no longer lead
        // out of the folder.
        QTest::newRow("climb") << "../x" << "__x";
        // Dots are taken in pairs from the left: the first two become an underscore and the third
        // stays.
        QTest::newRow("three dots") << "a...b" << "a_.b";
        QTest::newRow("drive") << "C:\\x" << "C__x";
        // Four forbidden characters give four underscores, also where two of them stand side by
        // side at the end.
        QTest::newRow("forbidden") << "<a|b>?" << "_a_b__";
        QTest::newRow("empty") << "" << "факсимиле";
        QTest::newRow("blanks") << "   " << "факсимиле";
        // Trimming leaves "/", which is not empty, so it becomes an underscore and not the default
        // name.
        QTest::newRow("lone slash") << " / " << "_";
        QTest::newRow("extension kept") << "x.png" << "x.png";
    }
    void nameRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(normalizeFacsimileName(typed), name);
    }

    // Records keyed by the SHA-256 of the case-folded absolute path; bad
    // kinds and sizes write nothing, not even the last kind.
    void placementRecords()
    {
        QSettings().clear();
        const QString picture = m_dir.filePath("Pics/Seal.png");
        // With neither a record nor a last kind in the store, the signature's default of 45 mm
        // applies.
        QCOMPARE(facsimilePlacement(picture).type, QString("signature"));
        QCOMPARE(facsimilePlacement(picture).widthMm, 45.0);

        saveFacsimilePlacement(picture, { "stamp", 40, 40 });
        QSettings settings;
        settings.sync();
        // The expected key is built here from the path alone, so the test notices if the way keys
        // are made ever changes. Existing records would no longer be found after such a change.
        const QString folded = QFileInfo(picture).absoluteFilePath().toCaseFolded();
        QProcess hash;
        hash.start("sha256sum", {});
        QVERIFY(hash.waitForStarted());
        hash.write(folded.toUtf8());
        // sha256sum reads its input to the end before it answers. Without closing the channel it
        // would go on waiting, and waitForFinished would fail.
        hash.closeWriteChannel();
        QVERIFY(hash.waitForFinished());
        // The program prints the digest, blanks and a file mark; the first field is the digest. It
        // has 64 hexadecimal digits for 256 bits.
        const QString digest = QString::fromLatin1(hash.readAllStandardOutput()).section(' ', 0, 0);
        QCOMPARE(digest.size(), 64);
        const QString prefix = "facsimile/placements/" + digest + "/";
        QCOMPARE(settings.value(prefix + "type").toString(), QString("stamp"));
        QCOMPARE(settings.value(prefix + "widthMm").toDouble(), 40.0);
        QCOMPARE(settings.value(prefix + "heightMm").toDouble(), 40.0);
        QCOMPARE(settings.value("facsimile/lastPlacementType").toString(), QString("stamp"));

        // The same record under the path in other letter case.
        const FacsimilePlacement other = facsimilePlacement(m_dir.filePath("PICS/SEAL.PNG"));
        QCOMPARE(other.type, QString("stamp"));

        // A picture without a record takes the last kind's defaults.
        saveFacsimilePlacement(m_dir.filePath("l.png"), { "label", 60, 12 });
        const FacsimilePlacement fresh = facsimilePlacement(m_dir.filePath("none.png"));
        QCOMPARE(fresh.type, QString("label"));
        QCOMPARE(QSizeF(fresh.widthMm, fresh.heightMm), QSizeF(60, 12));

        // Refused saves change no key.
        const QStringList before = QSettings().allKeys();
        saveFacsimilePlacement(picture, { "Stamp", 40, 40 });
        // Sizes from 2 to 300 mm are taken, so 1.99 is just too small and the 300.01 on the next
        // line just too large.
        saveFacsimilePlacement(picture, { "stamp", 1.99, 40 });
        saveFacsimilePlacement(picture, { "stamp", 40, 300.01 });
        // Not-a-number fails every comparison, so a check written as "below the minimum or above
        // the maximum" would let it through.
        saveFacsimilePlacement(picture, { "stamp", std::nan(""), 40 });
        saveFacsimilePlacement(QString(), { "stamp", 40, 40 });
        QCOMPARE(QSettings().allKeys(), before);
        QCOMPARE(QSettings().value("facsimile/lastPlacementType").toString(), QString("label"));
        // Both limits themselves are allowed, and the new record replaces the earlier stamp for
        // the same picture.
        saveFacsimilePlacement(picture, { "custom", 2, 300 });
        QCOMPARE(facsimilePlacement(picture).widthMm, 2.0);
        QCOMPARE(facsimilePlacement(picture).heightMm, 300.0);
    }

    void storedRecordFallbacks_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<QVariant>("height");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSizeF>("size");
        // The kind is matched with its letter case and falls back to the signature, but the stored
        // size is still good and is kept.
        QTest::newRow("capital kind") << QVariant("Stamp") << QVariant(50) << QVariant(20)
                                      << "signature" << QSizeF(50, 20);
        // A value that is absent is filled from the kind's default by itself: the stored width of
        // 100 stays beside the stamp's height of 40.
        QTest::newRow("missing height") << QVariant("stamp") << QVariant(100) << QVariant()
                                        << "stamp" << QSizeF(100, 40);
        // A value that is present but out of range discards both: the height of 20 was fine, yet
        // the label's 60 × 12 is used.
        QTest::newRow("one too wide") << QVariant("label") << QVariant(301) << QVariant(20)
                                      << "label" << QSizeF(60, 12);
        // Text in place of a number is treated like a size out of range, so the good height of 30
        // goes too.
        QTest::newRow("not a number") << QVariant("stamp") << QVariant("wide") << QVariant(30)
                                      << "stamp" << QSizeF(40, 40);
    }
    void storedRecordFallbacks()
    {
        QFETCH(QVariant, type);
        QFETCH(QVariant, width);
        QFETCH(QVariant, height);
        QFETCH(QString, kind);
        QFETCH(QSizeF, size);
        QSettings().clear();
        const QString picture = m_dir.filePath("stored.png");
        // The key ends in a slash, so field names can be added to it directly.
        const QString prefix = facsimilePlacementKey(picture);
        {
            QSettings settings;
            // Written straight to the store, because saveFacsimilePlacement would refuse most of
            // these values.
            settings.setValue(prefix + "type", type);
            settings.setValue(prefix + "widthMm", width);
            // An invalid QVariant stands for an absent key, which must be told apart from a key
            // with a bad value.
            if (height.isValid())
                settings.setValue(prefix + "heightMm", height);
        }
        const FacsimilePlacement read = facsimilePlacement(picture);
        QCOMPARE(read.type, kind);
        QCOMPARE(QSizeF(read.widthMm, read.heightMm), size);
    }

    void initialGridAndValidity()
    {
        const QImage wide(400, 160, QImage::Format_ARGB32);
        const FacsimileLayout two
            = FacsimileLayout::initial({ "a", "b" }, { wide, wide }, QSizeF(210, 297));
        QVERIFY(two.isValid());
        QCOMPARE(two.placements.size(), 2);
        // The 400 × 160 picture is laid out 60 mm wide and 24 mm high. Two of them stand side by
        // side at 27.5 and 122.5 mm, leaving 27.5 mm at either side of the sheet, and (297 - 24) /
        // 2 = 136.5 centres them in height.
        QVERIFY(std::fabs(two.placements[0].x() - 27.5 / 210) < 1e-12);
        QVERIFY(std::fabs(two.placements[0].y() - 136.5 / 297) < 1e-12);
        QVERIFY(std::fabs(two.placements[0].width() - 60.0 / 210) < 1e-12);
        QVERIFY(std::fabs(two.placements[0].height() - 24.0 / 297) < 1e-12);
        QVERIFY(std::fabs(two.placements[1].x() - 122.5 / 210) < 1e-12);

        // An unusable sheet lays out on A4; a null picture gives the empty layout.
        const FacsimileLayout odd
            = FacsimileLayout::initial({ "a" }, { wide }, QSizeF(39.9, 2000.1));
        QCOMPARE(QSizeF(odd.pageWidthMm, odd.pageHeightMm), QSizeF(210, 297));
        const FacsimileLayout broken
            = FacsimileLayout::initial({ "a", "b" }, { wide, QImage() }, QSizeF(210, 297));
        // One unreadable picture empties the whole layout, so no group comes out with fewer items
        // than were asked for.
        QVERIFY(broken.items.isEmpty() && !broken.isValid());

        FacsimileLayout edge;
        edge.items = { "a" };
        // The right edge lies at 1.0000009. Such a small excess is accepted, so rounding in the
        // fractions does not spoil a layout that fills the sheet.
        edge.placements = { QRectF(0.5, 0, 0.5000009, 0.5) };
        QVERIFY(edge.isValid());
        // At 1.000002 the excess is past the tolerance, so the limit lies between these two
        // values.
        edge.placements = { QRectF(0.5, 0, 0.500002, 0.5) };
        QVERIFY(!edge.isValid());
        edge.placements = { QRectF(0, 0, 0.5, 0.5) };
        // The placement is good again, so only the sheet, now too narrow, can be the cause of the
        // refusal.
        edge.pageWidthMm = 39.9;
        QVERIFY(!edge.isValid());
    }

    void saveLoadRoundTrip()
    {
        const QString folder = library();
        // Made here because this test may run first or alone, when nothing else has created the
        // groups folder.
        QVERIFY(QDir().mkpath(facsimileGroupDir(folder)));
        FacsimileLayout layout;
        layout.pageWidthMm = 215.9;
        layout.pageHeightMm = 279.4;
        layout.items = { "a.png", "sub/b.png" };
        // Thirds and sevenths have no finite form in decimal or binary, so any shortening of the
        // numbers in the file would show after loading.
        layout.placements = { QRectF(0.1 / 3, 0.2, 1.0 / 7, 0.3), QRectF(0.5, 2.0 / 3, 0.25, 0.1) };
        const QString file = facsimileGroupDir(folder) + "/pair.json";
        QVERIFY(layout.save(file, "Пара"));
        QCOMPARE(jq(".version", file), QString("2"));
        // jq sorts the keys, so this checks which fields exist and not the order they were written
        // in.
        QCOMPARE(jq("keys", file),
            QString(R"(["items","name","pageHeightMm","pageWidthMm","placements","version"])"));
        QCOMPARE(jq(".placements[0]|keys", file), QString(R"(["height","width","x","y"])"));
        QCOMPARE(jq(".name", file), QString("\"Пара\""));

        // Starts with a text in it to show that a successful load clears the message and leaves no
        // old error behind.
        QString message = "stale";
        const FacsimileLayout back = FacsimileLayout::load(folder, "groups/pair.json", &message);
        QVERIFY2(back.isValid(), qPrintable(message));
        QVERIFY(message.isEmpty());
        QCOMPARE(back.items, layout.items);
        QCOMPARE(back.pageWidthMm, layout.pageWidthMm);
        QCOMPARE(back.pageHeightMm, layout.pageHeightMm);
        for (int i = 0; i < 2; ++i) {
            // Compared with == inside QVERIFY, because QCOMPARE allows a small difference between
            // doubles and would hide a lost digit.
            QVERIFY(back.placements[i].x() == layout.placements[i].x());
            QVERIFY(back.placements[i].y() == layout.placements[i].y());
            QVERIFY(back.placements[i].width() == layout.placements[i].width());
            QVERIFY(back.placements[i].height() == layout.placements[i].height());
        }

        // An invalid record writes nothing and keeps the earlier file.
        const QByteArray before = testsupport::readAll(file);
        FacsimileLayout bad = layout;
        // Two items with one placement break the rule that each item has its own, so save must
        // stop before it touches the file.
        bad.placements.removeLast();
        QVERIFY(!bad.save(file, "x", &message));
        QCOMPARE(message, QString("Некорректная раскладка группы."));
        QCOMPARE(testsupport::readAll(file), before);
    }

    void badGroupFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // A correct version 2 header, reused so that a row has only the one fault it is named
        // after.
        const QByteArray v2 = R"("version":2,"pageWidthMm":210,"pageHeightMm":297,)";
        const QByteArray place = R"({"x":0.1,"y":0.1,"width":0.2,"height":0.1})";
        // This picture does exist beside the library, so the refusal comes from where it lies and
        // not from a failed search.
        QTest::newRow("climbs out") << QByteArray(R"({"items":["../outside.png"]})")
                                    << "Не найден файл группы: ../outside.png";
        QTest::newRow("absolute")
            << QByteArray(R"({"items":["/etc/hostname"]})") << "Не найден файл группы: /etc/hostname";
        QTest::newRow("missing") << QByteArray(R"({"items":["a.png","gone.png"]})")
                                 << "Не найден файл группы: gone.png";
        // The name itself stays inside the library; only the target of the link lies outside. A
        // check of the path text alone would accept it.
        QTest::newRow("link out")
            << QByteArray(R"({"items":["link.png"]})") << "Не найден файл группы: link.png";
        // The file exists inside the library but holds plain text, so it passes the path check and
        // fails when decoded. The message differs accordingly.
        QTest::newRow("not a picture")
            << QByteArray(R"({"items":["groups/notes.png"]})")
            << "Не удалось прочитать картинку группы: groups/notes.png";
        // A version of 0 that is written out is refused, while a file with no version at all is
        // accepted as the old form.
        QTest::newRow("version 0") << QByteArray(R"({"version":0,"items":["a.png"]})")
                                   << "Неизвестная версия шаблона группы.";
        QTest::newRow("version 3") << QByteArray(R"({"version":3,"items":["a.png"]})")
                                   << "Неизвестная версия шаблона группы.";
        QTest::newRow("no items") << QByteArray(R"({"items":[]})")
                                  << "В группе должно быть от 1 до 64 элементов.";
        // The same picture 65 times: repeats count towards the limit. goodGroupFiles shows that 64
        // are still accepted.
        QByteArray many = R"({"items":[)";
        for (int i = 0; i < 65; ++i)
            many += QByteArray(i ? "," : "") + "\"a.png\"";
        QTest::newRow("65 items") << many + "]}" << "В группе должно быть от 1 до 64 элементов.";
        QTest::newRow("damaged") << QByteArray("{\"items\":[") << "Повреждён файл группы.";
        // Valid JSON, but an array at the top holds no fields, so it is reported like a damaged
        // file.
        QTest::newRow("array") << QByteArray("[1]") << "Повреждён файл группы.";
        QTest::newRow("placement short")
            << "{" + v2 + R"("items":["a.png","sub/b.png"],"placements":[)" + place + "]}"
            << "Некорректные размеры или позиции в шаблоне группы.";
        // A version 2 file must name its sheet. The default size is not put in for it, because the
        // fractions would then apply to the wrong paper.
        QTest::newRow("sheet missing") << QByteArray(
            R"({"version":2,"items":["a.png"],"placements":[)" + place + "]}")
                                       << "Некорректные размеры или позиции в шаблоне группы.";
        QByteArray big = "{" + v2 + R"("items":["a.png"],"placements":[)" + place + "]}";
        // Blanks after the closing brace are legal JSON, so the content is good and only the size
        // is not: 1048577 is 1024 · 1024 + 1.
        big += QByteArray(1048577 - big.size(), ' ');
        QTest::newRow("1 MiB and a byte") << big << "Не удалось прочитать шаблон группы.";
    }
    void badGroupFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString folder = library();
        // From the second row on the link is already there and the call returns false, which is of
        // no consequence, so the result is not checked.
        QFile::link(m_dir.filePath("outside.png"), folder + "/link.png");
        QVERIFY(writeText(folder + "/groups/notes.png", "not a picture"));
        QVERIFY(writeText(folder + "/groups/bad.json", content));
        QString got;
        const FacsimileLayout layout = FacsimileLayout::load(folder, "groups/bad.json", &got);
        QCOMPARE(got, message);
        QVERIFY(!layout.isValid());
        // A refused load gives back the plain empty layout on A4, with nothing of the bad file
        // left in it.
        QVERIFY(layout.items.isEmpty());
        QCOMPARE(QSizeF(layout.pageWidthMm, layout.pageHeightMm), QSizeF(210, 297));
    }

    void goodGroupFiles()
    {
        const QString folder = library();
        // Without a version the pictures are laid out anew, whatever is stored.
        QVERIFY(writeText(folder + "/groups/old.json",
            R"({"items":["a.png","sub/b.png"],"pageWidthMm":500,"placements":[]})"));
        QString message;
        const FacsimileLayout old = FacsimileLayout::load(folder, "groups/old.json", &message);
        QVERIFY2(old.isValid(), qPrintable(message));
        // The stored 500 is ignored and the sheet is A4. The first picture then gets the same 27.5
        // mm as in the test of the initial grid.
        QCOMPARE(old.pageWidthMm, 210.0);
        QVERIFY(std::fabs(old.placements[0].x() - 27.5 / 210) < 1e-12);

        QByteArray many = R"({"items":[)";
        // Exactly at the limit, as the counterpart to the refused 65.
        for (int i = 0; i < 64; ++i)
            many += QByteArray(i ? "," : "") + "\"a.png\"";
        QVERIFY(writeText(folder + "/groups/many.json", many + "]}"));
        QVERIFY(FacsimileLayout::load(folder, "groups/many.json").isValid());
        // An absolute file name is taken directly.
        QVERIFY(FacsimileLayout::load(folder, folder + "/groups/old.json").isValid());
    }

    void mappingOntoPage()
    {
        FacsimileLayout layout;
        layout.items = { "a" };
        layout.placements = { QRectF(0, 0, 0.5, 0.25) };
        const QList<QRectF> rects = layout.mappedToPage(QSizeF(842, 595));
        QCOMPARE(rects.size(), 1);
        // The A4 sheet is fitted into a page lying on its side. Height is the tighter limit: 595 /
        // 297 is about 2.003, while 842 / 210 would be about 4.01. One scale is used for both
        // directions, so pictures are not stretched.
        const double s = 595.0 / 297;
        // The scaled sheet is 210 · 2.003, about 420.7 wide, and is centred: (842 - 420.7) / 2
        // gives 210.65.
        QVERIFY(std::fabs(rects[0].x() - 210.65) < 0.01);
        QVERIFY(std::fabs(rects[0].y()) < 1e-9);
        QVERIFY(std::fabs(rects[0].width() - 105 * s) < 1e-9);
        // Page sides outside the accepted range give no rectangles at all, whether too small as
        // here or too large as on the next line.
        QVERIFY(layout.mappedToPage(QSizeF(0.5, 842)).isEmpty());
        QVERIFY(layout.mappedToPage(QSizeF(842, 14401)).isEmpty());
        // A default layout has no items and so is not valid; it maps to nothing even on a normal
        // page.
        QVERIFY(FacsimileLayout().mappedToPage(QSizeF(595, 842)).isEmpty());
    }

    void selectionToNames()
    {
        const QString folder = library();
        QListWidget list;
        QVERIFY(selectedFacsimileImageItems(&list, folder).isEmpty());
        // Without this the list would keep a single selected entry, and each setSelected below
        // would undo the one before.
        list.setSelectionMode(QAbstractItemView::MultiSelection);
        const auto add = [&](const QString &name, const QString &kind, const QStringList &members) {
            // The list given as parent takes the item in and owns it, so nothing here has to
            // delete it.
            auto *item = new QListWidgetItem(name, &list);
            item->setData(FacsimileRole::Name, name);
            item->setData(FacsimileRole::Kind, kind);
            if (!members.isEmpty())
                item->setData(FacsimileRole::Members, members);
            return item;
        };
        add("sub/b.png", "image", {})->setSelected(true);
        add("a.png", "image", {})->setSelected(true);
        add("groups/g.json", "group", { "a.png", "gone.png", "sub/b.png" })->setSelected(true);
        // Order is that of the rows. The group adds nothing: a.png and sub/b.png are already
        // there, and gone.png does not exist.
        QCOMPARE(selectedFacsimileImageItems(&list, folder), QStringList({ "sub/b.png", "a.png" }));
        // Without a selection the current entry counts alone.
        list.clearSelection();
        // NoUpdate makes the row current without selecting it. Otherwise the entry would count as
        // selected and the fallback would not be tested.
        list.setCurrentRow(1, QItemSelectionModel::NoUpdate);
        QCOMPARE(selectedFacsimileImageItems(&list, folder), QStringList({ "a.png" }));
    }

    // The new picture replaces the old one only when it is complete.
    void pictureSaveKeepsOldOnFailure()
    {
        const QString folder = m_dir.filePath("saving");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/pen.png";
        QImage first(30, 20, QImage::Format_ARGB32);
        first.fill(Qt::red);
        QVERIFY(saveFacsimilePicture(first, path));
        QImage second(30, 20, QImage::Format_ARGB32);
        second.fill(Qt::blue);
        QVERIFY(saveFacsimilePicture(second, path));
        QCOMPARE(QImage(path).pixelColor(1, 1), QColor(Qt::blue));
        // Kept as bytes, so that after each failed save the file can be shown to be the same, not
        // merely still readable.
        const QByteArray before = testsupport::readAll(path);

        QString error;
        // A null image cannot be saved, and the attempt must not empty or remove the good file at
        // that path.
        QVERIFY(!saveFacsimilePicture(QImage(), path, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(testsupport::readAll(path), before);
        // A folder that refuses new files: the earlier picture stays whole.
        QVERIFY(refuseNewFiles(folder, true));
        // The result is only stored here. A QVERIFY at this point could leave the test with the
        // folder still locked, and the temporary folder could then not be cleaned up.
        const bool refused = !saveFacsimilePicture(first, path, &error);
        QVERIFY(refuseNewFiles(folder, false));
        QVERIFY(refused);
        QCOMPARE(testsupport::readAll(path), before);
        // Only the picture may remain: a half-written helper file would otherwise turn up beside
        // it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({ "pen.png" }));
    }

    void previewDecodedAtIconSize()
    {
        const QString path = m_dir.filePath("big.png");
        QVERIFY(writePng(path, QSize(3000, 2000)));
        // The tighter side decides: 75 / 2000 = 0.0375, and 3000 · 0.0375 = 112.5, which comes out
        // as 112. The shape is kept, so the box of 120 is not filled.
        QCOMPARE(readFacsimilePreview(path, QSize(120, 75)).size(), QSize(112, 75));
        QVERIFY(writePng(m_dir.filePath("small.png"), QSize(20, 10)));
        // Already smaller than the box, so it keeps its size; enlarging would only blur it.
        QCOMPARE(readFacsimilePreview(m_dir.filePath("small.png"), QSize(120, 75)).size(),
            QSize(20, 10));
        QVERIFY(readFacsimilePreview(m_dir.filePath("nothing.png"), QSize(120, 75)).isNull());
    }
};

// Starts a full QApplication, because the selection test creates a QListWidget.
QTEST_MAIN(TestFacsimileLibrary)
#include "tst_facsimilelibrary.moc"
