// The start-up's repair of the per-user PDF registration, over a private
// XDG folder: broken entries of the program are mended, nothing is created,
// a choice of another program stays, and a second run changes nothing.
// desktop-file-validate judges the launcher entry that the repair leaves.

#include "app/fileassociation.h"
#include "platform/association/xdgassociationstore.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

// The space in the folder name makes the Exec value need quotes. mended() and the "stale command"
// row spell this path out by hand, so a change here has to be made there too.
const QString kExe = QStringLiteral("/opt/qorl quillop/bin/qorl-quillop");

// A file that cannot be opened gives a null array. QByteArray compares null and empty as equal, so
// a missing file and an empty one look the same to QCOMPARE; tests that care check existence
// separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates, so a second call replaces the content, which the icon test relies
// on. The file is closed when the helper returns, so a store created afterwards sees the full
// bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing folders, and the tests pass paths whose parent folders do not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A launcher entry as the repair leaves it for kExe, with `extra` lines first.
QByteArray mended(const QByteArray &extra = QByteArray())
{
    // `extra` lands directly under the group header and must bring its own line ends. The order
    // Type, Name, Exec, Icon, MimeType matters, because the results are compared as whole texts:
    // it is the order in which the repair adds keys to an entry that lacks them.
    return "[Desktop Entry]\n" + extra
        + "Type=Application\n"
          "Name=КОРЛ PDF Редактор\n"
          "Exec=\"/opt/qorl quillop/bin/qorl-quillop\" %F\n"
          "Icon=qorl-quillop\n"
          "MimeType=application/pdf;\n";
}

} // namespace

// Each test builds a store over files in its own temporary folder, lets PdfFileAssociations work
// on it and then compares the files on disk. The store gets its two locations as arguments, so the
// registration of the user who runs the tests stays out of it.
class TestFileAssociation : public QObject
{
    Q_OBJECT
private slots:
    // A row gives the two files before the run, the path of the program, the expected return value
    // and the two files afterwards. "changed" has to be true exactly when one of the files differs
    // after the run, which the rows keep by hand.
    void repair_data()
    {
        QTest::addColumn<QByteArray>("entry"); // null: no launcher entry
        QTest::addColumn<QByteArray>("mimeapps"); // null: no mimeapps.list
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QByteArray>("entryAfter");
        QTest::addColumn<QByteArray>("mimeappsAfter");

        // Default-constructed and therefore null, which repair() reads as "no such file". An empty
        // but non-null array would instead create an empty file.
        const QByteArray none;
        const QByteArray good = mended();
        QTest::newRow("nothing registered") << none << none << kExe << false << none << none;
        QTest::newRow("already right") << good << none << kExe << false << good << none;
        // Hidden=true makes a desktop treat the entry as deleted. The flag goes and the missing
        // keys are filled in, so the result equals mended() without a trace of the old line.
        QTest::newRow("only a hidden flag") << QByteArray("[Desktop Entry]\nHidden=true\n") << none
                                            << kExe << true << mended() << none;
        // Changes happen in place and inside [Desktop Entry] alone: Name and Exec are replaced,
        // application/pdf is appended behind image/png. The existing Icon, the translated
        // Name[de], the comment line and the Exec of the action group stay as they were.
        QTest::newRow("stale command, other keys kept")
            << QByteArray("# made by the installer\n[Desktop Entry]\nType=Application\n"
                          "Name=Old\nName[de]=Alt\nComment=PDF\nExec=/old/qorl-quillop %f\n"
                          "Icon=/opt/qorl/icon.svg\nMimeType=image/png;\nCategories=Office;\n\n"
                          "[Desktop Action new]\nName=New\nExec=/old/qorl-quillop\n")
            << none << kExe << true
            << QByteArray("# made by the installer\n[Desktop Entry]\nType=Application\n"
                          "Name=КОРЛ PDF Редактор\nName[de]=Alt\nComment=PDF\n"
                          "Exec=\"/opt/qorl quillop/bin/qorl-quillop\" %F\n"
                          "Icon=/opt/qorl/icon.svg\nMimeType=image/png;application/pdf;\n"
                          "Categories=Office;\n\n"
                          "[Desktop Action new]\nName=New\nExec=/old/qorl-quillop\n")
            << none;
        // Paths are compared with letter case, since /OPT and /opt are two folders on Linux. The
        // file name of the program itself is matched without it, as a later row shows.
        QTest::newRow("command differs in letter case")
            << QByteArray(mended()).replace("/opt/qorl quillop", "/OPT/qorl quillop") << none
            << kExe << true << mended() << none;
        // Both keys can defeat a correct Exec line: DBusActivatable makes the desktop start the
        // program over D-Bus, and a TryExec that names a missing file makes it ignore the entry.
        QTest::newRow("launch overrides removed")
            << mended("DBusActivatable=true\nTryExec=/old/qorl-quillop\n") << none << kExe << true
            << mended() << none;
        // The first Exec is already right and the appended one is the surplus. The key keeps its
        // first position, the second line disappears, and the run still counts as a change.
        QTest::newRow("duplicate key folded") << QByteArray(mended()).append("Exec=/elsewhere %f\n")
                                              << none << kExe << true << mended() << none;

        // The program stands in the removed list, but the default is another program's. That is
        // taken as the user's choice, so the removal stays and the text comes back byte for byte.
        const QByteArray foreign
            = "[Default Applications]\napplication/pdf=evince.desktop;\n"
              "[Removed Associations]\napplication/pdf=qorl-quillop.desktop;\n";
        QTest::newRow("foreign default left alone")
            << none << foreign << kExe << false << none << foreign;
        // Here the list contradicts itself: the program is the default and also removed. The one
        // id is cut out of the removed list, while okular.desktop, the comment, the blank line and
        // the text/plain default survive.
        QTest::newRow("user's default freed")
            << none
            << QByteArray("# mine\n[Default Applications]\napplication/pdf=qorl-quillop.desktop;\n"
                          "text/plain=gedit.desktop;\n\n[Removed Associations]\n"
                          "application/pdf=qorl-quillop.desktop;okular.desktop;\n")
            << kExe << true << none
            << QByteArray("# mine\n[Default Applications]\napplication/pdf=qorl-quillop.desktop;\n"
                          "text/plain=gedit.desktop;\n\n[Removed Associations]\n"
                          "application/pdf=okular.desktop;\n");
        // An added association counts like a default as a sign that the user wants the program.
        // The removed list held nothing else, so the whole key line goes, yet its group header
        // stays behind empty.
        QTest::newRow("added association freed")
            << good
            << QByteArray("[Added Associations]\napplication/pdf=qorl-quillop.desktop;\n"
                          "[Removed Associations]\napplication/pdf=qorl-quillop.desktop;\n")
            << kExe << true << good
            << QByteArray("[Added Associations]\napplication/pdf=qorl-quillop.desktop;\n"
                          "[Removed Associations]\n");

        // This entry would be mended for a suitable path, as the row with the capital letters
        // proves. An unchanged result in the other rows therefore means that the path was turned
        // down, not that there was nothing to do.
        const QByteArray broken = "[Desktop Entry]\nType=Application\nName=X\nExec=/old %f\n";
        QTest::newRow("copy under another name")
            << broken << none << QStringLiteral("/opt/x/qorl-quillop-copy") << false << broken
            << none;
        // The name test ignores letter case, but the path goes into Exec with the spelling it was
        // given.
        QTest::newRow("letter case of the name ignored")
            << broken << none << QStringLiteral("/opt/x/Qorl-Quillop") << true
            << QByteArray("[Desktop Entry]\nType=Application\nName=КОРЛ PDF Редактор\n"
                          "Exec=\"/opt/x/Qorl-Quillop\" %F\nIcon=qorl-quillop\n"
                          "MimeType=application/pdf;\n")
            << none;
        QTest::newRow("double quote in path")
            << broken << none << QStringLiteral("/opt/a\"b/qorl-quillop") << false << broken
            << none;
        // Written as it is, this path would end the Exec line after "/opt/a" and start a second
        // Exec key. The part behind the last slash is still qorl-quillop, so it is not the name
        // check that stops the repair.
        QTest::newRow("line break in path")
            << broken << none << QStringLiteral("/opt/a\nExec=x/qorl-quillop") << false << broken
            << none;
    }

    // Runs the repair twice over the same files. The first run is checked by its return value, by
    // which files exist and by their text; the second must report no change, which would fail if
    // the repair wrote something that it judges broken itself.
    void repair()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, mimeapps);
        QFETCH(QString, exe);
        QFETCH(bool, changed);
        QFETCH(QByteArray, entryAfter);
        QFETCH(QByteArray, mimeappsAfter);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The folders "data" and "config" come into being through writeFile() alone. In the
        // "nothing registered" row neither exists, so the store also has to cope with missing
        // folders.
        const QString apps = root.filePath("data/applications");
        const QString list = root.filePath("config/mimeapps.list");
        const QString entryPath = apps + "/qorl-quillop.desktop";
        if (!entry.isNull())
            writeFile(entryPath, entry);
        if (!mimeapps.isNull())
            writeFile(list, mimeapps);

        {
            // The block ends the first store before the files are read, so the comparison sees
            // what reached the disk, and the second run starts from a new object.
            XdgAssociationStore store(apps, list, PdfFileAssociations::desktopId());
            QCOMPARE(PdfFileAssociations::repairOverrides(store, exe), changed);
        }
        // Existence is compared on its own because readFile() gives the same result for a missing
        // file and an empty one.
        QCOMPARE(QFileInfo::exists(entryPath), !entryAfter.isNull());
        QCOMPARE(QFileInfo::exists(list), !mimeappsAfter.isNull());
        // Compared as QString so that a failure prints the Cyrillic name readably instead of as
        // escaped bytes.
        QCOMPARE(QString::fromUtf8(readFile(entryPath)), QString::fromUtf8(entryAfter));
        QCOMPARE(QString::fromUtf8(readFile(list)), QString::fromUtf8(mimeappsAfter));

        // A second run finds nothing to mend.
        XdgAssociationStore again(apps, list, PdfFileAssociations::desktopId());
        QVERIFY(!PdfFileAssociations::repairOverrides(again, exe));
        QCOMPARE(readFile(entryPath), entryAfter);
    }

    // The paths differ in what Exec demands of them: nothing special, quotes for a space, and
    // escapes for the dollar sign, backquote, percent sign and backslash. None of them has to
    // exist, since the repair takes the path as text.
    void validatorAcceptsTheEntry_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/qorl-quillop");
        QTest::newRow("space") << kExe;
        QTest::newRow("shell characters")
            << QStringLiteral("/home/u/$HOME `x` 50% \\ ;/qorl-quillop");
    }

    void validatorAcceptsTheEntry()
    {
        QFETCH(QString, exe);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString apps = root.filePath("applications");
        const QString entryPath = apps + "/qorl-quillop.desktop";
        // The repair creates no entry, so one has to be there first. This one lacks every key that
        // the validator asks for, which leaves the result entirely to the repair.
        writeFile(entryPath, "[Desktop Entry]\nHidden=true\n");
        XdgAssociationStore store(
            apps, root.filePath("mimeapps.list"), PdfFileAssociations::desktopId());
        QVERIFY(PdfFileAssociations::repairOverrides(store, exe));

        const auto r = testsupport::run("desktop-file-validate", { entryPath });
        QVERIFY2(r.started, "desktop-file-validate is missing (scripts/setup.sh installs it)");
        // Warnings and hints of the validator do not fail the test; a non-zero exit code or an
        // "error:" in its output does.
        QVERIFY2(r.exitCode == 0 && !r.out.contains("error:"), r.out.constData());

        // The command the desktop would run names the executable as one argument.
        const QString exec = *store.entryValue("Exec");
        QCOMPARE(exec, PdfFileAssociations::execCommand(exe));
        // The closing quote stands before %F, because the desktop entry standard does not allow a
        // field code inside a quoted argument.
        QVERIFY(exec.endsWith(QLatin1String("\" %F")));
    }

    // The entry is a symbolic link to a file outside the applications folder. Its content is
    // broken in a way that is mended in a plain file, so the unchanged target shows that the
    // repair does not write through the link.
    void linkedEntryIsLeftAlone()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = root.filePath("system/qorl-quillop.desktop");
        const QByteArray broken = "[Desktop Entry]\nType=Application\nName=X\nExec=/old %f\n";
        writeFile(target, broken);
        QDir().mkpath(root.filePath("applications"));
        QVERIFY(QFile::link(target, root.filePath("applications/qorl-quillop.desktop")));
        XdgAssociationStore store(root.filePath("applications"), root.filePath("mimeapps.list"),
            PdfFileAssociations::desktopId());
        QVERIFY(!PdfFileAssociations::repairOverrides(store, kExe));
        QCOMPARE(readFile(target), broken);
    }

    void unreadableListIsNeverRewritten()
    {
        // A list that is not UTF-8 cannot be edited without losing bytes.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Without the last line this list would be edited, because the program is both default and
        // removed. The bytes FF and FE cannot occur in UTF-8, so they alone decide the outcome.
        const QByteArray bytes = "[Default Applications]\napplication/pdf=qorl-quillop.desktop;\n"
                                 "[Removed Associations]\napplication/pdf=qorl-quillop.desktop;\n"
                                 "x-junk=\xff\xfe;\n";
        writeFile(root.filePath("mimeapps.list"), bytes);
        XdgAssociationStore store(root.filePath("applications"), root.filePath("mimeapps.list"),
            PdfFileAssociations::desktopId());
        QVERIFY(!PdfFileAssociations::repairOverrides(store, kExe));
        QCOMPARE(readFile(root.filePath("mimeapps.list")), bytes);
    }

    // The icon belongs to an entry whose Icon key names it. An entry with a path of its own, or no
    // entry, must lead to no copy.
    void iconIsInstalledForTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry"); // null: no launcher entry
        QTest::addColumn<bool>("installed");
        QTest::newRow("entry names the icon") << mended() << true;
        QTest::newRow("installer chose another icon")
            << QByteArray("[Desktop Entry]\nType=Application\nName=X\nIcon=/opt/qorl/icon.svg\n")
            << false;
        QTest::newRow("no entry") << QByteArray() << false;
    }
    // Checks the first copy, a repeated call and the replacement of a differing file, in that
    // order. Each step needs the file that the step before left behind.
    void iconIsInstalledForTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, installed);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString data = root.filePath("data");
        const QString apps = data + "/applications";
        if (!entry.isNull())
            writeFile(apps + "/qorl-quillop.desktop", entry);
        const QString icon = data + "/icons/hicolor/scalable/apps/qorl-quillop.svg";
        const QByteArray bytes = readFile(":/resources/icons/qorl-app.svg");
        // If the resource were not built into the test, readFile() would return nothing and the
        // comparisons below would have no meaning.
        QVERIFY(bytes.contains("<svg"));

        XdgAssociationStore store(
            apps, root.filePath("mimeapps.list"), PdfFileAssociations::desktopId());
        QCOMPARE(PdfFileAssociations::installIcon(store, data), installed);
        QCOMPARE(QFileInfo::exists(icon), installed);
        if (!installed)
            return;
        QCOMPARE(readFile(icon), bytes);
        QVERIFY(!PdfFileAssociations::installIcon(store, data)); // already there
        writeFile(icon, "<svg>old</svg>");
        QVERIFY(PdfFileAssociations::installIcon(store, data)); // replaced when different
        QCOMPARE(readFile(icon), bytes);
    }

    void desktopDatabaseRefreshed()
    {
        // The change notice rebuilds the MIME cache of the applications folder.
        if (QStandardPaths::findExecutable("update-desktop-database").isEmpty())
            QSKIP("update-desktop-database is not installed");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString apps = root.filePath("applications");
        // The entry has no MimeType key yet, so the PDF line in the cache can come only from the
        // key that the repair adds.
        writeFile(apps + "/qorl-quillop.desktop", "[Desktop Entry]\nType=Application\nName=X\n");
        XdgAssociationStore store(
            apps, root.filePath("mimeapps.list"), PdfFileAssociations::desktopId());
        QVERIFY(PdfFileAssociations::repairOverrides(store, kExe));
        // The cache is read straight after this call, so notifyChanged() must not return before
        // the tool has finished writing.
        store.notifyChanged();
        QVERIFY(
            readFile(apps + "/mimeinfo.cache").contains("application/pdf=qorl-quillop.desktop;"));
    }
};

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFileAssociation)
#include "tst_fileassociation.moc"
