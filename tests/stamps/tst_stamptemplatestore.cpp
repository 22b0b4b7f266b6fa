// The user's stored stamp designs: the id rule, reading with defaults,
// saving with numbered ids, listing and sorting, the move of the older
// single-design folder, and a failed save that keeps the earlier pair.

#include "stamps/stamptemplatestore.h"
#include "app/fileversion.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

// Missing parent folders are made first, since init() leaves the store's folder absent. Truncating
// means a second call on the same path replaces the content in place. QVERIFY returns from this
// helper alone, so the helper has to be void, and after a failure the calling test is marked
// failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// One solid colour fills the 40 by 20 picture, so a single pixel such as (1, 1) or (5, 5) tells
// which picture was loaded. PNG is lossless, so the colour can be compared exactly.
void writePicture(const QString &path, QColor colour = Qt::red)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// Builds a path and creates nothing; a subfolder in the name, as in "pics/a.png", is made by the
// write helpers.
QString inFolder(const QString &name)
{
    return QDir(signatureStampTemplatesDir()).filePath(name);
}

// A small design that still has something to draw. It carries no "id", so the id comes from the
// name of the file it is written to. numberedIds() also writes it into .png files, where the
// presence of the file matters and not its content.
const char *kOneVariable = R"({"name": "N", "variables": [{"text": "X"}]})";

// Goes through the public listing and drops the built-ins, so a save that left a second design
// behind would show as an extra id.
QStringList savedIds()
{
    QStringList ids;
    for (const SignatureStampTemplate &t : loadSignatureStampTemplates()) {
        if (!t.builtIn)
            ids << t.id;
    }
    return ids;
}

}  // namespace

// The tests put files into the store's real folders and check what its public functions return, or
// save a design and check the files. Qt Test runs the private slots in order and calls init()
// before each test and each data row, so no test may count on files from an earlier one. A slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class TestStampTemplateStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The names are set before the folder is first asked for, because Qt builds an
        // application's standard data paths from them.
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
        QVERIFY(signatureStampTemplatesDir().startsWith(QDir::homePath())
            || signatureStampTemplatesDir().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }
    // Both folders have to go. A design left by an earlier row would take an id or change a count,
    // and a leftover legacy folder would be moved in by the next listing. The folders are left
    // absent, not empty, which emptyFolderListsBuiltIns() relies on.
    void init()
    {
        QDir(signatureStampTemplatesDir()).removeRecursively();
        QDir(legacySignatureStampDir()).removeRecursively();
    }

    void idRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("words") << "Мой штамп" << "мой-штамп";
        // Trimmed and lower-cased this would be "default", the id of the first built-in, so it
        // gives way to the same "stamp" that a text with no letters or digits gets.
        QTest::newRow("default with blanks") << "  Default " << "stamp";
        QTest::newRow("only marks") << "!!!" << "stamp";
        QTest::newRow("empty") << "" << "stamp";
        // A saved design must not claim an id from the built-in range, so "-custom" is added. The
        // next row shows that the check comes after lower-casing.
        QTest::newRow("built-in id") << "builtin-mono" << "builtin-mono-custom";
        QTest::newRow("built-in by case") << "Builtin-Classic" << "builtin-classic-custom";
        // A run of other characters becomes one hyphen and hyphens at the ends are dropped: "__"
        // and the two blanks give one hyphen each, while "--" and ".." vanish.
        QTest::newRow("runs and ends") << "--a__b  c.." << "a-b-c";
        QTest::newRow("digits kept") << "Штамп №2 (2024)" << "штамп-2-2024";
        // The limit is 64 characters, so 80 letters lose 16. In the next row 63 letters and the
        // hyphen made from the blank fill the 64, and dropping that hyphen leaves 63.
        QTest::newRow("cut at 64") << QString("a").repeated(80) << QString("a").repeated(64);
        // A cut landing on a separator drops it, so the rule keeps its result.
        QTest::newRow("cut on a separator")
            << QString("b").repeated(63) + " tail" << QString("b").repeated(63);
    }
    void idRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(safeSignatureStampTemplateId(text), id);
        // Applying the rule to its own result must change nothing, because an id is put through it
        // again when a file is read or a design is fetched. "builtin-mono-custom", for one, must
        // not gain a second "-custom".
        QCOMPARE(safeSignatureStampTemplateId(id), id);
    }

    void emptyFolderListsBuiltIns()
    {
        const QList<SignatureStampTemplate> list = loadSignatureStampTemplates();
        // Six is the number of built-ins, and other tests build on it: index 6 of a listing is the
        // first saved design, and a listing of 7 means one is saved.
        QCOMPARE(list.size(), 6);
        QCOMPARE(list.first().id, QStringLiteral("default"));
        // Listing must not create the folder as a side effect.
        QVERIFY(!QFileInfo::exists(signatureStampTemplatesDir()));
    }

    // The id read from a file, by its "id" key or its name.
    void readIds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        // With no "id" key the file's base name goes through the id rule. The empty object in
        // "variables" is enough to count as something to draw, since its fields take defaults.
        QTest::newRow("from the file name") << "Office stamp.json"
                                            << QByteArray(R"({"variables":[{}]})") << "office-stamp";
        // An "id" from the file passes through the same rule as a name, so it cannot take over the
        // default design or, in the next row, a built-in one.
        QTest::newRow("id Default") << "x.json" << QByteArray(R"({"id":"Default","variables":[{}]})")
                                    << "stamp";
        QTest::newRow("built-in id") << "x.json"
                                     << QByteArray(R"({"id":"builtin-classic","variables":[{}]})")
                                     << "builtin-classic-custom";
        // A number is not accepted as an id, and the base name "Named" is used as if the key were
        // absent.
        QTest::newRow("id of another type") << "Named.json"
                                            << QByteArray(R"({"id":7,"variables":[{}]})") << "named";
        // An empty id is how the reader reports an unusable file. Here the JSON is valid but has
        // neither variables nor a picture; the two rows below fail on their form.
        QTest::newRow("nothing to draw") << "x.json" << QByteArray(R"({"id":"x"})") << "";
        QTest::newRow("not an object") << "x.json" << QByteArray("[1,2]") << "";
        QTest::newRow("malformed") << "x.json" << QByteArray("{\"id\": ") << "";
    }
    void readIds()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        writeFile(inFolder(file), json);
        // The empty second argument means that no fall-back picture is offered.
        QCOMPARE(loadSignatureStampTemplateFromJson(inFolder(file), QString()).id, id);
    }

    void readDefaults()
    {
        // Of the five entries the bare 5 is dropped, which leaves four variables and shifts the
        // later ones: the "red" entry is index 1. A field of the wrong type takes its own default
        // and does not spoil the rest of its variable.
        writeFile(inFolder("d.json"), R"({"variables": [{}, 5,
            {"color": "red", "alignment": 132, "x": 0.5, "bold": true, "autoFit": "yes"},
            {"color": 12, "alignment": 4.5, "fontSizePx": "big"},
            {"color": "no such colour"}]})");
        const SignatureStampTemplate t = loadSignatureStampTemplateFromJson(inFolder("d.json"), {});
        QCOMPARE(t.id, QStringLiteral("d"));
        QVERIFY(t.image.isNull());
        QCOMPARE(t.variables.size(), 4);  // the number is skipped
        // This is the entry written as {}, so the checks up to the alignment spell out the full
        // set of defaults.
        const SignatureStampVariable &v = t.variables[0];
        QCOMPARE(v.text, QStringLiteral("{{SIGNER}}"));
        QCOMPARE(v.rect, QRectF(0.1, 0.1, 0.8, 0.1));
        QCOMPARE(v.font, QStringLiteral("Times New Roman"));
        QCOMPARE(v.fontSizePx, 30.0);
        QVERIFY(!v.bold && !v.italic && !v.autoFit);
        QCOMPARE(v.color, QColor(0x0f, 0x17, 0x2a));
        QCOMPARE(v.alignment, 129);
        QCOMPARE(t.variables[1].color, QColor(Qt::red));
        QCOMPARE(t.variables[1].alignment, 132);
        QCOMPARE(t.variables[1].rect.x(), 0.5);
        QVERIFY(t.variables[1].bold);
        // "yes" is a string and not a boolean, so it does not count as true, while the real
        // boolean for "bold" beside it is kept.
        QVERIFY(!t.variables[1].autoFit);
        QCOMPARE(t.variables[2].color, QColor(0x0f, 0x17, 0x2a));
        // 4.5 is a number but not a whole one, so the alignment falls back to 129. In the same
        // entry the numeric colour and the text font size fall back too.
        QCOMPARE(t.variables[2].alignment, 129);
        QCOMPARE(t.variables[2].fontSizePx, 30.0);
        QCOMPARE(t.variables[3].color, QColor(0x0f, 0x17, 0x2a));
    }

    void picturePaths()
    {
        // A relative "image" is resolved against the folder holding the JSON, here into its "pics"
        // subfolder. Each picture in this test has its own colour, so the pixel read back names
        // its source.
        writePicture(inFolder("pics/a.png"), Qt::green);
        writeFile(inFolder("rel.json"), R"({"image": "pics/a.png", "variables": [{}]})");
        QCOMPARE(loadSignatureStampTemplateFromJson(inFolder("rel.json"), {}).image.pixelColor(1, 1),
            QColor(Qt::green));
        // A blank "image" takes the picture named after the id, or the fall-back.
        writePicture(inFolder("blank.png"), Qt::blue);
        writeFile(inFolder("blank.json"), R"({"image": "  ", "variables": [{}]})");
        const SignatureStampTemplate blank = loadSignatureStampTemplateFromJson(inFolder("blank.json"), {});
        QCOMPARE(blank.image.pixelColor(1, 1), QColor(Qt::blue));
        // The picture was made as plain ARGB32, so this shows that reading converts it to the
        // premultiplied format.
        QCOMPARE(blank.image.format(), QImage::Format_ARGB32_Premultiplied);
        // blank.png still exists at this point, so yellow proves that a given fall-back wins over
        // the picture named after the id.
        writePicture(inFolder("other/fallback.png"), Qt::yellow);
        QCOMPARE(loadSignatureStampTemplateFromJson(inFolder("blank.json"), inFolder("other/fallback.png"))
                     .image.pixelColor(1, 1),
            QColor(Qt::yellow));
        // A picture whose content is not a picture leaves the design without one.
        writeFile(inFolder("bad.png"), "not a picture");
        // The design has no variables either, so losing its picture leaves nothing to draw and the
        // id comes back empty.
        writeFile(inFolder("bad.json"), R"({"image": "bad.png"})");
        QVERIFY(loadSignatureStampTemplateFromJson(inFolder("bad.json"), {}).id.isEmpty());
    }

    // Listing skips what it cannot use, completes what lacks a part, and
    // sorts by the shown name after the built-ins.
    void listing()
    {
        writeFile(inFolder("b.json"), R"({"name": "b", "variables": [{"text": "1"}]})");
        // The upper-case extension checks that design files are found whatever the case of
        // ".json".
        writeFile(inFolder("a.JSON"), R"({"name": "A", "variables": [{"text": "2"}]})");
        writeFile(inFolder("broken.json"), "{");
        writeFile(inFolder("empty.json"), R"({"name": "Empty"})");
        // The content is a usable design, so the leading dot is the one reason for it to be left
        // out.
        writeFile(inFolder(".hidden.json"), kOneVariable);
        writePicture(inFolder("picture-only.png"));
        // There is no "image" key, so the picture is found through the id taken from the file
        // name, "picture-only". The missing variables are filled in with the defaults.
        writeFile(inFolder("picture-only.json"), R"({"name": "c"})");
        const QList<SignatureStampTemplate> list = loadSignatureStampTemplates();
        // Of the six JSON files three are usable. Skipping the six built-ins leaves "A", "b" and
        // "c" at indexes 6, 7 and 8.
        QStringList names;
        for (const SignatureStampTemplate &t : list.mid(6))
            names << stampTemplateDisplayName(t);
        QCOMPARE(names, (QStringList{"A", "b", "c"}));
        QCOMPARE(list[6].image.size(), QSize(1180, 490));  // the default base picture
        QCOMPARE(list[8].variables.size(), 5);  // the default variables
        // Completions are not written back.
        QVERIFY(!QFileInfo::exists(inFolder("a.png")));
    }

    void fetchById_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("got");
        QTest::newRow("built-in with blanks") << " builtin-mono " << "builtin-mono";
        QTest::newRow("empty") << "" << "default";
        QTest::newRow("unknown") << "nothing-here" << "default";
        QTest::newRow("saved by its name") << "Мой Штамп" << "мой-штамп";
        QTest::newRow("saved by id") << "мой-штамп" << "мой-штамп";
    }
    void fetchById()
    {
        QFETCH(QString, asked);
        QFETCH(QString, got);
        // The file is there for all the rows, so "empty" and "unknown" also show that a lone saved
        // design is not handed out in place of the default.
        writeFile(inFolder("мой-штамп.json"), kOneVariable);
        // The text asked for goes through the id rule before the lookup: "Мой Штамп" becomes
        // "мой-штамп" and matches by id. The design's own name is "N" and plays no part.
        QCOMPARE(loadSignatureStampTemplate(asked).id, got);
    }

    // Two files claiming one id: the fetch gives the one listed first.
    void fetchSameIdAsListing()
    {
        // The shown names are set against the file order: x.json comes first by file name, but
        // y.json has the name "a" and is listed first. z.json would sort ahead of both by its name
        // "0", but has nothing to draw.
        writeFile(inFolder("x.json"), R"({"id": "same", "name": "b", "variables": [{"text": "from x"}]})");
        writeFile(inFolder("y.json"), R"({"id": "same", "name": "a", "variables": [{"text": "from y"}]})");
        writeFile(inFolder("z.json"), R"({"id": "same", "name": "0"})");  // nothing usable
        const QList<SignatureStampTemplate> list = loadSignatureStampTemplates();
        // Six built-ins and two usable files; sharing an id does not merge or hide either of them.
        QCOMPARE(list.size(), 8);
        QCOMPARE(list[6].variables.first().text, QStringLiteral("from y"));
        const SignatureStampTemplate fetched = loadSignatureStampTemplate("same");
        QCOMPARE(fetched.variables.first().text, QStringLiteral("from y"));
        QCOMPARE(fetched.image.size(), QSize(1180, 490));
    }

    // The default picture a fetch completes a design with, or falls back to,
    // is the one painted once: a stamped copy fetches its design every time
    // and its redraw memory knows a picture again by its key alone.
    void fetchTakesDefaultPictureOnce_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("saved without a picture") << "no-picture";
        QTest::newRow("not found") << "nothing-here";
    }
    void fetchTakesDefaultPictureOnce()
    {
        QFETCH(QString, id);
        writeFile(inFolder("no-picture.json"), R"({"name": "N", "variables": [{"text": "X"}]})");
        const SignatureStampTemplate first = loadSignatureStampTemplate(id);
        const SignatureStampTemplate again = loadSignatureStampTemplate(id);
        QCOMPARE(first.image, SignatureStamps::defaultSignatureStampBase(SignatureStamps::referenceSize()));
        // Equal pixels are not enough here. Copies of a QImage that share their data share the
        // cache key, while a picture painted anew gets another key even if it looks the same.
        QCOMPARE(again.image.cacheKey(), first.image.cacheKey());
    }

    // Fetching remembers what it read, yet every change of the files shows
    // at the next fetch: a design rewritten in place, one rewritten at once
    // with the same length, a new picture, a file added, a file removed.
    void fetchSeesEveryChange()
    {
        // Opening for read and write leaves the content alone, and setFileTime() needs an open
        // file. The test ages its files by 5, 4, 3 and 2 hours in turn, so these changes carry
        // clearly different times and do not depend on how fast the test runs.
        const auto aged = [](const QString &path, int hoursAgo) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo),
                QFileDevice::FileModificationTime));
        };
        // The JSON has no "id", so the design takes "n" from n.json. The text is the one part that
        // varies, and so equal text lengths give equal file sizes.
        const auto design = [](const char *text) {
            return QByteArray(R"({"name": "N", "image": "n.png", "variables": [{"text": ")") + text
                + "\"}]}";
        };
        // An empty string stands for a design without variables, so calling first() on an empty
        // list is avoided and the comparison simply fails.
        const auto fetchedText = [] {
            const SignatureStampTemplate t = loadSignatureStampTemplate("n");
            return t.variables.isEmpty() ? QString() : t.variables.first().text;
        };
        writeFile(inFolder("n.json"), design("one"));
        writePicture(inFolder("n.png"), Qt::red);
        aged(inFolder("n.json"), 5);
        aged(inFolder("n.png"), 5);
        QCOMPARE(fetchedText(), QStringLiteral("one"));
        QCOMPARE(fetchedText(), QStringLiteral("one"));  // from memory now
        QCOMPARE(loadSignatureStampTemplate("n").image.pixelColor(5, 5), QColor(Qt::red));

        writeFile(inFolder("n.json"), design("two, longer"));
        aged(inFolder("n.json"), 4);
        QCOMPARE(fetchedText(), QStringLiteral("two, longer"));

        // Rewritten within one step of the file system's clock, same length.
        writeFile(inFolder("n.json"), design("abc"));
        // This fetch gives the store the chance to remember "abc" before the next write. Neither
        // write is aged, so "xyz" may arrive with the same size and the same time, and comparing
        // those two alone could miss it.
        QCOMPARE(fetchedText(), QStringLiteral("abc"));
        writeFile(inFolder("n.json"), design("xyz"));
        QCOMPARE(fetchedText(), QStringLiteral("xyz"));

        // n.json is not touched here, so the change can be noticed only if the picture file is
        // checked as well as the design file.
        writePicture(inFolder("n.png"), Qt::blue);
        aged(inFolder("n.png"), 3);
        QCOMPARE(loadSignatureStampTemplate("n").image.pixelColor(5, 5), QColor(Qt::blue));

        // The new file claims the id "n" under the name "A", which sorts before "N". A remembered
        // answer for "n" must therefore give way although n.json itself is unchanged.
        writeFile(inFolder("a.json"), R"({"id": "n", "name": "A", "variables": [{"text": "first"}]})");
        aged(inFolder("a.json"), 2);
        QCOMPARE(fetchedText(), QStringLiteral("first"));  // listed before n.json now
        QVERIFY(QFile::remove(inFolder("a.json")));
        QCOMPARE(fetchedText(), QStringLiteral("xyz"));
        QVERIFY(QFile::remove(inFolder("n.json")));
        // With the last file for this id gone, the remembered design must not outlive it, and the
        // fetch falls back to the default.
        QCOMPARE(loadSignatureStampTemplate("n").id, QStringLiteral("default"));
    }

    // A design file that could not be read once (refused here; out of file
    // handles or an I/O error elsewhere) is read again at the next fetch and
    // listing, though its version did not change.
    void failedReadNotRemembered()
    {
        if (::geteuid() != 0)
            QSKIP("refusing a read without touching the file takes root");
        writeFile(inFolder("n.json"), R"({"name": "N", "variables": [{"text": "mine"}]})");
        // Reading is left to the owner, so the ordinary user below is refused. The mode is set
        // before the version is taken, which keeps the file untouched between the two comparisons.
        QVERIFY(QFile::setPermissions(inFolder("n.json"), QFile::ReadOwner | QFile::WriteOwner));
        QFile file(inFolder("n.json"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // An hour back is old enough for the version to count as settled, which is checked below.
        // The file is closed before its version is taken.
        QVERIFY(file.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        const std::optional<FileVersion> version = fileVersion(inFolder("n.json"));
        QVERIFY(version && version->settled());
        {
            // The braces limit how long this object lives, so the fetches after the block read the
            // file with the test's own rights again. Inside it the design is missing: the fetch
            // gives the default and the listing has the six built-ins.
            testsupport::AsOrdinaryUser user;
            QCOMPARE(loadSignatureStampTemplate("n").id, QStringLiteral("default"));
            QCOMPARE(loadSignatureStampTemplates().size(), 6);
        }
        // The same version before and after is the point of the test: a failure remembered under
        // that version would be served again, and the fetch below would still give the default.
        QVERIFY(fileVersion(inFolder("n.json")) == version);
        const SignatureStampTemplate fetched = loadSignatureStampTemplate("n");
        QCOMPARE(fetched.id, QStringLiteral("n"));
        QCOMPARE(fetched.variables.first().text, QStringLiteral("mine"));
        QCOMPARE(loadSignatureStampTemplates().size(), 7);
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The trimmed name comes first. With a blank name the id decides: "default" has a fixed
        // title, another id is shown as it stands, and a blank id gives the general word.
        QTest::newRow("name") << "x" << "  Имя " << "Имя";
        QTest::newRow("default") << "default" << " " << "Стандартный";
        QTest::newRow("id") << "my-id" << "" << "my-id";
        QTest::newRow("nothing") << " " << "" << "Штамп";
    }
    void displayName()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        SignatureStampTemplate t;
        t.id = id;
        t.name = name;
        QCOMPARE(stampTemplateDisplayName(t), shown);
    }

    // A new design named "Мой штамп": its pair, as jq reads the JSON.
    void saveNew()
    {
        // Starts from a built-in design, so the save has to turn it into the user's own: the id,
        // the trimmed name and the built-in mark are all updated in the caller's object.
        SignatureStampTemplate t = SignatureStamps::defaultSignatureStampTemplate();
        t.name = QStringLiteral("  Мой штамп ");
        // With no picture in the design the save writes the default one to the PNG, 1180 by 490,
        // while the caller's image stays null.
        t.image = QImage();
        // The marker text shows that a successful save does not write to the error string.
        QString error = QStringLiteral("untouched");
        QVERIFY(saveSignatureStampTemplate(t, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(t.id, QStringLiteral("мой-штамп"));
        QCOMPARE(t.name, QStringLiteral("Мой штамп"));
        QVERIFY(!t.builtIn);
        QVERIFY(t.image.isNull());  // the stored default picture is not taken in
        QCOMPARE(QImage(inFolder("мой-штамп.png")).size(), QSize(1180, 490));

        const QString json = inFolder("мой-штамп.json");
        // An outside JSON reader checks the file, so a mistake shared by the store's writer and
        // reader would not go unseen. The -c option prints on one line, and trimming takes off the
        // final line break.
        const auto jq = [&](const QString &filter) {
            const testsupport::ToolResult r = testsupport::run("jq", {"-c", filter, json});
            return QString::fromUtf8(r.out).trimmed();
        };
        QCOMPARE(jq(".image"), QStringLiteral("\"мой-штамп.png\""));
        QCOMPARE(jq(".id"), QStringLiteral("\"мой-штамп\""));
        // Collecting the key lists and removing duplicates leaves a single list of twelve keys,
        // which proves that all the variables are written with the same complete set. jq sorts the
        // keys, so their order in the file does not matter.
        QCOMPARE(jq("[.variables[] | keys] | unique"),
            QStringLiteral("[[\"alignment\",\"autoFit\",\"bold\",\"color\",\"font\",\"fontSizePx\","
                           "\"h\",\"italic\",\"text\",\"w\",\"x\",\"y\"]]"));
        // The colour is written with its alpha first: ff, then 0f172a.
        QCOMPARE(jq("[.variables[].color] | unique"), QStringLiteral("[\"#ff0f172a\"]"));
        QCOMPARE(jq(".variables[4].font"), QStringLiteral("\"Consolas\""));
        QCOMPARE(jq(".variables[1].h"), QStringLiteral("0.07"));

        // Read back, it is the design that was saved.
        const SignatureStampTemplate back = loadSignatureStampTemplateFromJson(json, {});
        QCOMPARE(back.variables.size(), 5);
        QCOMPARE(back.variables[1].text, t.variables[1].text);
        QCOMPARE(back.variables[1].rect, t.variables[1].rect);
    }

    void numberedIds_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("free") << QStringList() << "Мой штамп" << "мой-штамп";
        // A taken id gets the first free number, starting at 2. The next row shows that a picture
        // without a JSON file takes the id too, since saving over it would destroy the picture.
        QTest::newRow("pair taken") << QStringList{"мой-штамп.json", "мой-штамп.png"} << "Мой штамп"
                                    << "мой-штамп-2";
        QTest::newRow("picture alone takes it") << QStringList{"мой-штамп.png"} << "Мой штамп"
                                                << "мой-штамп-2";
        QTest::newRow("two taken") << QStringList{"мой-штамп.json", "мой-штамп-2.json"}
                                   << "Мой штамп" << "мой-штамп-3";
        // A blank name is replaced by "Штамп" before the id is made, so the id is "штамп" and not
        // the rule's own "stamp".
        QTest::newRow("blank name") << QStringList() << "  " << "штамп";
        QTest::newRow("blank name taken") << QStringList{"штамп.json"} << "" << "штамп-2";
        // A number never pushes a long id past 64 characters.
        QTest::newRow("long")
            << QStringList{QString("l").repeated(64) + ".json"} << QString("l").repeated(70)
            << QString("l").repeated(62) + "-2";
    }
    void numberedIds()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, id);
        // All the names get the same JSON text, even those ending in .png, because a taken id is
        // judged by the file being there. For the "long" row the 70 letters are cut to 64, that id
        // is taken, and 62 letters plus "-2" make 64 again.
        for (const QString &file : present)
            writeFile(inFolder(file), kOneVariable);
        SignatureStampTemplate t;
        t.name = name;
        t.variables = SignatureStamps::defaultSignatureStampVariables();
        QVERIFY(saveSignatureStampTemplate(t));
        QCOMPARE(t.id, id);
        // If the rule changed a numbered id, the design would come back from its file under
        // another id than the one the caller was given.
        QCOMPARE(safeSignatureStampTemplateId(t.id), t.id);
        QVERIFY(QFileInfo::exists(inFolder(id + ".json")));
        QVERIFY(QFileInfo::exists(inFolder(id + ".png")));
        if (name.trimmed().isEmpty())
            QCOMPARE(t.name, QStringLiteral("Штамп"));
    }

    // A saved design keeps its id and replaces its pair; a built-in saved
    // becomes a new design.
    void saveAgain()
    {
        SignatureStampTemplate t;
        t.name = QStringLiteral("Мой штамп");
        t.variables = SignatureStamps::defaultSignatureStampVariables();
        QVERIFY(saveSignatureStampTemplate(t));
        // The first save put the id into t, and that id marks the next save as a replacement. The
        // new name changes the text in the file but not the id or the file names.
        t.name = QStringLiteral("Другое имя");
        t.variables.removeLast();
        QVERIFY(saveSignatureStampTemplate(t));
        QCOMPARE(t.id, QStringLiteral("мой-штамп"));
        QCOMPARE(savedIds(), QStringList{"мой-штамп"});
        // Five default variables less the one removed.
        QCOMPARE(loadSignatureStampTemplate("мой-штамп").variables.size(), 4);
        QCOMPARE(loadSignatureStampTemplate("мой-штамп").name, QStringLiteral("Другое имя"));

        // Here the id is not kept, although the design has one: the built-in mark makes the save
        // derive a new id from the name. The last check shows that the built-in can still be
        // fetched under its own id.
        SignatureStampTemplate mono = SignatureStamps::builtInSignatureStampTemplates().at(2);
        QVERIFY(saveSignatureStampTemplate(mono));
        QVERIFY(!mono.builtIn);
        QCOMPARE(mono.id, safeSignatureStampTemplateId(QStringLiteral("Строгий монохромный")));
        QCOMPARE(loadSignatureStampTemplate("builtin-mono").builtIn, true);
    }

    // The older single-design folder moves in as "Пользовательский" while no
    // design is saved; its own files stay.
    void legacyMove_data()
    {
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<bool>("byBuiltInFetch");
        QTest::addColumn<QString>("id");
        // The move uses the same numbering as a save. A picture alone takes the id, giving "-2",
        // yet it is no saved design, so it does not stop the move.
        QTest::newRow("free") << false << false << "пользовательский";
        QTest::newRow("name taken by a picture") << true << false << "пользовательский-2";
        // A folder named like a design file is no saved design.
        QTest::newRow("fetching a built-in, a folder named *.json")
            << false << true << "пользовательский";
    }
    void legacyMove()
    {
        QFETCH(bool, nameTaken);
        QFETCH(bool, byBuiltInFetch);
        QFETCH(QString, id);
        const QString legacyPicture
            = QDir(legacySignatureStampDir()).filePath(QStringLiteral("signature-stamp.png"));
        writePicture(legacyPicture, Qt::green);
        // The old name "Old" is there to show that the move replaces it, while the variables and
        // the picture are carried over.
        writeFile(legacySignatureStampJsonPath(), R"({"name": "Old", "variables": [{"text": "Z"}]})");
        if (nameTaken)
            writePicture(inFolder("пользовательский.png"));
        if (byBuiltInFetch) {
            // The built-in fetch needs no file of its own but still has to trigger the move, so
            // the pair is looked for before the first listing. The directory must not be taken for
            // a saved design, which would hold the move back.
            QVERIFY(QDir().mkpath(inFolder("folder.json")));
            QCOMPARE(loadSignatureStampTemplate("builtin-mono").id, QStringLiteral("builtin-mono"));
            QVERIFY(QFileInfo::exists(inFolder(id + ".json")));
        }
        const QList<SignatureStampTemplate> list = loadSignatureStampTemplates();
        // Six built-ins and the moved design; neither the lone picture nor the directory adds an
        // entry.
        QCOMPARE(list.size(), 7);
        QCOMPARE(list.last().id, id);
        QVERIFY(QFileInfo::exists(inFolder(id + ".json")));
        QCOMPARE(list.last().name, QStringLiteral("Пользовательский"));
        QCOMPARE(list.last().image.pixelColor(1, 1), QColor(Qt::green));
        QCOMPARE(list.last().variables.first().text, QStringLiteral("Z"));
        QVERIFY(QFileInfo::exists(legacySignatureStampJsonPath()));
        QVERIFY(QFileInfo::exists(legacyPicture));
        // Once a design is saved the move is not repeated.
        QCOMPARE(loadSignatureStampTemplates().size(), 7);
    }

    // Saving into a folder that refuses writes fails with its text and leaves
    // the earlier pair byte for byte.
    void failedSaveKeepsPair()
    {
        SignatureStampTemplate t;
        t.name = QStringLiteral("Мой штамп");
        t.variables = SignatureStamps::defaultSignatureStampVariables();
        QVERIFY(saveSignatureStampTemplate(t));
        const QByteArray json = testsupport::readAll(inFolder("мой-штамп.json"));
        const QByteArray png = testsupport::readAll(inFolder("мой-штамп.png"));
        QVERIFY(!json.isEmpty() && !png.isEmpty());

        // Without write permission on the folder no file can be created or replaced in it, while
        // reading still works for the ordinary user.
        QFile::setPermissions(signatureStampTemplatesDir(),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                | QFile::ReadGroup | QFile::ExeGroup);
        // The design keeps its id, so this save aims at the existing pair. Its content now differs
        // in both parts, so a write that did get through would change the bytes compared below.
        t.variables.clear();
        t.image = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
        t.image.fill(Qt::black);
        QString error;
        bool saved = true;
        {
            testsupport::AsOrdinaryUser user;
            saved = saveSignatureStampTemplate(t, &error);
        }
        // Write permission is given back for the steps below and for the clean-up before the next
        // test.
        QFile::setPermissions(signatureStampTemplatesDir(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        // The text about the picture shows that the picture is the first of the pair to be
        // written.
        QCOMPARE(error, QStringLiteral("Не удалось сохранить картинку шаблона штампа."));
        QCOMPARE(testsupport::readAll(inFolder("мой-штамп.json")), json);
        QCOMPARE(testsupport::readAll(inFolder("мой-штамп.png")), png);
        // Hidden files are counted too, so a temporary file left by the failed save would make the
        // count more than 2.
        QCOMPARE(QDir(signatureStampTemplatesDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // The settings file alone refuses the write: the picture, written
        // first, must not be left newer than its settings.
        const QString folder = signatureStampTemplatesDir();
        // With the folder and both files handed over, the ordinary user could write everything;
        // taking write permission from the JSON file afterwards makes it the one obstacle. The
        // save then gets past the picture and fails at the settings, so the earlier picture has to
        // be put back.
        QVERIFY(testsupport::giveToOrdinaryUser(folder));
        QVERIFY(testsupport::giveToOrdinaryUser(inFolder("мой-штамп.png")));
        QVERIFY(testsupport::giveToOrdinaryUser(inFolder("мой-штамп.json")));
        QFile::setPermissions(inFolder("мой-штамп.json"), QFile::ReadOwner | QFile::ReadOther);
        {
            testsupport::AsOrdinaryUser user;
            saved = saveSignatureStampTemplate(t, &error);
        }
        QVERIFY(!saved);
        // Just the fixed beginning is compared; what follows the colon is left open.
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить настройки переменных штампа: ")),
            qPrintable(error));
        QCOMPARE(testsupport::readAll(inFolder("мой-штамп.json")), json);
        QCOMPARE(testsupport::readAll(inFolder("мой-штамп.png")), png);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // A folder that cannot be made: the first text.
        QDir(signatureStampTemplatesDir()).removeRecursively();
        // A plain file now stands where the folder should be, so making the folder fails whatever
        // rights the test has.
        writeFile(QFileInfo(signatureStampTemplatesDir()).absolutePath() + "/signature-stamps", "x");
        QVERIFY(!saveSignatureStampTemplate(t, &error));
        QCOMPARE(error, QStringLiteral("Не удалось создать папку шаблонов штампа."));
        // init() removes folders and would leave this plain file in place, where it would block
        // the saves of later tests.
        QFile::remove(signatureStampTemplatesDir());
    }
};

// The main function made here sets up the Qt application and runs the slots. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestStampTemplateStore)
#include "tst_stamptemplatestore.moc"
