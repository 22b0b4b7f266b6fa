// Saving, copies and page subsets: outside tools judge the files, and a
// failed write must leave every existing file as it was.

#include "pdf/atomicfile.h"
#include "pdf/pdfcompact.h"
#include "pdf/pdfdocument.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// A copy already at that name is removed first because QFile::copy refuses to overwrite, and
// concurrentSavesEachLeaveACompleteFile() asks for the same name in every round. QFile::copy also
// carries the source's permissions over, so a read-only fixture would give a read-only copy; owner
// read and write are set to rule that out.
QString copyFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    QFile::copy(fixture(name), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// qpdf exits with 0 only when it found neither errors nor warnings, so a file that other readers
// would quietly repair fails here as well.
bool qpdfCheck(const QString &path)
{
    return run("qpdf", {"--check", path}).exitCode == 0;
}

// Sorted by code point, like QStringList::sort, so lists built by hand compare.
QStringList entries(const QString &folder)
{
    // Hidden shows names that begin with a dot, and System shows links whose target is gone.
    // Without both, a leftover sibling could stay unnoticed by the tests that compare the whole
    // listing.
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    names.sort();
    return names;
}

QStringList entries(const QTemporaryDir &dir)
{
    return entries(dir.path());
}

// Uses lstat, so a link is described itself and not the file it points to. The struct starts
// zeroed, so a path that does not exist gives mode 0 and inode 0 instead of stray values.
struct stat statOf(const QString &path)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Read from /proc because umask(2) can only tell the mask by setting a new one. The value is
// octal: a line ending in "0022" is parsed in base 8 to 022, so saveToAnotherPath() then expects
// 0666 & ~022 = 0644.
mode_t currentUmask()
{
    for (const QByteArray &line : readAll("/proc/self/status").split('\n'))
        if (line.startsWith("Umask:"))
            return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    // Used when the status file has no such line; 022 is the common default mask.
    return 022;
}

// A copy of text.pdf at place/text.pdf in `dir`, file and folders the
// ordinary user's; empty when it could not be made.
QString ordinaryUsersCopy(const QTemporaryDir &dir)
{
    // The copy sits one level down so that a test can change the rights of its folder without
    // touching the temporary folder itself.
    const QString folder = dir.filePath("place");
    const QString path = folder + "/text.pdf";
    // The steps stop at the first failure. The temporary folder is handed over too: QTemporaryDir
    // makes it accessible to its creator only, so when the tests run as root the ordinary user
    // could not otherwise reach anything inside it.
    const bool made = QDir(dir.path()).mkdir("place") && QFile::copy(fixture("text.pdf"), path)
        && giveToOrdinaryUser(dir.path()) && giveToOrdinaryUser(folder) && giveToOrdinaryUser(path);
    return made ? path : QString();
}

// Returns nothing because QVERIFY expands to a plain return. A failed chmod marks the running test
// as failed, but returns only from this helper, so the caller carries on to its next line.
void chmodPath(const QString &path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// Starts a probe that opens `from` and saves it as `to` (by default over itself).
std::unique_ptr<QProcess> startSave(
    const QString &from, const QStringList &extra = {}, const QString &to = QString())
{
    // The save runs in a process of its own so that it can race with others or be killed without
    // touching the test. The caller owns it, and destroying a QProcess that still runs kills it,
    // so wait for it before letting the pointer go.
    auto p = std::make_unique<QProcess>();
    p->setProgram(QDir(binDir()).filePath("qorl-devtool"));
    p->setArguments(QStringList { "save", from, to.isEmpty() ? from : to } + extra);
    // Both outputs are thrown away; the callers judge the exit code and the files alone.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start();
    return p;
}

}  // namespace

// Tests work in temporary folders of their own and usually compare the whole folder listing at the
// end, since a forgotten sibling file counts as a failure just like a wrong result. A function
// whose name ends in _data supplies the rows for the test of the same name.
class TestSave : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and data row, also when a check returned early.
    // Hooks are set through static functions and outlive the test that set them, so one left in
    // place would disturb the tests that follow.
    void cleanup()
    {
        AtomicFile::setTestHooks({});
        pdfcompact::setTestHook({});
    }

    // An empty password column means the file is opened without one; the test picks the matching
    // open() call from it.
    void savedFilesStayPacked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("object streams") << "ten-pages.pdf" << "";
        QTest::newRow("restricted, no user password") << "restricted.pdf" << "";
        QTest::newRow("opened with the user password") << "encrypted.pdf" << "user";
    }
    void savedFilesStayPacked()
    {
        // The engine writes every object on its own: without packing, a file
        // whose objects sat in object streams grows with each save.
        QFETCH(QString, name);
        QFETCH(QString, password);
        QTemporaryDir dir;
        // qpdf rewrites the fixture with object streams first, so the starting file is packed
        // however the fixture itself is stored. The password is passed even when empty, which lets
        // the same commands serve all three rows.
        const QString source = dir.filePath("packed.pdf");
        const QString pass = "--password=" + password;
        QCOMPARE(run("qpdf", { pass, "--object-streams=generate", fixture(name), source }).exitCode,
            0);
        const QString out = dir.filePath("saved.pdf");
        PdfDocument doc;
        QVERIFY(password.isEmpty() ? doc.open(source) : doc.open(source, password));
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY2(doc.save(out), qPrintable(doc.lastError()));
        // The allowance is a tenth plus 256 bytes, in whole numbers: a source of 20000 bytes may
        // become at most 20000 + 2000 + 256 = 22256. The fixed part leaves room for small files,
        // where a tenth is very little.
        const qint64 before = QFileInfo(source).size(), after = QFileInfo(out).size();
        QVERIFY2(after <= before + before / 10 + 256,
            qPrintable(QString("%1 bytes became %2").arg(before).arg(after)));
        QCOMPARE(run("qpdf", { pass, "--check", out }).exitCode, 0);
        // qpdf lists an object held in an object stream as "compressed; stream = ...", so finding
        // the phrase shows that at least one object was packed.
        QVERIFY(run("qpdf", { pass, "--show-xref", out }).out.contains("compressed; stream"));
        // Encryption, its revision and the permissions are those of the source.
        const auto encryption = [&](const QString &file) {
            QByteArray text = run("qpdf", { pass, "--show-encryption", file }).out;
            return text.left(text.indexOf("Supplied password"));
        };
        QCOMPARE(encryption(out), encryption(source));
        const auto text = [&](const QString &file) {
            // The final "-" sends the text to standard output, where run() collects it.
            return run("pdftotext", { "-upw", password, file, "-" }).out;
        };
        QCOMPARE(text(out), text(source));
        PdfDocument again;
        QVERIFY(password.isEmpty() ? again.open(out) : again.open(out, password));
        // The size is compared with the rotated document in memory, so the rotation must have
        // reached the file and not just the open document.
        QCOMPARE(again.pageSize(0), doc.pageSize(0));
    }

    // A file older than 1.5 is raised to 1.5 to hold object streams, so an
    // edit does not grow it by the engine's wordier page content; one that
    // claims PDF/A keeps its version and its plain objects.
    void olderFilesArePackedUnlessTheirVersionIsFixed_data()
    {
        // The packed column decides both the expected header and whether packed objects may appear
        // in the cross-reference table.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("packed");
        QTest::newRow("PDF 1.4") << "pdf14-fonts.pdf" << true;
        QTest::newRow("PDF/A-1 claimed") << "pdf14-pdfa.pdf" << false;
    }
    void olderFilesArePackedUnlessTheirVersionIsFixed()
    {
        QFETCH(QString, name);
        QFETCH(bool, packed);
        QTemporaryDir dir;
        const QString out = dir.filePath("saved.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY2(doc.save(out), qPrintable(doc.lastError()));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
        // A PDF begins with its version, and "%PDF-1.5" is exactly eight bytes long, so reading
        // eight bytes is enough to compare it. Object streams came with PDF 1.5, which is why the
        // version and the packing have to change together.
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(8), packed ? QByteArray("%PDF-1.5") : QByteArray("%PDF-1.4"));
        QCOMPARE(run("qpdf", { "--show-xref", out }).out.contains("compressed; stream"), packed);
        QCOMPARE(pdftotext(out), pdftotext(fixture(name)));
    }

    // Packing is an extra step: when it gives nothing back, the save must still succeed with the
    // plain file the engine wrote.
    void failedPackingKeepsTheEnginesFile()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("packed.pdf");
        QCOMPARE(run("qpdf", { "--object-streams=generate", fixture("ten-pages.pdf"), source })
                     .exitCode,
            0);
        // Counts the calls of the hook. Without the count the test could pass although packing was
        // never tried.
        int asked = 0;
        // The hook takes the place of the packer's result, and its empty array stands for a
        // packing that failed.
        pdfcompact::setTestHook([&asked](const QByteArray &) {
            ++asked;
            return QByteArray();
        });
        PdfDocument doc;
        QVERIFY(doc.open(source));
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY2(doc.save(source), qPrintable(doc.lastError()));
        QCOMPARE(asked, 1);
        QVERIFY(qpdfCheck(source));
        // The source was packed by qpdf, so the absence of packed objects shows that the engine's
        // plain file really took its place.
        QVERIFY(!run("qpdf", { "--show-xref", source }).out.contains("compressed; stream"));
        QCOMPARE(pdftotext(source), pdftotext(fixture("ten-pages.pdf")));
        QCOMPARE(entries(dir), QStringList { "packed.pdf" });
    }

    // Goes through three cases in order: refused over the damaged file, allowed under another
    // name, and allowed over the damaged file after consent. The original bytes are compared after
    // the first two, so the last one starts from an untouched file.
    void damagedFileIsNotSavedOverWithoutConsent()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "damaged-no-pages.pdf");
        const QByteArray original = readAll(path);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        QCOMPARE(doc.pageCount(), 0);
        QVERIFY(doc.damageWarning().contains("damaged-no-pages.pdf"));
        doc.markDiffersFromFile();
        QVERIFY(!doc.save(path));
        QVERIFY(doc.lastError().contains("damaged-no-pages.pdf"));
        QCOMPARE(readAll(path), original);
        QCOMPARE(entries(dir), QStringList { "damaged-no-pages.pdf" });

        // Under another name it saves, and that file is the document's own.
        const QString other = dir.filePath("other.pdf");
        QVERIFY2(doc.save(other), qPrintable(doc.lastError()));
        QVERIFY(doc.damageWarning().isEmpty());
        // The second save to the same name needs no consent: the document now belongs to a file it
        // wrote itself, and the damage warning is gone.
        QVERIFY2(doc.save(other), qPrintable(doc.lastError()));
        QCOMPARE(readAll(path), original);

        // Over its own file only once the user agreed.
        QVERIFY(doc.open(path));
        // Consent is given after the file was opened again. Without this call the next save would
        // be refused as the first one was.
        doc.allowSavingOverDamagedFile();
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        // Different bytes are what tells a save that happened from one that reported success and
        // wrote nothing.
        QVERIFY(readAll(path) != original);

        PdfDocument healthy;
        QVERIFY(healthy.open(fixture("text.pdf")));
        QVERIFY(healthy.damageWarning().isEmpty());
    }

    void saveToAnotherPath()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        doc.markModified(1);
        // The two counters are compared separately. Saving under a new name raises the document
        // counter by 1 and leaves the pages counter alone, since no page looks different
        // afterwards.
        const auto before = doc.revision();
        const QString out = dir.filePath("out.pdf");
        QVERIFY2(doc.save(out), qPrintable(doc.lastError()));
        const auto after = doc.revision();
        QCOMPARE(after.document, before.document + 1);
        QCOMPARE(after.pages, before.pages);
        QCOMPARE(doc.filePath(), out);
        QVERIFY(!doc.isModified());
        QVERIFY(doc.isOpen());
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pdftotext(out), pdftotext(fixture("text.pdf")));
        QCOMPARE(entries(dir), QStringList{"out.pdf"});
        // A new file gets the rights any new file of this process gets.
        QCOMPARE(statOf(out).st_mode & 07777, 0666 & ~currentUmask());
    }

    void saveOverTheOpenFile()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        // Saving over the file that is open raises the counter by 2, against 1 for a new name in
        // saveToAnotherPath(); the pages counter again stays as it was. Code that watches the
        // document counter must not assume steps of one.
        QCOMPARE(doc.revision().document, before.document + 2);
        QCOMPARE(doc.revision().pages, before.pages);
        QCOMPARE(entries(dir), QStringList{"text.pdf"});  // no temporary sibling left
        QVERIFY(qpdfCheck(path));
        QCOMPARE(pdftotext(path), pdftotext(fixture("text.pdf")));
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.pageCount(), 3);
        // Index 2 is the last of the three pages. Drawing it after the save shows that the
        // document can still read its pages once the file under it was replaced.
        QVERIFY(!doc.renderPage(2, 0.25, 0).isNull());
    }

    void failedSaveLeavesOriginal_data()
    {
        QTest::addColumn<QString>("target");  // relative to the temp dir, or absolute
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder does not exist") << "missing/out.pdf";
        // Even root cannot create files directly in /proc, so this row fails whoever runs the
        // tests.
        QTest::newRow("unwritable place") << "/proc/qorl-out.pdf";
    }
    void failedSaveLeavesOriginal()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        // Made for every row, not just the one that targets it, so that the final listing is the
        // same for all of them.
        QDir(dir.path()).mkdir("folder");
        const QByteArray original = readAll(path);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        // An absolute target is used as it is; the others are placed inside the temporary folder.
        const QString out = target.startsWith('/') ? target : dir.filePath(target);
        QVERIFY(!doc.save(out));
        QVERIFY(!doc.lastError().isEmpty());
        QCOMPARE(readAll(path), original);
        // After a failed save the document must look as if none had been tried: the same revision,
        // the same path, and still modified, so that the user's changes are not taken for stored.
        QCOMPARE(doc.revision().document, before.document);
        QCOMPARE(doc.filePath(), path);
        QVERIFY(doc.isModified());
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
        QCOMPARE(entries(dir), (QStringList{"folder", "text.pdf"}));
    }

    void saveCopyOverItsOwnSource()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(path));
        // The source is written beside itself first, never truncated in place.
        QVERIFY(doc.saveCopy(path));
        QVERIFY(qpdfCheck(path));
        QCOMPARE(pdftotext(path), pdftotext(fixture("text.pdf")));
        QCOMPARE(entries(dir), QStringList{"text.pdf"});
        // The copy replaced the very file the document was opened from, so a page is drawn to show
        // that the document outlives that.
        QVERIFY(!doc.renderPage(0, 0.25, 0).isNull());
    }

    void extractPageSubset()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const QString out = dir.filePath("subset.pdf");
        // The order of the list counts: page 2 comes first in the new file and page 0 second,
        // which the crosswise size comparisons below check.
        QVERIFY(doc.extractPageSubset({2, 0}, out));
        QVERIFY(qpdfCheck(out));
        PdfDocument subset;
        QVERIFY(subset.open(out));
        QCOMPARE(subset.pageCount(), 2);
        QCOMPARE(subset.pageSize(0), doc.pageSize(2));
        QCOMPARE(subset.pageSize(1), doc.pageSize(0));

        // A failing subset never harms a file already at the target.
        const QByteArray existing = readAll(out);
        // Two ways to fail: an empty list, and index 7 in a document of three pages. Neither may
        // touch the subset written above.
        QVERIFY(!doc.extractPageSubset({}, out));
        QVERIFY(!doc.extractPageSubset({7}, out));
        QCOMPARE(readAll(out), existing);
        QCOMPARE(entries(dir), QStringList{"subset.pdf"});
    }

    // Follows AtomicFile through its three ends: refused at open, committed, and discarded. Bytes
    // written to device() reach the target's name only with commit().
    void atomicFileCommitsOnlyWholeFiles()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("busy");
        // The folder gets a folder inside it, so the check after the refusal can tell that its
        // contents survived too.
        QDir(dir.path()).mkpath("busy/inside");
        AtomicFile file(target);
        QString error;
        // Opening refuses a folder target before anything is written.
        QVERIFY(!file.open(&error));
        QCOMPARE(error, AtomicFile::systemError(EISDIR));
        QVERIFY(QFileInfo(dir.filePath("busy/inside")).isDir());

        const QString plain = dir.filePath("plain.txt");
        AtomicFile ok(plain);
        QVERIFY(ok.open(&error));
        ok.device()->write("complete");
        QVERIFY(ok.commit(&error));
        QCOMPARE(readAll(plain), QByteArray("complete"));
        // Opens a second writer on the file just committed. Its partial bytes must vanish with
        // discard() and leave "complete" in place, with no sibling in the listing.
        AtomicFile dropped(plain);
        QVERIFY(dropped.open(&error));
        dropped.device()->write("partial");
        dropped.discard();
        QCOMPARE(readAll(plain), QByteArray("complete"));
        QCOMPARE(entries(dir), (QStringList{"busy", "plain.txt"}));
    }

    // A sync the caller asked for before the commit is not made again by
    // it, unless bytes came after or an earlier file is replaced (its
    // owner and mode are synced with the bytes). A sync that failed is not retried into a
    // success: the system reports a lost write-back once, so the next sync
    // of the same file may pass with the bytes gone. The new file is given
    // up and the target kept.
    void syncedSoFarIsSyncedOnce_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<bool>("writeAfter");
        QTest::addColumn<bool>("firstFails");
        // The number of sync calls expected over syncSoFar() and commit() together. A plain new
        // file needs 1. More bytes after the first sync, or an earlier file to replace, make it 2.
        // A failed first sync keeps it at 1, because commit() must not try again.
        QTest::addColumn<int>("syncs");
        QTest::newRow("new file") << false << false << false << 1;
        QTest::newRow("new file, more bytes after") << false << true << false << 2;
        QTest::newRow("replacing a file") << true << false << false << 2;
        QTest::newRow("first sync fails") << true << false << true << 1;
    }
    void syncedSoFarIsSyncedOnce()
    {
        QFETCH(bool, replacing);
        QFETCH(bool, writeAfter);
        QFETCH(bool, firstFails);
        QFETCH(int, syncs);
        QTemporaryDir dir;
        const QString target = dir.filePath("out.txt");
        // Only the replacing rows start with a file at the target; its word "earlier" is what the
        // failing row must find unchanged.
        if (replacing) {
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        int made = 0;
        AtomicFile::TestHooks hooks;
        // Counts each sync and fails just the first one when asked. The count rises even for the
        // failed call, so a retry inside commit() would show as 2. Other calls go to the real
        // fsync, which reports through its own errno.
        hooks.sync = [&made, firstFails](int fd) {
            if (made++ == 0 && firstFails) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
        AtomicFile::setTestHooks(hooks);
        AtomicFile file(target);
        QString error;
        QVERIFY(file.open(&error));
        file.device()->write("first");
        if (firstFails) {
            QVERIFY(!file.syncSoFar(&error));
            QCOMPARE(error, AtomicFile::systemError(EIO));
            // The commit has to fail although a second sync would succeed here: the hook fails
            // only once, just as the system reports a lost write only once.
            QVERIFY(!file.commit(&error));
            QCOMPARE(made, syncs);
            QCOMPARE(readAll(target), QByteArray("earlier"));
            // Hidden files are listed as well, so a new file that was given up but not removed
            // would be seen.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "out.txt" });
            return;
        }
        QVERIFY2(file.syncSoFar(&error), qPrintable(error));
        if (writeAfter)
            file.device()->write(" second");
        QVERIFY2(file.commit(&error), qPrintable(error));
        QCOMPARE(made, syncs);
        QCOMPARE(readAll(target), writeAfter ? QByteArray("first second") : QByteArray("first"));
    }

    void unwritableTargetFailsWithItsReason_data()
    {
        // The two rows fail for different reasons. Replacing a file by rename needs write right on
        // the folder only, so the read-only file in a 0755 folder is refused only if the save
        // looks at the file's own mode. In the 0555 folder the file is writable but nothing new
        // can be put beside it.
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("read-only file") << 0444 << 0755;
        QTest::newRow("folder without write right") << 0644 << 0555;
    }
    void unwritableTargetFailsWithItsReason()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QTemporaryDir dir;
        // The file and folder belong to the ordinary user because the mode bits would not stop
        // root.
        const QString path = ordinaryUsersCopy(dir);
        QVERIFY(!path.isEmpty());
        const QString folder = dir.filePath("place");
        chmodPath(path, mode_t(fileMode));
        chmodPath(folder, mode_t(folderMode));
        const QByteArray original = readAll(path);

        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        // The outcomes are kept in variables and judged after the block, when the test is no
        // longer acting as the ordinary user.
        bool saved = false, copied = false, created = false;
        QString error;
        {
            AsOrdinaryUser user;
            saved = doc.save(path);
            // Read before saveCopy() runs, so that it is surely the message of this save.
            error = doc.lastError();
            copied = doc.saveCopy(path);
            // A new file is tried only in the 0555 folder. In the 0755 folder it would rightly
            // succeed, so that row leaves the variable false.
            created = folderMode == 0555 && doc.save(folder + "/new.pdf");
        }
        QVERIFY(!saved);
        // In the user's language, naming the file.
        QCOMPARE(error, path + ": " + AtomicFile::systemError(EACCES));
        QCOMPARE(AtomicFile::systemError(EACCES), QStringLiteral("Нет прав на запись"));
        QVERIFY(!copied);
        QVERIFY(!created);
        QCOMPARE(readAll(path), original);
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(fileMode));
        QCOMPARE(entries(folder), QStringList { "text.pdf" });
        QVERIFY(doc.isModified());
        QCOMPARE(doc.revision().document, before.document);
        // Gives the write right back so that QTemporaryDir can delete the folder's contents.
        chmodPath(folder, 0755);
    }

    void replacedFileKeepsModeAndOwner_data()
    {
        // With the usual mask 022 a new file would get 0644, which is none of these modes, so a
        // save that forgets to carry the mode over is caught in each row.
        QTest::addColumn<int>("mode");
        QTest::newRow("0640") << 0640;
        QTest::newRow("0604") << 0604;
        QTest::newRow("0600") << 0600;
        // Only root may save over a read-only file; the file stays read-only.
        if (::geteuid() == 0)
            QTest::newRow("read-only, saved by root") << 0444;
    }
    void replacedFileKeepsModeAndOwner()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        QVERIFY(giveToOrdinaryUser(path)); // as root: a file of another user
        chmodPath(path, mode_t(mode));
        // Taken after the owner and mode were set and before the save. The inode number in it
        // tells a replaced file from one rewritten in place.
        const struct stat before = statOf(path);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        const struct stat after = statOf(path);
        QVERIFY(after.st_ino != before.st_ino); // really replaced
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QVERIFY(qpdfCheck(path));
        QCOMPARE(entries(dir), QStringList { "text.pdf" });
    }

    void linkTargetIsReplacedAndTheLinkStays_data()
    {
        // With the names a.pdf and b.pdf, a.pdf points to b.pdf and b.pdf points to real/text.pdf.
        // A save to a.pdf must go through both links and replace only the last file.
        QTest::addColumn<QStringList>("links"); // each name links to the next, the last to the file
        QTest::addColumn<bool>("absolute");
        QTest::newRow("relative link into another folder") << QStringList { "link.pdf" } << false;
        QTest::newRow("chain of absolute links") << QStringList { "a.pdf", "b.pdf" } << true;
    }
    void linkTargetIsReplacedAndTheLinkStays()
    {
        QFETCH(QStringList, links);
        QFETCH(bool, absolute);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString real = dir.filePath("real/text.pdf");
        QVERIFY(QFile::copy(fixture("text.pdf"), real));
        QStringList targets;
        for (int i = 0; i < links.size(); ++i) {
            const QString next
                = i + 1 < links.size() ? links[i + 1] : QStringLiteral("real/text.pdf");
            // A relative link is resolved from the folder the link is in, not from the current
            // folder of the process. The first row therefore fails if the save reads the link's
            // text as a path of its own.
            const QString text = absolute ? dir.filePath(next) : next;
            QVERIFY(QFile::link(text, dir.filePath(links[i])));
            // What the links point to is noted before the save, so that a link replaced by a new
            // link to somewhere else would also be noticed.
            targets << QFileInfo(dir.filePath(links[i])).symLinkTarget();
        }
        const QString link = dir.filePath(links.first());

        PdfDocument doc;
        QVERIFY(doc.open(link));
        const QSizeF first = doc.pageSize(0);
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY2(doc.save(link), qPrintable(doc.lastError()));
        QCOMPARE(doc.filePath(), link);
        for (int i = 0; i < links.size(); ++i) {
            QVERIFY(QFileInfo(dir.filePath(links[i])).isSymLink());
            QCOMPARE(QFileInfo(dir.filePath(links[i])).symLinkTarget(), targets[i]);
        }
        QVERIFY(qpdfCheck(real));
        PdfDocument saved;
        QVERIFY(saved.open(real));
        QCOMPARE(saved.pageSize(0), first.transposed());
        // The sibling belongs beside the real file, so that folder is checked for leftovers as
        // well as the one with the links.
        QCOMPARE(entries(dir.filePath("real")), QStringList { "text.pdf" });
        // The outer folder holds the links and the folder "real": 1 + 1 = 2 entries for the single
        // link, 2 + 1 = 3 for the chain.
        QCOMPARE(entries(dir).size(), links.size() + 1);

        // A copy written to the link lands in the file too (put back in
        // place: a file replaced by another is never saved over).
        {
            // Truncating keeps the same inode, so the document still finds its own file there. It
            // also brings back the unrotated page, without which the size check at the end would
            // pass even if saveCopy() wrote nothing.
            QFile back(real);
            QVERIFY(back.open(QIODevice::WriteOnly | QIODevice::Truncate));
            back.write(readAll(fixture("text.pdf")));
        }
        QVERIFY(doc.saveCopy(link));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(saved.open(real));
        QCOMPARE(saved.pageSize(0), first.transposed());
    }

    void hardLinkedTargetGetsANewFile()
    {
        // The saved name gets the new file; another name of the old file
        // keeps the old content (a rename cannot update both).
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        const QString other = dir.filePath("other-name.pdf");
        QVERIFY(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
        const QByteArray original = readAll(path);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        QVERIFY(doc.rotatePage(0, 90));
        QVERIFY(doc.save(path));
        QVERIFY(qpdfCheck(path));
        QVERIFY(readAll(path) != original);
        QCOMPARE(readAll(other), original);
        // The old file had two names. Once the saved name moved to the new file, only this one is
        // left, so the count falls from 2 to 1.
        QCOMPARE(statOf(other).st_nlink, nlink_t(1));
    }

    void plantedLinkIsNeverFollowed()
    {
        // Someone who can write the folder plants links where a careless
        // save would write its sibling: nothing outside the target changes.
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        const QString victim = dir.filePath("victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("precious");
        v.close();
        QVERIFY(QFile::link(victim, path + ".~tmp"));
        // This name has the same form as the abandoned sibling that
        // abandonedSiblingsGoWithTheNextSave() expects to be cleared away. Being a link, it must
        // be neither written through nor removed.
        QVERIFY(QFile::link(victim, path + ".AbCd12.~tmp"));
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        // Both ways of writing are tried, save() and saveCopy(), before the victim is read.
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        QVERIFY(doc.saveCopy(path));
        QCOMPARE(readAll(victim), QByteArray("precious"));
        QVERIFY(QFileInfo(path + ".~tmp").isSymLink());
        QVERIFY(QFileInfo(path + ".AbCd12.~tmp").isSymLink());
        // The target must be a regular file at the end, not a link that was renamed into its
        // place.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(qpdfCheck(path));
    }

    void replacedFileIsNotSavedOver_data()
    {
        QTest::addColumn<bool>("byLink"); // else another file renamed over it
        QTest::newRow("another file put in its place") << false;
        QTest::newRow("a link to another file put in its place") << true;
    }
    void replacedFileIsNotSavedOver()
    {
        QFETCH(bool, byLink);
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        const QString other = copyFixture(dir, "ten-pages.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(path));
        QVERIFY(doc.rotatePage(0, 90));
        // The newcomer exists before the old file goes, so it cannot reuse its inode.
        const QString incoming = dir.filePath("incoming");
        // The newcomer is either a link to the ten-page file or a copy of it, so reading the path
        // gives the same bytes in both rows.
        QVERIFY(byLink ? QFile::link(other, incoming) : QFile::copy(other, incoming));
        // rename(2) puts the newcomer over the old name in a single step. The document still has
        // the old file in mind while the path now leads to another one, which is the state the
        // save must notice.
        QVERIFY(::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(path).constData())
            == 0);
        const QByteArray planted = readAll(path);
        QVERIFY(!doc.save(path));
        QVERIFY2(doc.lastError().contains(path), qPrintable(doc.lastError()));
        QCOMPARE(readAll(path), planted);
        // In the link row this catches a save that followed the link and overwrote the other file.
        // In the copy row it shows that the planted bytes are those of the ten-page file.
        QCOMPARE(readAll(other), planted);
        QCOMPARE(QFileInfo(path).isSymLink(), byLink);
        QVERIFY(doc.isModified());
        QCOMPARE(entries(dir), (QStringList { "ten-pages.pdf", "text.pdf" }));
        // Saving it elsewhere still works, and from then on that file is its own.
        const QString elsewhere = dir.filePath("elsewhere.pdf");
        QVERIFY2(doc.save(elsewhere), qPrintable(doc.lastError()));
        QVERIFY(doc.rotatePage(0, 90));
        // The second save over the same new file must pass, so the refusal above did not stick to
        // the document.
        QVERIFY2(doc.save(elsewhere), qPrintable(doc.lastError()));
    }

    void linkInASharedStickyFolder_data()
    {
        // Owners: 0 the user, 1 the folder's owner, 2 someone else.
        QTest::addColumn<int>("linkOwner");
        QTest::addColumn<bool>("followed");
        // The rows follow the rule Linux applies to links in sticky folders that anyone can write
        // to: a link is followed when it belongs to the user or to the folder's owner, and not
        // otherwise.
        QTest::newRow("the user's own link") << 0 << true;
        QTest::newRow("the folder owner's link") << 1 << true;
        QTest::newRow("planted by someone else") << 2 << false;
    }
    void linkInASharedStickyFolder()
    {
        if (::geteuid() != 0)
            QSKIP("giving links and folders to other users needs root");
        QFETCH(int, linkOwner);
        QFETCH(bool, followed);
        // Plain numbers are enough, since chown accepts ids without an account. They must differ
        // from one another, or the three rows would no longer be three cases.
        const uid_t user = 4101, folderOwner = 4102, someoneElse = 4103;
        QTemporaryDir dir;
        const QString shared = dir.filePath("shared");
        QVERIFY(QDir(dir.path()).mkdir("shared"));
        // Mode 01777 is that of /tmp: anyone may create files, but only the owner of an entry, the
        // owner of the folder or root may remove it.
        chmodPath(shared, 01777);
        QVERIFY(::chown(QFile::encodeName(shared).constData(), folderOwner, folderOwner) == 0);
        const QString victim = copyFixture(dir, "ten-pages.pdf");
        const QByteArray original = readAll(victim);
        const QString link = shared + "/report.pdf";
        QVERIFY(QFile::link(victim, link));
        const uid_t owner = linkOwner == 0 ? user : linkOwner == 1 ? folderOwner : someoneElse;
        // lchown changes the link itself; chown would follow it and give away the victim file
        // instead. Row 1 gives the link to 4102, the folder's owner, and row 2 to 4103.
        QVERIFY(::lchown(QFile::encodeName(link).constData(), owner, owner) == 0);
        AtomicFile::TestHooks hooks;
        // The process stays root throughout. The hook only tells AtomicFile which user to compare
        // the link's owner with.
        hooks.userId = [user] { return unsigned(user); };
        AtomicFile::setTestHooks(hooks);

        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const bool saved = doc.save(link);
        QCOMPARE(saved, followed);
        QVERIFY(QFileInfo(link).isSymLink());
        if (followed) {
            QVERIFY(qpdfCheck(victim));
            QCOMPARE(pdftotext(victim), pdftotext(fixture("text.pdf")));
        } else {
            QVERIFY2(doc.lastError().contains(link), qPrintable(doc.lastError()));
            QCOMPARE(readAll(victim), original);
            QVERIFY(!doc.saveCopy(link));
            QCOMPARE(readAll(victim), original);
        }
        // No sibling may stay in the shared folder, whether the link was followed or refused.
        QCOMPARE(entries(shared), QStringList { "report.pdf" });
    }

    void abandonedSiblingsGoWithTheNextSave()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        // A writer still at work keeps its file.
        AtomicFile::TestHooks named;
        // Makes this writer keep its unfinished file under a visible name, so that the listing
        // shows it. The hook is taken away again right after open(), before the document saves in
        // its ordinary way.
        named.namedSibling = true;
        AtomicFile::setTestHooks(named);
        AtomicFile busy(path);
        QString error;
        QVERIFY(busy.open(&error));
        AtomicFile::setTestHooks({});
        const QStringList busyEntries = entries(dir);
        // The two entries are text.pdf and the sibling of the writer still at work.
        QCOMPARE(busyEntries.size(), 2);

        const auto write = [](const QString &file) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half a file");
        };
        // Three files that look much alike: the first must go with the next save to this path, the
        // other two must stay.
        write(path + ".Xy7Q2a.~tmp"); // left by a writer that was killed
        write(dir.filePath("other.pdf.Xy7Q2a.~tmp")); // another file's
        write(path + ".keep.~tmp"); // not a name a save makes

        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        QVERIFY(doc.save(path));
        // Starts from the listing with the busy sibling in it, so the save is required to leave
        // that one alone. With the two survivors added, four names are expected and the abandoned
        // file is not among them.
        QStringList expected = busyEntries;
        expected << "other.pdf.Xy7Q2a.~tmp"
                 << "text.pdf.keep.~tmp";
        expected.sort();
        QCOMPARE(entries(dir), expected);
        // The busy writer removes its own file when it gives up; the other names stay as they
        // were.
        busy.discard();
        QCOMPARE(entries(dir),
            (QStringList { "other.pdf.Xy7Q2a.~tmp", "text.pdf", "text.pdf.keep.~tmp" }));
    }

    void concurrentSavesEachLeaveACompleteFile()
    {
        QTemporaryDir refDir;
        const QString reference = copyFixture(refDir, "ten-pages.pdf");
        QVERIFY(devtool({ "save", reference, reference }).value("ok").toBool());
        // Stands for a correct result. withoutFreshId() is applied to both sides of the comparison
        // because two saves of the same content do not give the same bytes otherwise.
        const QByteArray expected = withoutFreshId(readAll(reference));
        // A save that read another's finished file writes the same content
        // with its streams' keys in their packed order.
        QVERIFY(devtool({ "save", reference, reference }).value("ok").toBool());
        const QByteArray expectedAgain = withoutFreshId(readAll(reference));

        QTemporaryDir dir;
        for (int round = 0; round < 8; ++round) {
            const QString path = copyFixture(dir, "ten-pages.pdf");
            // All three processes are started before any is waited for; waiting inside the first
            // loop would run them one after another.
            std::vector<std::unique_ptr<QProcess>> savers;
            for (int i = 0; i < 3; ++i)
                savers.push_back(startSave(path));
            // A writer that finds the file already replaced by another one
            // since it read it fails and leaves that file alone.
            int saved = 0;
            for (auto &p : savers) {
                QVERIFY(p->waitForFinished(30000));
                // An exit code of 0 is a save and 1 a refusal. A crash or any other code fails the
                // test.
                QVERIFY(p->exitStatus() == QProcess::NormalExit && p->exitCode() <= 1);
                saved += p->exitCode() == 0 ? 1 : 0;
            }
            // Losing the race is allowed, but not for all three: at least one writer has to finish
            // its save.
            QVERIFY(saved >= 1);
            const QByteArray now = withoutFreshId(readAll(path));
            // A mixture of two writers' bytes would match neither version. Which of the two is
            // found depends on whether the last writer had read the fixture or a file already
            // saved.
            QVERIFY2(now == expected || now == expectedAgain, "the file is one whole version");
            QCOMPARE(entries(dir), QStringList { "ten-pages.pdf" });
        }
        QVERIFY(qpdfCheck(dir.filePath("ten-pages.pdf")));
    }

    void killedSavesLeaveNothingBeside_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("overItself");
        QTest::newRow("over the open file") << QStringList {} << true;
        QTest::newRow("over another file") << QStringList {} << false;
        QTest::newRow("named sibling") << QStringList { "--named-sibling" } << false;
    }
    void killedSavesLeaveNothingBeside()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, overItself);
        QTemporaryDir sourceDir, dir;
        const QString path = copyFixture(dir, "gs9-color.pdf");
        // With overItself the rounds read what earlier rounds wrote; otherwise the source lies in
        // a folder of its own and never changes.
        const QString source = overItself ? path : copyFixture(sourceDir, "gs9-color.pdf");
        const QByteArray original = withoutFreshId(readAll(path));
        // Times one whole save from process start to exit. That length sets the range for the
        // random kill: if it took 300 ms, the later saves are killed somewhere from 0 to 300 ms
        // after they started.
        QElapsedTimer clock;
        clock.start();
        auto whole = startSave(source, options, path);
        QVERIFY(whole->waitForFinished(30000));
        QCOMPARE(whole->exitCode(), 0);
        const int wholeMs = int(clock.elapsed());
        const QByteArray saved = withoutFreshId(readAll(path));
        // Saved again from its own saved file (the packed order of stream keys).
        QTemporaryDir againDir;
        // Saves a copy of the result once more in a separate folder. This gives the third version
        // that may be found when a file is saved over itself.
        const QString again = againDir.filePath("again.pdf");
        QVERIFY(QFile::copy(path, again));
        QVERIFY(devtool({ "save", again, again }).value("ok").toBool());
        const QByteArray savedAgain = withoutFreshId(readAll(again));

        for (int round = 0; round < 20; ++round) {
            auto p = startSave(source, options, path);
            QVERIFY(p->waitForStarted(30000));
            // A moment anywhere in the save: start-up, reading, writing, renaming.
            QThread::msleep(QRandomGenerator::global()->bounded(wholeMs + 1));
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(30000));
            const QByteArray now = withoutFreshId(readAll(path));
            // Killed before the rename, a save leaves the version that was there; killed after it,
            // the new one. Anything else means that the target was written in place.
            QVERIFY2(now == saved || now == savedAgain || now == original,
                "the file is one whole version");
            // Each save removes what earlier killed ones left: at most the last one's remains.
            QVERIFY(entries(dir).size() <= 2);
        }
        // A last save that is not killed must succeed and clear away what the final killed one may
        // have left.
        auto last = startSave(source, options, path);
        QVERIFY(last->waitForFinished(30000));
        QCOMPARE(last->exitCode(), 0);
        QCOMPARE(entries(dir), QStringList { "gs9-color.pdf" });
        QVERIFY(qpdfCheck(path));
    }

    void fullDiskIsReportedWithItsReason_data()
    {
        QTest::addColumn<bool>("smallFileSystem");
        QTest::addColumn<QString>("reason");
        // The reason is the system's own message for the error, EFBIG for the limit on one file
        // and ENOSPC for a full disk, so the test fails if the two are mixed up or replaced by a
        // general text.
        QTest::newRow("file size limit") << false << AtomicFile::systemError(EFBIG);
        QTest::newRow("full file system") << true << AtomicFile::systemError(ENOSPC);
    }
    void fullDiskIsReportedWithItsReason()
    {
        QFETCH(bool, smallFileSystem);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString folder = dir.path();
        const qint64 size = QFileInfo(fixture("gs9-color.pdf")).size();
        if (smallFileSystem) {
            if (::geteuid() != 0)
                QSKIP("mounting a small file system needs root");
            folder = dir.filePath("small");
            QVERIFY(QDir(dir.path()).mkdir("small"));
            // Room for one and a half times the file, rounded up to whole blocks of 4096. For
            // 100000 bytes that is 150000 / 4096 = 36, plus 1, times 4096 = 151552: the fixture
            // fits, but a full second copy beside it does not.
            const QByteArray options
                = "size=" + QByteArray::number((size * 3 / 2 / 4096 + 1) * 4096);
            if (::mount(
                    "tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData())
                != 0)
                QSKIP("this machine does not allow mounting a file system");
        }
        // Runs on any way out of the test, a failed check included. Declared after the temporary
        // folder, it is destroyed first, so the file system is detached before the folder is
        // deleted. MNT_DETACH works even if something still has a file open there.
        const auto unmount = qScopeGuard([&] {
            if (smallFileSystem)
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        const QString path = folder + "/gs9-color.pdf";
        QVERIFY(QFile::copy(fixture("gs9-color.pdf"), path));
        const QByteArray original = readAll(path);

        // The size limit stops writes past 64 KiB; the signal it raises is ignored.
        const QString devtoolPath = QDir(binDir()).filePath("qorl-devtool");
        // The limit is set in a shell because it would otherwise bind the test process too. In the
        // script "$0" is the tool's path and "$@" the three arguments after it. An ignored signal
        // stays ignored across exec, so the write fails with EFBIG instead of ending the tool.
        const ToolResult r = smallFileSystem
            ? run(devtoolPath, { "save", path, path })
            : run("/bin/bash",
                { "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", devtoolPath, "save", path,
                    path });
        QVERIFY(r.exitCode != 0);
        // The tool prints its answer as JSON, and its error has to name the file as well as the
        // reason.
        const QJsonObject answer = QJsonDocument::fromJson(r.out.trimmed()).object();
        QCOMPARE(answer.value("error").toString(), path + ": " + reason);
        QCOMPARE(readAll(path), original);
        QCOMPARE(entries(folder), QStringList { "gs9-color.pdf" });
    }

    void failedSyncIsReportedWithItsReason()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        const QByteArray original = readAll(path);
        AtomicFile::TestHooks hooks;
        // Unlike the hook in syncedSoFarIsSyncedOnce(), this one fails every time, so it serves
        // both saves below.
        hooks.sync = [](int) {
            errno = EIO;
            return -1;
        };
        AtomicFile::setTestHooks(hooks);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        QVERIFY(!doc.save(path));
        QCOMPARE(doc.lastError(), path + ": " + AtomicFile::systemError(EIO));
        // The same failure with a target that does not exist yet: the message names the new path,
        // and the final listing shows that no new.pdf was left.
        QVERIFY(!doc.save(dir.filePath("new.pdf")));
        QCOMPARE(doc.lastError(), dir.filePath("new.pdf") + ": " + AtomicFile::systemError(EIO));
        QCOMPARE(readAll(path), original);
        QCOMPARE(entries(dir), QStringList { "text.pdf" });
        QVERIFY(doc.isModified());
    }

    void failedRenameKeepsTheFileAndSaysSo()
    {
        // The folder turns read-only after the new file is complete and
        // named, so only the rename itself can fail.
        QTemporaryDir dir;
        // Owned by the ordinary user, because for root a folder of mode 0555 would not stop the
        // rename.
        const QString path = ordinaryUsersCopy(dir);
        QVERIFY(!path.isEmpty());
        const QString folder = dir.filePath("place");
        const QByteArray original = readAll(path);
        AtomicFile::TestHooks hooks;
        QString sibling;
        // Runs between the completed file and its rename. It notes the sibling's name and takes
        // the write right away from the folder, which its owner may do while acting as the
        // ordinary user.
        hooks.beforeRename = [&](const QString &named, const QString &target) {
            sibling = named;
            QCOMPARE(target, path);
            chmodPath(folder, 0555);
        };
        AtomicFile::setTestHooks(hooks);

        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        // Starts as true so that the check further down can only pass if save() really returned
        // false.
        bool saved = true;
        {
            AsOrdinaryUser user;
            saved = doc.save(path);
        }
        // The rights and the hooks are put back before any check can return early. The folder must
        // be writable for the later save and for the cleanup, and a hook left in place would lock
        // the folder again.
        chmodPath(folder, 0755);
        AtomicFile::setTestHooks({});
        QVERIFY(!saved);
        // The message says that the file could not be replaced and does not give the bare system
        // reason, which sets this failure apart from the one in
        // unwritableTargetFailsWithItsReason().
        QCOMPARE(doc.lastError(), AtomicFile::replaceError(path));
        QCOMPARE(doc.lastError(), QStringLiteral("Не удалось заменить файл «%1»").arg(path));
        QCOMPARE(readAll(path), original);
        QVERIFY(doc.isModified());
        QCOMPARE(doc.revision().document, before.document);
        QCOMPARE(doc.filePath(), path);
        // Shows that the hook ran and the save got as far as the rename. Without it, an earlier
        // failure could pass for this one.
        QVERIFY(!sibling.isEmpty());

        // The sibling the read-only folder kept goes with the next save.
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        QCOMPARE(entries(folder), QStringList { "text.pdf" });
        QVERIFY(qpdfCheck(path));
    }

    // Checks the command line tool that several tests above rely on: success is an "ok" in its
    // JSON answer, failure a non-zero exit code with the error text in the same kind of answer.
    void devtoolSave()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "ten-pages.pdf");
        const QJsonObject r = devtool({"save", path, path});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(qpdfCheck(path));
        QCOMPARE(entries(dir), QStringList{"ten-pages.pdf"});
        int code = 0;
        // No password is given, so the file cannot be opened and the save never gets a document to
        // write.
        const QJsonObject bad = devtool({"save", fixture("encrypted.pdf"), dir.filePath("x.pdf")}, &code);
        QVERIFY(code != 0);
        QCOMPARE(bad.value("error").toString(), QStringLiteral("Документ защищён паролем"));
    }
};

// The guiless variant runs the tests with QCoreApplication, so no display is needed. The .moc file
// is included after it because a class with Q_OBJECT that is defined in a .cpp file needs its
// generated code in the same file.
QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
