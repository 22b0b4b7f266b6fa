// What the file itself says (PDF version, protection, permissions) and
// opening protected files with their password, through to saving and
// copying them; qpdf judges the files.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using namespace testsupport;

namespace {

// The version in the file's header, "%PDF-1.4" giving 14; 0 when unreadable.
int headerVersion(const QString &path)
{
    // Offsets 5 and 7 are the digits either side of the point, so "%PDF-1.7" gives 1 * 10 + 7 =
    // 17. The length test keeps at(7) inside the array when the file is shorter.
    const QByteArray head = readAll(path).left(8);
    if (!head.startsWith("%PDF-") || head.size() < 8)
        return 0;
    return (head.at(5) - '0') * 10 + (head.at(7) - '0');
}

} // namespace

// What PdfDocument reports about a file is compared with its header and with known fixtures, by
// way of open() with and without a password. The last slot follows one protected file through
// editing, saving, copying and reopening, with qpdf checking the result on disk. In the data
// tables an empty password selects the plain open().
class TestFileFacts : public QObject
{
    Q_OBJECT
private:
    // Shared by the whole run and removed with the test object, so files put here need names that
    // don't clash.
    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this before the other slots and skips them if it fails, so they can use the
    // folder without checking it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void versionComesFromTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("ghostscript 1.4") << "pdf14-fonts.pdf" << QString();
        QTest::newRow("reportlab") << "text.pdf" << QString();
        QTest::newRow("aes-256") << "protected-u.pdf"
                                 << "u";
    }

    void versionComesFromTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        const int expected = headerVersion(fixture(name));
        // headerVersion() gives 0 for a header it cannot read, and fileFacts() uses 0 for no
        // version. Without this line two failures could agree.
        QVERIFY(expected >= 10);
        PdfDocument document;
        QVERIFY(password.isEmpty() ? document.open(fixture(name))
                                   : document.open(fixture(name), password));
        QCOMPARE(document.fileFacts().version, expected);
        // Pins one fixture to a number known beforehand, which checks the helper itself and not
        // just its agreement with the document.
        if (name == QLatin1String("pdf14-fonts.pdf"))
            QCOMPARE(expected, 14);
    }

    void newDocumentHasNoVersion()
    {
        PdfDocument document;
        QVERIFY(document.createEmpty());
        // 0 means that no file states a version. A created document gives it, and so does an
        // object with nothing open.
        QCOMPARE(document.fileFacts().version, 0);
        QVERIFY(!document.fileFacts().encrypted);
        PdfDocument closed;
        QCOMPARE(closed.fileFacts().version, 0);
    }

    void passwordIsAskedForAndChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password"); // empty: plain open
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("wantsPassword");
        QTest::newRow("no password") << "protected-u.pdf" << QString() << false << true;
        // A wrong password is answered like a missing one: passwordRequired() stays true, so the
        // caller can ask again.
        QTest::newRow("wrong password") << "protected-u.pdf"
                                        << "x" << false << true;
        QTest::newRow("user password") << "protected-u.pdf"
                                       << "u" << true << false;
        QTest::newRow("owner password") << "protected-u.pdf"
                                        << "o" << true << false;
        // A file that is no PDF must not ask for a password, since none could open it.
        QTest::newRow("not a pdf") << "not-a-pdf.pdf" << QString() << false << false;
        // A password that isn't needed is no reason to refuse the file.
        QTest::newRow("plain file, password given") << "text.pdf"
                                                    << "u" << true << false;
    }

    void passwordIsAskedForAndChecked()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, opens);
        QFETCH(bool, wantsPassword);
        PdfDocument document;
        const bool opened = password.isEmpty() ? document.open(fixture(name))
                                               : document.open(fixture(name), password);
        QCOMPARE(opened, opens);
        QCOMPARE(document.passwordRequired(), wantsPassword);
        QCOMPARE(document.isOpen(), opens);
        if (opens)
            QVERIFY(document.pageCount() > 0);
    }

    void protectionAndPermissions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("allowed"); // printing, copying and changing
        QTest::newRow("plain") << "text.pdf" << QString() << false << true;
        QTest::newRow("user password, all allowed") << "protected-u.pdf"
                                                    << "u" << true << true;
        QTest::newRow("restricted, no password") << "restricted.pdf" << QString() << true << false;
        // The owner may do anything whatever the file forbids others.
        QTest::newRow("restricted, owner") << "restricted.pdf"
                                           << "o" << true << true;
    }

    void protectionAndPermissions()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, encrypted);
        QFETCH(bool, allowed);
        PdfDocument document;
        QVERIFY(password.isEmpty() ? document.open(fixture(name))
                                   : document.open(fixture(name), password));
        const PdfDocument::FileFacts facts = document.fileFacts();
        QCOMPARE(facts.encrypted, encrypted);
        // -1 stands for a file without encryption. Both protected fixtures use revision 6, so one
        // number serves for all encrypted rows.
        QCOMPARE(facts.securityRevision, encrypted ? 6 : -1);
        // The fixtures grant or refuse the three rights together, so a single column covers them.
        // A file that splits them would need columns of its own.
        QCOMPARE(facts.canPrint, allowed);
        QCOMPARE(facts.canCopy, allowed);
        QCOMPARE(facts.canModify, allowed);
    }

    // Saved bytes of a protected document keep its encryption: the program's
    // own reads of them (the reload after saving over the file, working
    // copies, whole-document rewrites) need the password too.
    void protectedDocumentSavesAndCopies()
    {
        const QString path = copyFixture("protected-u.pdf", m_dir.filePath("saved.pdf"));
        QVERIFY(!path.isEmpty());
        PdfDocument document;
        QVERIFY(document.open(path, QStringLiteral("u")));
        // Taken before the rotation, as pageSize() follows it: after reopening, page 0 must have
        // this width and height swapped.
        const QSizeF upright = document.pageSize(0);
        QVERIFY(document.rotatePage(0, 90));
        // Pages count from 0, so this removes the last of 22 and leaves the 21 expected from here
        // on.
        QVERIFY(document.deletePage(21));
        QVERIFY2(document.save(path), qPrintable(document.lastError()));
        QVERIFY(!document.isModified());
        QCOMPARE(document.pageCount(), 21);

        // No password is passed in: the copy has to open the encrypted bytes with the one the
        // document was opened with.
        const auto copy = document.workingCopy();
        QVERIFY(copy);
        QCOMPARE(copy->pageCount(), 21);
        QVERIFY(copy->fileFacts().encrypted);
        // Reading text shows that the copy's pages are really decrypted, which the page count
        // alone would not.
        QVERIFY(!copy->extractText(0).empty());
        QVERIFY(document.adoptWorkingCopy(*copy, std::nullopt));
        // The adopted document must still take edits. This rotation is not saved, so the file
        // checked below holds only the turned page 0 and the deletion.
        QVERIFY(document.rotatePage(1, 90));

        // The file on disk still wants its password and holds the change.
        QCOMPARE(run("qpdf", { "--requires-password", path }).exitCode, 0);
        // qpdf exits with 0 from --check only when it has neither errors nor warnings, so the
        // saved structure must be sound as well as readable.
        QCOMPARE(run("qpdf", { "--check", "--password=u", path }).exitCode, 0);
        QCOMPARE(
            run("qpdf", { "--show-npages", "--password=u", path }).out.trimmed(), QByteArray("21"));
        PdfDocument reopened;
        // The first try fails for want of a password, and the same object must then open the file
        // when given one.
        QVERIFY(!reopened.open(path));
        QVERIFY(reopened.passwordRequired());
        QVERIFY(reopened.open(path, QStringLiteral("u")));
        QCOMPARE(reopened.pageCount(), 21);
        QCOMPARE(reopened.pageSize(0), upright.transposed());
    }
};

QTEST_GUILESS_MAIN(TestFileFacts)
#include "tst_filefacts.moc"
