// The office job's supervision and its converter selection, with stand-in
// converters that record what they got and misbehave on purpose.

#include "import/officejob.h"
#include "import/officeselection.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

using namespace PageImport;

namespace {

// Sets environment variables for one scope and puts the old values back.
class EnvironmentScope
{
public:
    // Remembers the value from before the first change only, so setting a name twice still
    // restores the original. A null value removes the variable, while an empty but non-null one
    // sets it to an empty string. The change holds for the whole process and for the programs it
    // starts.
    void set(const char *name, const QByteArray &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qgetenv(name));
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Runs also when a failing check returns early from the test, so one row cannot leak its
    // settings into the next. A null saved value means the variable did not exist and is removed
    // again.
    ~EnvironmentScope()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

// Returns the path so that a source can be created and named in one expression. The parent folder
// has to exist already, as opening a file does not create it.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// Process ids still in a process group.
QStringList groupMembers(const QString &group)
{
    // The equals signs give both columns an empty heading, which makes ps leave out the heading
    // line.
    const auto ps = testsupport::run(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("pid=,pgid=")});
    QStringList members;
    for (const QByteArray &line : ps.out.split('\n')) {
        // ps pads its columns with spaces, so runs of blanks are reduced to one before splitting.
        // The empty piece after the last line break gives a single field and is passed over by the
        // size check.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && QString::fromLatin1(fields[1]) == group)
            members << QString::fromLatin1(fields[0]);
    }
    return members;
}

} // namespace

class OfficeJobTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void selection_data();
    void selection();
    void missingConverterForEveryOfficeAndTextSuffix();
    void commandLineAndFolder();
    void documentBuilderScript();
    void failures_data();
    void failures();
    void stopEndsWholeGroup_data();
    void stopEndsWholeGroup();
    void busyMarkerOnlyFromMicrosoft();
    void passwordProtected_data();
    void passwordProtected();

private:
    // Puts the program into a folder of its own, bin- plus its name. selection() relies on this: a
    // PATH of bin-soffice offers soffice and not docbuilder.
    QString fakeBin(const QString &name, const QByteArray &body)
    {
        const QString folder = m_dir.filePath(QStringLiteral("bin-") + name);
        QDir().mkpath(folder);
        return testsupport::shellProgram(folder + QLatin1Char('/') + name, folder, body);
    }
    // The counter gives every call a fresh folder, so files left by an earlier job cannot be taken
    // for the result of this one. Call it on the test's own thread, as the counter is not
    // protected.
    QString newJobFolder()
    {
        // Spaces and Cyrillic in the folder must survive the profile URL.
        const QString folder = m_dir.filePath(QStringLiteral("задание %1").arg(++m_jobs));
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir m_dir;
    int m_jobs = 0;
};

// The rows fix the order of choice. With both variables set, LibreOffice wins. A variable that
// points nowhere does not fall back to a program on PATH. The builder is passed over for text,
// Markdown and ODG files, so those need LibreOffice even when the builder is forced.
void OfficeJobTest::selection_data()
{
    QTest::addColumn<QString>("libreOffice");   // QORL_LIBREOFFICE: "", "fake", "nowhere"
    QTest::addColumn<QString>("builder");       // QORL_DOCUMENT_BUILDER likewise
    QTest::addColumn<QString>("path");          // PATH: "empty", "soffice", "docbuilder"
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("provider");

    // These strings must equal what officeProvider() returns; an empty provider in a row means
    // that no converter takes the file.
    const QString lo = QStringLiteral("LibreOffice");
    const QString db = QStringLiteral("ONLYOFFICE Document Builder");
    QTest::newRow("LibreOffice on PATH") << "" << "" << "soffice" << "a.docx" << lo;
    QTest::newRow("upper-case name") << "" << "" << "soffice" << "REPORT.DOCX" << lo;
    QTest::newRow("not an office file") << "" << "" << "soffice" << "photo.png" << "";
    QTest::newRow("no suffix") << "" << "" << "soffice" << "README" << "";
    QTest::newRow("nothing installed") << "" << "" << "empty" << "a.docx" << "";
    QTest::newRow("builder on PATH") << "" << "" << "docbuilder" << "a.docx" << db;
    QTest::newRow("builder reads no markdown") << "" << "" << "docbuilder" << "notes.md" << "";
    QTest::newRow("builder reads no odg") << "" << "" << "docbuilder" << "plan.odg" << "";
    QTest::newRow("forced LibreOffice") << "fake" << "fake" << "docbuilder" << "a.docx" << lo;
    QTest::newRow("forced LibreOffice nowhere") << "nowhere" << "fake" << "soffice" << "a.docx" << "";
    QTest::newRow("forced builder, text") << "" << "fake" << "soffice" << "a.txt" << lo;
    QTest::newRow("forced builder, docx") << "" << "fake" << "soffice" << "a.docx" << db;
    QTest::newRow("forced builder nowhere") << "" << "nowhere" << "soffice" << "a.docx" << "";
    QTest::newRow("csv to LibreOffice") << "" << "" << "soffice" << "t.csv" << lo;
}

void OfficeJobTest::selection()
{
    QFETCH(QString, libreOffice);
    QFETCH(QString, builder);
    QFETCH(QString, path);
    QFETCH(QString, file);
    QFETCH(QString, provider);

    const QString soffice = fakeBin(QStringLiteral("soffice"), "exit 0");
    const QString docbuilder = fakeBin(QStringLiteral("docbuilder"), "exit 0");
    // A real folder without programs, for the rows in which PATH has nothing to offer.
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin-empty")));
    // Turns a column word into a variable's value. The empty word gives a null array, which
    // EnvironmentScope::set() takes as an order to remove the variable, so a setting from the
    // developer's own shell does not count.
    const auto value = [&](const QString &kind, const QString &fake) -> QByteArray {
        if (kind == QLatin1String("fake"))
            return fake.toUtf8();
        if (kind == QLatin1String("nowhere"))
            return m_dir.filePath(QStringLiteral("missing/program")).toUtf8();
        return QByteArray();
    };
    EnvironmentScope env;
    env.set("QORL_LIBREOFFICE", value(libreOffice, soffice));
    env.set("QORL_DOCUMENT_BUILDER", value(builder, docbuilder));
    // Replaces PATH instead of extending it, so a converter installed on the test machine cannot
    // be found through it.
    env.set("PATH", m_dir.filePath(QStringLiteral("bin-") + path).toUtf8());
    QCOMPARE(officeProvider(file), provider);
    // With no variable set and nothing on PATH, the two lookups must themselves return an empty
    // path, not merely lead to an empty provider name.
    if (path == QLatin1String("empty") && libreOffice.isEmpty() && builder.isEmpty()) {
        QCOMPARE(officeExecutable(), QString());
        QCOMPARE(documentBuilderExecutable(), QString());
    }
}

void OfficeJobTest::missingConverterForEveryOfficeAndTextSuffix()
{
    EnvironmentScope env;
    // A variable that points to a missing program switches off the fallback to PATH, so the test
    // gives the same result on a machine that has LibreOffice.
    env.set("QORL_LIBREOFFICE", m_dir.filePath(QStringLiteral("missing/soffice")).toUtf8());
    for (const QString &suffix : officeConverterSuffixes() + textSuffixes()) {
        const QString source = writeFile(m_dir.filePath(QStringLiteral("doc.") + suffix), "text");
        // The default OfficeJob names no converter, which makes officePdf() go through the
        // selection.
        const OfficeOutcome outcome = officePdf(source, newJobFolder(), OfficeJob());
        // The suffix is the failure message, since the loop would otherwise not say which one went
        // wrong.
        QVERIFY2(outcome.missingConverter, qPrintable(suffix));
        QVERIFY(outcome.pdfPath.isEmpty());
    }
}

void OfficeJobTest::commandLineAndFolder()
{
    // The stand-in records its arguments, one a line, and writes a PDF.
    const QString converter = fakeBin(QStringLiteral("recorder"),
        "printf '%s\\n' \"$@\" > args\n"
        "for last; do :; done\n"
        "cp \"$last\" seen-input\n"
        "printf '%%PDF-1.4\\n' > output/input.pdf\n");
    // The upper-case suffix has to be recognised as Markdown, which is turned into HTML before the
    // converter sees it.
    const QString source = writeFile(m_dir.filePath(QStringLiteral("Notes.MD")), "# Заголовок\n\nтекст\n");
    const QString folder = newJobFolder();
    OfficeJob job;
    // A converter named in the job is used directly, so the environment plays no part in this
    // test.
    job.converter = converter;
    const OfficeOutcome outcome = officePdf(source, folder, job);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.pdfPath, folder + QStringLiteral("/output/input.pdf"));

    // Splitting at line breaks keeps an argument with spaces in one piece, which matters because
    // the job folder has a space in its name.
    const QStringList args = QString::fromUtf8(testsupport::readAll(folder + QStringLiteral("/args")))
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One profile option, eight fixed arguments, the import filter and the input file make 11.
    QCOMPARE(args.size(), 11);
    QVERIFY(args[0].startsWith(QLatin1String("-env:UserInstallation=file:///")));
    // Reading the option back through QUrl undoes the percent-encoding of the space and the
    // Cyrillic letters, so the result can be compared with the plain folder path.
    const QUrl profile(args[0].mid(int(strlen("-env:UserInstallation="))));
    QCOMPARE(profile.toLocalFile(), folder + QStringLiteral("/profile"));
    QCOMPARE(args.mid(1, 8), (QStringList{"--headless", "--nologo", "--nodefault", "--norestore",
                                 "--convert-to", "pdf", "--outdir", folder + "/output"}));
    QCOMPARE(args[9], QStringLiteral("--infilter=HTML (StarWriter)"));
    QCOMPARE(args[10], folder + QStringLiteral("/input.html"));
    // Reads the copy made while the converter ran, which shows that the HTML was complete at that
    // moment and not only afterwards.
    QVERIFY(QString::fromUtf8(testsupport::readAll(folder + "/seen-input")).contains("Заголовок"));
    QCOMPARE(testsupport::readAll(folder + "/profile/user/registrymodifications.xcu"),
        converterProfileSettings());

    // Office files are handed over as a byte copy under a lower-cased suffix.
    const QString budget = writeFile(m_dir.filePath(QStringLiteral("Budget.XLSX")), "PK\x03\x04 fake");
    const QString second = newJobFolder();
    // The recorder writes its PDF whatever the input, so this conversion succeeds although the
    // workbook's content is made up.
    QVERIFY(officePdf(budget, second, job).error.isEmpty());
    QCOMPARE(testsupport::readAll(second + "/input.xlsx"), testsupport::readAll(budget));
}

void OfficeJobTest::documentBuilderScript()
{
    // qpdf writes a small real PDF without pages, so the test needs qpdf to be installed.
    const QString builder = fakeBin(QStringLiteral("docbuilder"),
        "printf '%s\\n' \"$@\" > args\nqpdf --empty output/input.pdf\n");
    EnvironmentScope env;
    // A null array removes the variable. If it stayed set, LibreOffice would take precedence over
    // the forced builder.
    env.set("QORL_LIBREOFFICE", QByteArray());
    env.set("QORL_DOCUMENT_BUILDER", builder.toUtf8());
    const QString source = writeFile(m_dir.filePath(QStringLiteral("letter.docx")), "PK fake");
    const QString folder = newJobFolder();
    const OfficeOutcome outcome = officePdf(source, folder, OfficeJob());
    QCOMPARE(outcome.error, QString());
    QVERIFY(QFileInfo(outcome.pdfPath).size() > 0);
    const QString script = folder + QStringLiteral("/convert.docbuilder");
    QCOMPARE(testsupport::readAll(folder + "/args"), (script + "\n").toUtf8());
    // Both places marked %1 are filled by the single arg() call, so the script must name its input
    // and output by absolute path.
    const QString expected = QStringLiteral("builder.OpenFile(\"%1/input.docx\", \"\");\n"
                                            "builder.SaveFile(\"pdf\", \"%1/output/input.pdf\");\n"
                                            "builder.CloseFile();\n")
                                 .arg(folder);
    QCOMPARE(QString::fromUtf8(testsupport::readAll(script)), expected);
    // The profile settings are written whatever the converter.
    QVERIFY(QFileInfo::exists(folder + "/profile/user/registrymodifications.xcu"));
}

// A result counts only with exit code 0 and a PDF that is not empty, and the first three rows
// break one part of that each. In the long log 6000 A are followed by 4000 B: the last 4096 bytes
// are 96 A and 4000 B, and the first 2000 characters of those are 96 A and 1904 B.
void OfficeJobTest::failures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("expected");  // start of the error
    QTest::addColumn<QString>("shownLog");  // the log part of the message, or "-" to skip

    // The message ends with a line break, and the converter's log follows directly behind it. The
    // failures() test cuts the log out by this length.
    const QString failed = QStringLiteral("Не удалось преобразовать документ. Проверьте, что файл не повреждён, "
                                          "не защищён паролем, и LibreOffice установлен и активирован.\n");
    QTest::newRow("exit 0 without output") << QByteArray("echo converted; exit 0") << 60000 << failed
                                           << "converted\n";
    QTest::newRow("empty output") << QByteArray(": > output/input.pdf; echo >&2 warn; exit 0") << 60000
                                  << failed << "warn\n";
    QTest::newRow("non-zero exit") << QByteArray("printf '%%PDF-1.4' > output/input.pdf; exit 3") << 60000
                                   << failed << "";
    // 10,000 bytes: only the last 4,096 are kept and 2,000 characters shown.
    QTest::newRow("long log") << QByteArray("head -c 6000 /dev/zero | tr '\\0' A; head -c 4000 /dev/zero | tr '\\0' B")
                              << 60000 << failed << QString(96, 'A') + QString(1904, 'B');
    QTest::newRow("time-out") << QByteArray("sleep 30") << 300
                              << QStringLiteral("LibreOffice не завершил импорт за отведённое время.") << "-";
}

void OfficeJobTest::failures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, timeoutMs);
    QFETCH(QString, expected);
    QFETCH(QString, shownLog);

    OfficeJob job;
    job.converter = fakeBin(QStringLiteral("failing"), body);
    job.timeoutMs = timeoutMs;
    const QString source = writeFile(m_dir.filePath(QStringLiteral("a.odt")), "PK fake");
    QElapsedTimer timer;
    timer.start();
    const OfficeOutcome outcome = officePdf(source, newJobFolder(), job);
    // Half of the time-out row's 30-second sleep: staying below it shows that the job stopped
    // waiting for the converter instead of sitting out its run.
    QVERIFY(timer.elapsed() < 15000);
    QVERIFY(outcome.pdfPath.isEmpty());
    // Running out of time is an error, not a cancellation, so callers can tell it from a stop the
    // user asked for.
    QVERIFY(!outcome.cancelled);
    QVERIFY2(outcome.error.startsWith(expected), qPrintable(outcome.error));
    if (shownLog != QLatin1String("-"))
        QCOMPARE(outcome.error.mid(expected.size()), shownLog);
}

// Both scripts write their own process id, which equals the group id only because the job starts
// the converter as leader of a new group. In the second row the ignored signal is inherited by the
// programs started from the shell, so SIGTERM moves none of them.
void OfficeJobTest::stopEndsWholeGroup_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("obeys SIGTERM") << QByteArray("echo $$ > group\nsleep 300 &\nsleep 300 &\nsleep 300");
    // Needs the SIGKILL after the grace period.
    QTest::newRow("ignores SIGTERM")
        << QByteArray("trap '' TERM\necho $$ > group\nsh -c \"trap '' TERM; sleep 300\" &\nsleep 300");
}

void OfficeJobTest::stopEndsWholeGroup()
{
    QFETCH(QByteArray, body);
    OfficeJob job;
    job.converter = fakeBin(QStringLiteral("stubborn"), body);
    // The flag is shared between the threads: the test sets it while officePdf() runs on a pool
    // thread and watches it.
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    const QString source = writeFile(m_dir.filePath(QStringLiteral("a.rtf")), "{\\rtf1 x}");
    const QString folder = newJobFolder();
    QFuture<OfficeOutcome> running = QtConcurrent::run([&] { return officePdf(source, folder, job); });
    // Waits for content and not just for the file, since the shell creates it before echo has
    // written the number.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + "/group").size() > 0, 10000);
    const QString group = QString::fromLatin1(testsupport::readAll(folder + "/group")).trimmed();
    // The background processes take a moment to appear. At least the shell and two children must
    // be there, or the stop would not be tested on a whole group.
    QTRY_VERIFY(groupMembers(group).size() >= 3);

    QElapsedTimer timer;
    timer.start();
    job.cancel->store(true);
    // The wait is longer than the 6 seconds allowed below, so a stop that is slightly too slow is
    // reported with its measured time. The bound has to cover the grace period before SIGKILL.
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 8000);
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    const OfficeOutcome outcome = running.result();
    QVERIFY(outcome.cancelled);
    // A cancelled job carries no error text, so there is nothing to show the user as a failure.
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.pdfPath, QString());
    // Retried for up to two seconds, because ended processes stay in the list of ps until their
    // parent has collected them.
    QTRY_COMPARE_WITH_TIMEOUT(groupMembers(group), QStringList(), 2000);
}

void OfficeJobTest::busyMarkerOnlyFromMicrosoft()
{
    // The same log goes to both providers below, so the difference in the message comes from the
    // provider's name.
    const QByteArray log("QORL_OFFICE_BUSY: Office reused an existing user session.\n");
    QVERIFY(conversionFailure(QStringLiteral("Microsoft Excel"), log)
                .startsWith(QStringLiteral("Microsoft Excel использует уже открытый сеанс.")));
    const QString fromLibreOffice = conversionFailure(QStringLiteral("LibreOffice"), log);
    QVERIFY(fromLibreOffice.startsWith(QStringLiteral("Не удалось преобразовать документ.")));
    // For another provider the marker has no special meaning and stays visible as ordinary log
    // text.
    QVERIFY(fromLibreOffice.endsWith(QString::fromLatin1(log)));
    // Converter output is read as UTF-8.
    QVERIFY(conversionFailure(QStringLiteral("LibreOffice"), QByteArray("ошибка")).endsWith(QStringLiteral("ошибка")));
}

void OfficeJobTest::passwordProtected_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: the fixture of that name
    QTest::addColumn<bool>("locked");

    // A compound file directory names its streams in UTF-16LE.
    const auto compound = [](const QString &stream) {
        QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        // The 8 signature bytes and 504 zeros make 512, the size of a compound file's header, so
        // the stream name starts right behind it.
        bytes.append(QByteArray(504, '\0'));
        // UTF-16 takes two bytes for each unit, so the 14 letters of EncryptionInfo add 28 bytes.
        bytes.append(reinterpret_cast<const char *>(stream.utf16()), stream.size() * 2);
        return bytes;
    };
    QTest::newRow("encrypted ODT") << "locked.odt" << QByteArray() << true;
    QTest::newRow("encrypted DOCX") << "locked.docx" << compound("EncryptionInfo") << true;
    // A legacy document under a new name: the converter reads it.
    QTest::newRow("Word 97 under .docx") << "old.docx" << compound("WordDocument") << false;
    // Starts with the letters of a ZIP but is none. It must not be reported as locked; the
    // converter gets it and judges it.
    QTest::newRow("not a ZIP under .odt") << "plain.odt" << QByteArray("PK fake") << false;
}

void OfficeJobTest::passwordProtected()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, locked);

    const QString folder = m_dir.filePath(QStringLiteral("входные"));
    QDir().mkpath(folder);
    const QString source = folder + QLatin1Char('/') + name;
    // An empty array stands for a fixture file, which has to be copied; the other rows write their
    // bytes directly.
    if (bytes.isEmpty())
        QVERIFY(!testsupport::copyFixture(QStringLiteral("import/") + name, source).isEmpty());
    else
        writeFile(source, bytes);
    const QString ran = m_dir.filePath(QStringLiteral("converter ran"));
    // The rows share one temporary folder, so a mark left by the previous row has to go first.
    QFile::remove(ran);
    OfficeJob job;
    // Exit code 3 makes the conversion fail for the unlocked files too, so the check for an empty
    // pdfPath holds in every row.
    job.converter = fakeBin(QStringLiteral("recording"), "touch '" + ran.toUtf8() + "'; exit 3");
    const OfficeOutcome outcome = officePdf(source, newJobFolder(), job);
    QVERIFY(outcome.pdfPath.isEmpty());
    QCOMPARE(PageImport::passwordProtected(source), locked);
    // A locked document never reaches the converter, which could not ask
    // for its password; the message names the file as written.
    QCOMPARE(QFileInfo::exists(ran), !locked);
    // Compared with the flag in both directions: an unlocked file that fails to convert must not
    // be blamed on a password.
    QCOMPARE(outcome.error.contains(QStringLiteral("«%1» защищён паролем").arg(name)), locked);
}

QTEST_GUILESS_MAIN(OfficeJobTest)
#include "tst_officejob.moc"
