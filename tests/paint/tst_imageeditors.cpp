// The outside PNG editors offered to the user: the desktop's applications
// listed once each and sorted by name, programs the user picks, and how a
// launch fails.

#include "paint/imageeditors.h"
#include "tests/support/xdgtestfolders.h"

#include <QtTest>

namespace {

QStringList names(const QList<ImageEditorApplication> &list)
{
    QStringList out;
    for (const ImageEditorApplication &app : list)
        out << app.displayName;
    return out;
}

} // namespace

class TestImageEditors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setProperty("uiLanguage", QStringLiteral("ru")); }

    // Three PNG entries, enumerated Cyrillic first: the hidden one is left
    // out, the user's entry wins over the system's of the same id, and the
    // list comes sorted by name.
    void listedOnceAndSorted()
    {
        XdgTestFolders xdg;
        const QString paint = xdg.writePngEditors();

        const QList<ImageEditorApplication> list = pngApplications();
        QCOMPARE(names(list), QStringList({ "Paint", "Кисть" }));
        QCOMPARE(list.first().path, paint);
        QVERIFY(!list.first().runDirectly && !list.last().runDirectly);
    }

    void pickedProgram_data()
    {
        QTest::addColumn<QString>("relative"); // empty: no path at all
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("executable") << "my tools/paint.v2.sh" << true << true << "paint.v2";
        QTest::newRow("not executable") << "paint.exe" << false << false << "";
        QTest::newRow("folder") << "bin" << true << false << "";
        QTest::newRow("missing") << "missing" << false << false << "";
        QTest::newRow("nothing chosen") << "" << false << false << "";
    }
    void pickedProgram()
    {
        QFETCH(QString, relative);
        QFETCH(bool, executable);
        QFETCH(bool, accepted);
        QFETCH(QString, displayName);
        XdgTestFolders xdg;
        xdg.write(QStringLiteral("bin/tool"), "#!/bin/sh\n", true);
        QString path;
        if (!relative.isEmpty()) {
            path = xdg.path(relative);
            if (relative != QLatin1String("missing") && !QFileInfo(path).isDir())
                xdg.write(relative, "#!/bin/sh\n", executable);
        }

        ImageEditorApplication app;
        QString error;
        QCOMPARE(imageEditorFromProgram(path, &app, &error), accepted);
        if (accepted) {
            QCOMPARE(app.displayName, displayName);
            QCOMPARE(app.path, path);
            QVERIFY(app.runDirectly);
        } else {
            QCOMPARE(error, QStringLiteral("Выбранный файл не является программой."));
        }
    }

    // A picked program gets the file as its one argument, exactly as given.
    void pickedProgramGetsTheFile()
    {
        XdgTestFolders xdg;
        const QString record = xdg.path(QStringLiteral("record"));
        const QString program = xdg.write(QStringLiteral("my tools/editor"),
            "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + QFile::encodeName(record)
                + ".tmp\"\nmv \"" + QFile::encodeName(record) + ".tmp\" \""
                + QFile::encodeName(record) + "\"\n",
            true);
        const QString file = xdg.path(QStringLiteral("it's \"q\" $(touch x)//page.png"));
        ImageEditorApplication app;
        QString error;
        QVERIFY(imageEditorFromProgram(program, &app, &error));
        QVERIFY2(launchImageEditor(app, file, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1|") + file);
    }

    void launchFailures()
    {
        XdgTestFolders xdg;
        QString error;
        // No longer among the desktop's PNG applications.
        const ImageEditorApplication gone { QStringLiteral("Gone"),
            xdg.path(QStringLiteral("data/applications/gone.desktop")), false };
        QVERIFY(!launchImageEditor(gone, xdg.path(QStringLiteral("page.png")), &error));
        QCOMPARE(error, QStringLiteral("Не удалось запустить приложение для PNG (код 00000000)."));

        // A picked program that cannot be started: the process's own reason.
        error.clear();
        const ImageEditorApplication broken { QStringLiteral("broken"),
            xdg.path(QStringLiteral("no such program")), true };
        QVERIFY(!launchImageEditor(broken, xdg.path(QStringLiteral("page.png")), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestImageEditors)
#include "tst_imageeditors.moc"
