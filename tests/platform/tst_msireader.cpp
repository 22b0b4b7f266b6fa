// The installer database reader against msitools' own export of the Property
// table, on packages built with wixl.

#include "platform/msi/msidatabase.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using testsupport::fixture;

namespace {

// Property rows as `msiinfo export <file> Property` prints them.
QList<QPair<QString, QString>> exportedProperties(const QString &path)
{
    const testsupport::ToolResult r = testsupport::run(
        QStringLiteral("msiinfo"), { QStringLiteral("export"), path, QStringLiteral("Property") });
    QList<QPair<QString, QString>> rows;
    if (r.exitCode != 0)
        return rows;
    const QStringList lines = QString::fromUtf8(r.out).split(QStringLiteral("\r\n"));
    // The first three lines are the column names, the column types and the table name.
    for (int i = 3; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const int tab = lines[i].indexOf(QLatin1Char('\t'));
        rows.append({ lines[i].left(tab), lines[i].mid(tab + 1) });
    }
    return rows;
}

} // namespace

class TestMsiReader : public QObject
{
    Q_OBJECT
private slots:
    void propertiesMatchMsiinfo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("upgradeCode");
        QTest::addColumn<QString>("version");
        QTest::newRow("other product") << "updater/other-product.msi"
                                       << "{11111111-2222-3333-4444-555555555555}"
                                       << "1.0.27";
        QTest::newRow("property sample") << "updater/properties.msi"
                                         << "{11111111-2222-3333-4444-555555555555}"
                                         << "2.5.1.7";
    }

    void propertiesMatchMsiinfo()
    {
        QFETCH(QString, file);
        QFETCH(QString, upgradeCode);
        QFETCH(QString, version);
        const QString path = fixture(file);
        const auto rows = exportedProperties(path);
        QVERIFY2(rows.size() >= 5, qPrintable(path));

        MsiDatabase db;
        QVERIFY2(db.open(path), qPrintable(db.lastError()));
        QStringList seen;
        for (const auto &row : rows) {
            const QString got = msiProperty(db, msiPropertyQuery(row.first));
            // Values that do not fit the 255-character property buffer read as empty.
            const QString want = row.second.size() <= 254 ? row.second : QString();
            QCOMPARE(got, want);
            seen << row.first;
        }
        QVERIFY(seen.contains(QStringLiteral("UpgradeCode")));
        QVERIFY(seen.contains(QStringLiteral("ProductVersion")));

        // The literal queries the update check runs.
        QCOMPARE(
            msiProperty(db,
                QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='UpgradeCode'")),
            upgradeCode);
        QCOMPARE(
            msiProperty(db,
                QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='ProductVersion'")),
            version);
    }

    void valueLengthLimit()
    {
        MsiDatabase db;
        QVERIFY(db.open(fixture(QStringLiteral("updater/properties.msi"))));
        QCOMPARE(msiProperty(db, msiPropertyQuery(QStringLiteral("SHORT254"))),
            QString(254, QLatin1Char('a')));
        QCOMPARE(msiProperty(db, msiPropertyQuery(QStringLiteral("LONG255"))), QString());
        // The database itself still holds the long value.
        QCOMPARE(db.firstValue(msiPropertyQuery(QStringLiteral("LONG255"))),
            QString(255, QLatin1Char('b')));
    }

    void failuresReadAsEmpty()
    {
        MsiDatabase db;
        QVERIFY(db.open(fixture(QStringLiteral("updater/other-product.msi"))));
        QCOMPARE(msiProperty(db, msiPropertyQuery(QStringLiteral("NoSuchProperty"))), QString());
        QCOMPARE(msiProperty(db, QStringLiteral("SELECT `Value` FROM `NoSuchTable`")), QString());
        QCOMPARE(msiProperty(db, QStringLiteral("this is not SQL")), QString());
        // Names are never pasted into a query unchecked.
        QCOMPARE(msiPropertyQuery(QStringLiteral("x' OR '1'='1")), QString());
        db.close();
        QVERIFY(!db.isOpen());
        QCOMPARE(msiProperty(db, msiPropertyQuery(QStringLiteral("UpgradeCode"))), QString());
    }

    void notAnInstallerDatabase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("text file") << fixture(QStringLiteral("updater/not-an-msi.msi"));
        QTest::newRow("missing") << fixture(QStringLiteral("updater/missing.msi"));
        QTest::newRow("empty path") << QString();
    }

    void notAnInstallerDatabase()
    {
        QFETCH(QString, path);
        MsiDatabase db;
        QVERIFY(!db.open(path));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.lastError().isEmpty());
    }

    // The editor's start never pays for libmsi: the package reader opens it
    // in a module of its own, beside the programs.
    void editorStartsWithoutLibmsi()
    {
        const QString bin = qEnvironmentVariable("QORL_BIN_DIR");
        QVERIFY(QFileInfo::exists(bin + QStringLiteral("/libqorl-msi.so")));
        const testsupport::ToolResult r
            = testsupport::run(QStringLiteral("ldd"), { bin + QStringLiteral("/qorl-quillop") });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("libQt6Core"));
        QVERIFY2(!r.out.contains("libmsi"), r.out.constData());
        QVERIFY(!r.out.contains("libgsf"));
    }
};

QTEST_GUILESS_MAIN(TestMsiReader)
#include "tst_msireader.moc"
