// The desktop's applications for a file type over private XDG folders: the
// association lists, caches and launcher entries decide which entries are
// offered and in what order; Exec lines are taken apart by the quoting rules
// and started without a shell, whatever the file name and arguments hold.

#include "platform/imageeditors/desktopapplications.h"
#include "platform/imageeditors/desktopexec.h"
#include "platform/association/xdgkeyfile.h"
#include "tests/support/xdgtestfolders.h"

#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kPng = QStringLiteral("image/png");

QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return XdgTestFolders::entry(name, exec, extra);
}

QStringList ids(const QList<DesktopApplication> &apps)
{
    QStringList out;
    for (const DesktopApplication &app : apps)
        out << app.desktopId;
    return out;
}

// Splits on NUL, the one byte no argument can hold. The script ends each argument with one, so the
// last is cut off first: "a\0b\0" gives a and b, not a third empty item. An unreadable file gives
// an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\0')))
        text.chop(1);
    return text.split(QLatin1Char('\0'));
}

} // namespace

class TestDesktopApplications : public QObject
{
    Q_OBJECT
private slots:
    // "command" holds the program and its arguments after expansion; it stays empty in the invalid
    // rows, which are checked no further than split().
    void execLine_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("takesFiles");
        QTest::addColumn<QStringList>("command"); // program, then arguments

        // One path with spaces, both kinds of quotes and a command substitution: it must come out
        // as one argument, unchanged. execLine() uses the same text for fields.file.
        const QString f = QStringLiteral("/tmp/a b/it's \"q\" $(touch x)/page.png");
        QTest::newRow("plain") << "editor %f" << true << true << QStringList { "editor", f };
        QTest::newRow("quoted program, list code")
            << "\"/opt/my editor/bin/ed\"  --open\t%F" << true << true
            << QStringList { "/opt/my editor/bin/ed", "--open", f };
        QTest::newRow("escapes inside quotes")
            << "ed \"a \\\"q\\\" \\$(touch x) \\\\ \\`b\\`\" %u" << true << true
            << QStringList { "ed", "a \"q\" $(touch x) \\ `b`", f };
        QTest::newRow("code inside an argument")
            << "ed --file=%f" << true << true << QStringList { "ed", "--file=" + f };
        // %i becomes two arguments, --icon and the icon; %c is the name, %k the entry's path, %% a
        // percent sign. %d, %D, %n, %v and %m leave nothing behind, not even an empty argument.
        QTest::newRow("other codes")
            << "ed %i %c %k %d %D %n %v %m %% %U" << true << true
            << QStringList { "ed", "--icon", "paint-icon", "Paint", "/apps/paint.desktop", "%", f };
        // Quoted, escaped or written after a doubled percent, %f is plain text, so the line has no
        // file code and takesFiles() is false.
        QTest::newRow("quoted code is literal")
            << "ed \"%f\" \\%f %%f" << true << false << QStringList { "ed", "%f", "%f", "%f" };
        QTest::newRow("empty quoted argument stays")
            << "ed \"\" %f" << true << true << QStringList { "ed", "", f };
        QTest::newRow("single quotes") << "sh -c 'ed \"$1\"' sh %f" << true << true
                                       << QStringList { "sh", "-c", "ed \"$1\"", "sh", f };
        QTest::newRow("no file code")
            << "ed --new" << true << false << QStringList { "ed", "--new" };
        QTest::newRow("open quote") << "ed \"%f" << false << false << QStringList();
        // The program must be known before any file is put in, so a code in its place makes the
        // line invalid.
        QTest::newRow("code as program") << "%f" << false << false << QStringList();
        QTest::newRow("empty") << "  " << false << false << QStringList();
    }
    void execLine()
    {
        QFETCH(QString, exec);
        QFETCH(bool, valid);
        QFETCH(bool, takesFiles);
        QFETCH(QStringList, command);

        QList<DesktopExec::Token> tokens;
        QCOMPARE(DesktopExec::split(exec, &tokens), valid);
        if (!valid)
            return;
        QCOMPARE(DesktopExec::takesFiles(tokens), takesFiles);
        DesktopExec::Fields fields;
        fields.file = QStringLiteral("/tmp/a b/it's \"q\" $(touch x)/page.png");
        fields.name = QStringLiteral("Paint");
        fields.icon = QStringLiteral("paint-icon");
        fields.entryPath = QStringLiteral("/apps/paint.desktop");
        QCOMPARE(
            QStringList(DesktopExec::programName(tokens)) + DesktopExec::arguments(tokens, fields),
            command);
    }

    // Every rule of the lookup in one set of folders: the expected ids are
    // the ones offered, in the order of preference.
    void associations()
    {
        XdgTestFolders xdg;
        const QString editor
            = xdg.write(QStringLiteral("bin/qorl-test-editor"), "#!/bin/sh\nexit 0\n", true);
        xdg.write(QStringLiteral("bin/not-executable"), "#!/bin/sh\n");
        const QByteArray ok = "qorl-test-editor %f";
        const QByteArray png = "MimeType=image/jpeg;image/png;\n";
        const QString user = QStringLiteral("data/applications/");
        const QString local = QStringLiteral("local-data/applications/");
        const QString sys = QStringLiteral("system-data/applications/");

        // The user's entries mask the system's by desktop id, hidden or not.
        xdg.write(user + "dup.desktop", entry("Brush", ok, png));
        xdg.write(sys + "dup.desktop", entry("Old Brush", ok, png));
        // This entry has neither name nor program, yet it takes the id, so the complete system
        // entry behind it is not offered.
        xdg.write(user + "masked.desktop", "[Desktop Entry]\nHidden=true\n");
        xdg.write(sys + "masked.desktop", entry("Masked", ok, png));
        // Kept: a folder below "applications", NoDisplay, an absolute program
        // with a TryExec that resolves, a program on the search path.
        xdg.write(user + "kde/paint.desktop", entry("Paint", ok, png));
        xdg.write(local + "nodisplay.desktop", entry("Quiet", ok, png + "NoDisplay=true\n"));
        xdg.write(sys + "absolute.desktop",
            entry("Absolute", QFile::encodeName(editor) + " %U",
                png + "TryExec=qorl-test-editor\nOnlyShowIn=GNOME;\n"));
        // Listed by the cache only, or named by the lists.
        xdg.write(sys + "cached.desktop", entry("Cached", ok));
        // gone.desktop has a place in the cache but no file, and is dropped; other.desktop stands
        // on the JPEG line, which must not count for PNG.
        xdg.write(sys + "mimeinfo.cache",
            "[MIME Cache]\nimage/jpeg=other.desktop;\nimage/png=cached.desktop;gone.desktop;\n");
        xdg.write(sys + "added.desktop", entry("Added", ok, "MimeType=image/jpeg;\n"));
        xdg.write(sys + "default.desktop", entry("Default", ok));
        // Claims PNG itself and is named as a default in the system's list, but the user's removal
        // outweighs both.
        xdg.write(sys + "removed.desktop", entry("Removed", ok, png));
        xdg.write(QStringLiteral("config/mimeapps.list"),
            "[Added Associations]\nimage/png=added.desktop;missing.desktop;\n"
            "[Removed Associations]\nimage/png=removed.desktop;\n");
        xdg.write(QStringLiteral("system-config/test-mimeapps.list"),
            "[Default Applications]\nimage/png=default.desktop;removed.desktop;\n");
        // Not offered.
        const QList<QPair<QString, QByteArray>> refused = {
            { "other-type.desktop", entry("Jpeg", ok, "MimeType=image/jpeg;\n") },
            { "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n" + png },
            { "hidden.desktop", entry("Hidden", ok, png + "Hidden=true\n") },
            { "terminal.desktop", entry("Terminal", ok, png + "Terminal=true\n") },
            { "kde-only.desktop", entry("Kde", ok, png + "OnlyShowIn=KDE;\n") },
            { "not-here.desktop", entry("NotHere", ok, png + "NotShowIn=KDE;GNOME;\n") },
            { "no-program.desktop", entry("Gone", "/nonexistent/ed %f", png) },
            { "relative.desktop", entry("Relative", "bin/qorl-test-editor %f", png) },
            { "not-executable.desktop", entry("NoExec", "not-executable %f", png) },
            { "tryexec.desktop", entry("TryExec", ok, png + "TryExec=/nonexistent/ed\n") },
            { "no-file.desktop", entry("NoFile", "qorl-test-editor", png) },
            { "no-name.desktop", entry("", ok, png) },
            { "open-quote.desktop", entry("Quote", "qorl-test-editor \"%f", png) },
        };
        // All go in the system folder, so a single one let through adds its id to the result. Some
        // differ narrowly from good entries: relative.desktop names the real program, but by a
        // path with a slash that does not start at the root.
        for (const auto &[name, text] : refused)
            xdg.write(sys + name, text);

        const QList<DesktopApplication> apps = DesktopApplications::forMimeType(kPng, "C");
        // The ids from the configuration lists come first, the user's added one before the
        // system's default. Then come the folders: the user's, the local one and the system's,
        // where the entry from the cache precedes the one that only declares the type itself.
        QCOMPARE(ids(apps),
            QStringList({ "added.desktop", "default.desktop", "dup.desktop", "kde-paint.desktop",
                "nodisplay.desktop", "cached.desktop", "absolute.desktop" }));
        QCOMPARE(apps.at(2).name, QStringLiteral("Brush"));
        QCOMPARE(apps.at(2).entryPath, xdg.path(user + "dup.desktop"));
        // Entry 3 gives a bare program name and entry 6 the full path; both end up as the full
        // path.
        QCOMPARE(apps.at(3).program, editor);
        QCOMPARE(apps.at(6).program, editor);
    }

    void localizedName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("C") << "C.UTF-8"
                           << "Paint";
        QTest::newRow("language") << "ru_RU.UTF-8"
                                  << "Рисование";
        QTest::newRow("country first") << "pt_BR.UTF-8"
                                       << "Pintura BR";
        QTest::newRow("country falls back") << "pt_PT"
                                            << "Pintura";
        // The encoding sits between country and modifier; sr@latin has to win over plain sr, which
        // would give the Cyrillic name.
        QTest::newRow("modifier") << "sr_RS.UTF-8@latin"
                                  << "Slikanje";
        // Name[de] exists but is empty, so the unlocalized name is used.
        QTest::newRow("unknown") << "de_DE"
                                 << "Paint";
    }
    void localizedName()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        XdgTestFolders xdg;
        xdg.write(QStringLiteral("bin/qorl-test-editor"), "#!/bin/sh\n", true);
        const QString path = xdg.write(QStringLiteral("paint.desktop"),
            entry("Paint", "qorl-test-editor %f",
                "Name[ru]=Рисование\nName[pt]=Pintura\nName[pt_BR]=Pintura BR\n"
                "Name[sr]=Сликање\nName[sr@latin]=Slikanje\nName[de]=\n"));
        const std::optional<DesktopApplication> app
            = DesktopApplications::readEntry(path, QStringLiteral("paint.desktop"), locale);
        QVERIFY(app);
        QCOMPARE(app->name, name);
    }

    // Entries, lists and caches that are links to a device or are pipes are
    // passed over at once; the regular entries beside them are still offered.
    void filesThatAreNotFiles()
    {
        XdgTestFolders xdg;
        xdg.writePngEditors();
        // Reading /dev/zero never reaches an end, so a loader that opened the link and read it
        // through would hang.
        const auto linkToZero = [&xdg](const QString &relative) {
            const QString path = xdg.path(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        };
        // Opening a pipe for reading waits for a writer, and none comes here.
        const auto pipe = [&xdg](const QString &relative) {
            const QString path = xdg.path(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        };
        linkToZero(QStringLiteral("config/mimeapps.list"));
        linkToZero(QStringLiteral("data/applications/zero.desktop"));
        linkToZero(QStringLiteral("system-data/applications/mimeinfo.cache"));
        pipe(QStringLiteral("config/gnome-mimeapps.list"));
        pipe(QStringLiteral("local-data/applications/pipe.desktop"));
        // Names both special entries, so they are looked up by id as well as found in their
        // folders.
        xdg.write(QStringLiteral("system-config/mimeapps.list"),
            "[Default Applications]\nimage/png=zero.desktop;pipe.desktop;\n");

        QStringList offered = ids(DesktopApplications::forMimeType(kPng, "C"));
        offered.sort();
        QCOMPARE(offered, QStringList({ "a-brush.desktop", "b-paint.desktop" }));

        // The loader itself: nothing read, nothing to write back.
        XdgKeyFile zero;
        QVERIFY(!zero.load(xdg.path(QStringLiteral("config/mimeapps.list"))));
        QVERIFY(!zero.isLoaded());
        // Saving is tied to a successful load, so a file that could not be read is not replaced by
        // an empty one.
        QVERIFY(!zero.save(xdg.path(QStringLiteral("config/mimeapps.list"))));
        // A regular file past the limit is refused by what is read.
        const QString large = xdg.write(
            QStringLiteral("large.desktop"), "[Desktop Entry]\n" + QByteArray(5 << 20, '#'));
        XdgKeyFile big;
        QVERIFY(!big.load(large));
        QVERIFY(!big.isLoaded());
    }

    // The file and the arguments reach the program exactly as they are, and
    // nothing in them is run: no file "x" appears anywhere.
    void launchWithoutShell()
    {
        XdgTestFolders xdg;
        QTemporaryDir work;
        const QString oldCwd = QDir::currentPath();
        // Declared after work, so it runs first on the way out: the process leaves the folder
        // before QTemporaryDir removes it.
        const auto restoreCwd = qScopeGuard([&oldCwd] { QDir::setCurrent(oldCwd); });
        QVERIFY(QDir::setCurrent(work.path()));
        const QString folder = xdg.path(QStringLiteral("my tools"));
        const QString record = xdg.path(QStringLiteral("record"));
        // Each argument is written with a NUL after it to a .tmp file, which is then renamed. The
        // test waits only for "record" to exist, so it must appear complete.
        const QString script = xdg.write(QStringLiteral("my tools/rec.sh"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                + QFile::encodeName(record) + ".tmp\"\nmv \"" + QFile::encodeName(record)
                + ".tmp\" \"" + QFile::encodeName(record) + "\"\n",
            true);
        // Two layers of escaping: the file holds \\" and \\$; reading the value as a desktop entry
        // string leaves \" and \$, and the Exec quoting rules leave " and $. Path names the folder
        // the program starts in.
        xdg.write(QStringLiteral("data/applications/rec.desktop"),
            entry("Rec",
                "\"" + QFile::encodeName(script)
                    + "\" --title \"it's \\\\\"q\\\\\" \\\\$(touch x)\" %f",
                "MimeType=image/png;\nPath=" + QFile::encodeName(folder) + "\n"));
        const QString file = xdg.write(QStringLiteral("it's \"q\" $(touch x) dir/page.png"), "png");

        const QList<DesktopApplication> apps = DesktopApplications::forMimeType(kPng, "C");
        QCOMPARE(apps.size(), 1);
        int error = -1;
        QVERIFY(DesktopApplications::launch(apps.first(), file, &error));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        QCOMPARE(readLines(record), QStringList({ "--title", "it's \"q\" $(touch x)", file }));
        // A stray touch would leave x in its working folder: the test's own, the entry's Path, the
        // picture's folder or the top one.
        for (const QString &dir :
            { work.path(), folder, QFileInfo(file).absolutePath(), xdg.path(QString()) })
            QVERIFY2(!QFileInfo::exists(dir + QStringLiteral("/x")), qPrintable(dir));

        // A program removed after the list was made is reported, not run.
        QVERIFY(QFile::remove(script));
        // The list still holds the entry; launch() has to check the program again rather than rely
        // on the earlier lookup.
        QVERIFY(!DesktopApplications::launch(apps.first(), file, &error));
        QCOMPARE(error, int(DesktopApplications::ProgramMissing));
    }
};

QTEST_GUILESS_MAIN(TestDesktopApplications)
#include "tst_desktopapplications.moc"
