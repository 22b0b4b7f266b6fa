// The signature journal: records appended in order with every key, what
// was there kept, damaged journals set aside, failures leaving no trace,
// and two processes appending at once.

#include "signing/filesigning.h"
#include "signing/signaturejournal.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A missing or unreadable journal reads as empty, so the comparisons that follow fail on content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns only from this helper: a failure to open is recorded, but the calling test goes
// on with its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Only the input name varies. Mode 0 is the detached signature, which the journal spells out as
// "Отделённая CMS/CAdES-BES (*.sig)".
SignatureRequest request(const QString &input)
{
    SignatureRequest r;
    r.inputPath = input;
    r.outputPath = input + QStringLiteral(".sig");
    r.certificateId = QStringLiteral("CurrentUser\\MY|AB:CD");
    r.mode = 0;
    return r;
}

// The values are fixed so that the text in the journal can be compared exactly; the size is the
// one thing a caller varies, to tell records apart.
SignatureResult success(qint64 size)
{
    SignatureResult r;
    r.ok = true;
    r.outputPath = QStringLiteral("out.sig");
    r.outputSize = size;
    // 32 bytes of AB, which the journal has to write as lower-case hex: "ab" repeated 32 times.
    r.documentSha256 = QByteArray(32, '\xAB');
    r.signer = QStringLiteral("CN=Иванов Иван");
    // The offset of three hours is part of the value, so the expected "+03:00" does not depend on
    // the time zone of the machine.
    r.signedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3 * 3600);
    return r;
}

// The provider is left unset; appends() expects its key in the record all the same, with an empty
// value.
SigningCertificate certificate()
{
    SigningCertificate c;
    c.subject = QStringLiteral("CN=Иванов Иван");
    c.issuer = QStringLiteral("CN=Test CA");
    c.thumbprint = QStringLiteral("AB:CD");
    return c;
}

// Counts the records with a parser other than Qt's, so that a stray comma or bracket in the
// appended text is noticed independently. A file that is missing or not valid JSON gives -1, which
// equals no expected count.
int jqLength(const QString &path)
{
    const testsupport::ToolResult r
        = testsupport::run(QStringLiteral("jq"), { QStringLiteral("length"), path });
    return r.exitCode == 0 ? r.out.trimmed().toInt() : -1;
}

} // namespace

// The tests share one temporary folder and keep apart by using journal names of their own. Tests
// with several rows build the name from the row, because a leftover journal would change the
// count.
class TestSignatureJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt forms the per-application data folder from these two names. The tests in this process
    // hand over an explicit journal path; twoProcesses() leaves the choice to a separate program.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    }

    // Three signings give three records, keys ascending, the size a string,
    // paths made absolute against the working folder.
    void appends()
    {
        // Neither of the two nested folders exists yet, so append() has to create the whole path.
        const QString folder = m_dir.filePath(QStringLiteral("appends/deeper"));
        const QString journal = folder + QStringLiteral("/signature-journal.json");
        // The requests below carry bare names such as "doc0.pdf", and the record is expected to
        // hold them joined to this folder. The change lasts for the rest of the process.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        for (int i = 0; i < 3; ++i)
            SignatureJournal::append(request(QStringLiteral("doc%1.pdf").arg(i)), success(4321 + i),
                certificate(), journal);
        QCOMPARE(jqLength(journal), 3);
        const QByteArray text = fileBytes(journal);
        QVERIFY(text.startsWith("[\n    {\n        \"certificateIssuer\""));
        const QJsonArray records = QJsonDocument::fromJson(text).array();
        const QJsonObject first = records.at(0).toObject();
        // QJsonObject returns its keys sorted whatever their order in the file, so this list
        // proves which keys exist but not how they were written. The search through the raw text
        // below covers the order.
        QStringList keys = first.keys();
        QCOMPARE(keys,
            (QStringList { "certificateIssuer", "certificateProvider", "certificateSubject",
                "certificateThumbprint", "fileName", "filePath", "mode", "sha256", "signaturePath",
                "signatureSize", "signedAt", "signer" }));
        // In the file too, one record's keys come in that order.
        qint64 last = -1;
        for (const QString &key : keys) {
            // The first occurrence lies in the first record, since every key appears there. The
            // quotes belong to the search, so "signer" cannot match inside a longer name, and a
            // missing key gives -1, which is never greater than the last position.
            const qint64 at = text.indexOf('"' + key.toLatin1() + '"');
            QVERIFY(at > last);
            last = at;
        }
        // Compared as a JSON value, not as text, so a number 4321 would fail where the string
        // "4321" passes.
        QCOMPARE(first.value(QStringLiteral("signatureSize")), QJsonValue(QStringLiteral("4321")));
        QCOMPARE(records.at(2).toObject().value(QStringLiteral("fileName")).toString(),
            QStringLiteral("doc2.pdf"));
        QCOMPARE(first.value(QStringLiteral("filePath")).toString(),
            m_dir.filePath(QStringLiteral("doc0.pdf")));
        QCOMPARE(
            first.value(QStringLiteral("sha256")).toString(), QStringLiteral("ab").repeated(32));
        QCOMPARE(first.value(QStringLiteral("mode")).toString(),
            QStringLiteral("Отделённая CMS/CAdES-BES (*.sig)"));
        QCOMPARE(first.value(QStringLiteral("signedAt")).toString(),
            QStringLiteral("2026-01-02T03:04:05+03:00"));
        // A missing key would also read as an empty string; that the key is there was settled by
        // the list of keys above.
        QCOMPARE(first.value(QStringLiteral("certificateProvider")).toString(), QString());
    }

    // A failed signing creates neither the folder nor the file.
    void failureLeavesNothing()
    {
        const QString folder = m_dir.filePath(QStringLiteral("failed"));
        // Everything but the flag looks like a success, so ok alone has to stop the record.
        SignatureResult result = success(10);
        result.ok = false;
        SignatureJournal::append(request(QStringLiteral("a.pdf")), result, certificate(),
            folder + QStringLiteral("/signature-journal.json"));
        // The folder is checked, not only the file, because creating it early would already leave
        // a trace.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Elements of other shapes stay as they were, the record follows them.
    void otherElementsKept()
    {
        const QString journal = m_dir.filePath(QStringLiteral("kept.json"));
        // A number, a string, a null and a nested object: none of them has the shape of a record,
        // yet the whole is an array and therefore not damaged.
        writeBytes(journal, "[1, \"text\", null, {\"other\": [true, {\"x\": \"y\"}]}]");
        SignatureJournal::append(
            request(QStringLiteral("a.pdf")), success(1), certificate(), journal);
        const QJsonArray records = QJsonDocument::fromJson(fileBytes(journal)).array();
        QCOMPARE(records.size(), 5);
        // The compact form takes formatting out of the comparison, leaving the values and their
        // order.
        QCOMPARE(
            QJsonDocument(QJsonArray { records.at(0), records.at(1), records.at(2), records.at(3) })
                .toJson(QJsonDocument::Compact),
            QByteArray("[1,\"text\",null,{\"other\":[true,{\"x\":\"y\"}]}]"));
        // Index 4 follows the four old elements, so the new record stands last.
        QCOMPARE(records.at(4).toObject().value(QStringLiteral("fileName")).toString(),
            QStringLiteral("a.pdf"));
    }

    // The second column is the number of records already present, and so also the index at which
    // the first new one has to appear.
    void appendedAfterKeptBytes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("before");
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        // The brackets have a space between them and blank lines follow, so whether a comma is
        // needed cannot be told from the text being exactly "[]".
        QTest::newRow("spaces around") << QByteArray("\n  [ ]  \n\n") << 0;
        QTest::newRow("compact") << QByteArray("[{\"fileName\":\"x.pdf\"}]\n") << 1;
        // Built with the library's own record() and Qt's indented output, as the exact comparison
        // at the end of the test requires.
        const QJsonArray two { SignatureJournal::record(request(QStringLiteral("p.pdf")),
                                   success(5), certificate()),
            SignatureJournal::record(request(QStringLiteral("q.pdf")), success(6), certificate()) };
        QTest::newRow("our own") << QJsonDocument(two).toJson(QJsonDocument::Indented) << 2;
    }

    // Two records appended in one rewrite follow the ones there, in order;
    // a journal of our own formatting stays exactly as a full formatting of
    // all its records would write it.
    void appendedAfterKeptBytes()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, before);
        const QString journal = m_dir.filePath(QStringLiteral("kept-bytes-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".json");
        writeBytes(journal, content);
        // One call with two records, so the separator between the new ones is tested as well as
        // the one after the old ones.
        SignatureJournal::appendRecords(
            { SignatureJournal::record(request(QStringLiteral("r.pdf")), success(7), certificate()),
                SignatureJournal::record(
                    request(QStringLiteral("s.pdf")), success(8), certificate()) },
            journal);
        const QByteArray text = fileBytes(journal);
        QCOMPARE(jqLength(journal), before + 2);
        const QJsonArray records = QJsonDocument::fromJson(text).array();
        QCOMPARE(records.at(before).toObject().value(QStringLiteral("fileName")).toString(),
            QStringLiteral("r.pdf"));
        QCOMPARE(records.at(before + 1).toObject().value(QStringLiteral("fileName")).toString(),
            QStringLiteral("s.pdf"));
        // Without its closing bracket and outer blanks the old text has to open the new file byte
        // for byte. For the compact row that is [{"fileName":"x.pdf"} with its spacing untouched.
        // An empty array has no record to preserve and is left out.
        if (before > 0) {
            QByteArray kept = content.trimmed();
            kept.chop(1);
            QVERIFY(text.startsWith(kept.trimmed()));
        }
        // Only this row started in the library's own format. The other rows keep foreign spacing
        // in front of the new records, so they could not equal a full formatting.
        if (QByteArray(QTest::currentDataTag()) == "our own")
            QCOMPARE(text, QJsonDocument(records).toJson(QJsonDocument::Indented));
    }

    // A writer that knows its own last rewrite appends after it unread; a
    // rewrite by another process, or a change in place, in between is read
    // and kept, never replaced with what the writer knew.
    void writerSeesOtherChanges()
    {
        const QString journal = m_dir.filePath(QStringLiteral("writer.json"));
        const auto one = [](const char *name) {
            return SignatureJournal::record(
                request(QString::fromLatin1(name)), success(3), certificate());
        };
        // Reads the file anew at every call, so the names come from the disk and not from what the
        // writer remembers.
        const auto names = [&journal] {
            QStringList out;
            for (const QJsonValue &v : QJsonDocument::fromJson(fileBytes(journal)).array())
                out << v.toObject().value(QStringLiteral("fileName")).toString();
            return out;
        };
        // Carried from one call to the next, this holds what the writer last wrote, so the same
        // object has to be passed each time.
        SignatureJournal::Written written;
        SignatureJournal::appendRecords({ one("a.pdf") }, journal, &written);
        SignatureJournal::appendRecords({ one("b.pdf") }, journal, &written);
        QCOMPARE(written.bytes, fileBytes(journal));
        // This call does not pass the remembered state, so it plays the other process: from here
        // on the writer's memory is out of date and lacks c.pdf.
        SignatureJournal::append(request(QStringLiteral("c.pdf")), success(4), certificate(), journal);
        SignatureJournal::appendRecords({ one("d.pdf") }, journal, &written);
        QCOMPARE(names(), (QStringList { "a.pdf", "b.pdf", "c.pdf", "d.pdf" }));
        {
            // Overwrites the same file in place, where append() could have been noticed as a
            // replacement. The surrounding block closes the file, so the bytes are on disk before
            // the next append.
            QFile inPlace(journal);
            QVERIFY(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
            inPlace.write("[{\"fileName\": \"e.pdf\"}]");
        }
        SignatureJournal::appendRecords({ one("f.pdf") }, journal, &written);
        // The names from a to d were removed by the change in place and must not return from the
        // writer's memory.
        QCOMPARE(names(), (QStringList { "e.pdf", "f.pdf" }));
        QCOMPARE(jqLength(journal), 2);
    }

    // One text is cut off inside a string and does not parse; the other is valid JSON with an
    // object at the top, which has no place for appended records.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("[{\"fileName\": \"cut");
        QTest::newRow("an object") << QByteArray("{\"records\": []}");
    }

    // A journal that is not an array is set aside whole; the new one holds
    // the one record.
    void damaged()
    {
        QFETCH(QByteArray, content);
        const QString folder = m_dir.filePath(QStringLiteral("damaged-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QDir().mkpath(folder));
        const QString journal = folder + QStringLiteral("/signature-journal.json");
        writeBytes(journal, content);
        SignatureJournal::append(
            request(QStringLiteral("a.pdf")), success(1), certificate(), journal);
        QCOMPARE(jqLength(journal), 1);
        // The old journal is renamed with ".bad-" and a suffix, and exactly one such file may
        // appear.
        const QStringList aside
            = QDir(folder).entryList({ QStringLiteral("signature-journal.json.bad-*") });
        QCOMPARE(aside.size(), 1);
        // "signature-journal.json.bad-" has 22 + 5 = 27 characters, so the rest is the suffix. It
        // has to be a positive number, as toLongLong() gives 0 for text that is not one.
        QVERIFY(aside.first().mid(27).toLongLong() > 0);
        QCOMPARE(fileBytes(folder + QLatin1Char('/') + aside.first()), content);
    }

    // Two processes appending 50 records each leave 100, through the
    // program's own path to the journal.
    void twoProcesses()
    {
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString data = m_dir.filePath(QStringLiteral("xdg-data"));
        const QString requestFile = m_dir.filePath(QStringLiteral("request.json"));
        const QString answerFile = m_dir.filePath(QStringLiteral("answer.json"));
        QString error;
        QVERIFY(FileSigning::writeRequestFile(
            request(m_dir.filePath(QStringLiteral("d.pdf"))), requestFile, &error));
        // The tool reads the signing result from a file, so the size 77 has to pass through
        // resultToJson() and back before it reaches the journal.
        writeBytes(answerFile, QJsonDocument(FileSigning::resultToJson(success(77))).toJson());
        const QString certFile = m_dir.filePath(QStringLiteral("cert.pem"));
        // A throwaway self-signed certificate. With -nodes the key is written unencrypted, so
        // openssl does not stop to ask for a passphrase.
        const testsupport::ToolResult made = testsupport::run(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
                QStringLiteral("-subj"), QStringLiteral("/CN=Journal Signer"),
                QStringLiteral("-out"), certFile });
        QVERIFY2(made.exitCode == 0, made.err.constData());

        // Both variables point into the temporary folder, which keeps the test away from the
        // journal of the user running it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        // With sh -c the first argument after the script becomes $0, here the tool itself, and the
        // three files follow as $1 to $3. Each turn starts a new process, so only a guard that
        // works between processes can keep the records. The first failure ends the loop with code
        // 1.
        const QString loop = QStringLiteral("for i in $(seq 50); do \"$0\" journal-append \"$1\" "
                                            "\"$2\" \"$3\" >/dev/null || exit 1; done");
        QList<QProcess *> loops;
        for (int i = 0; i < 2; ++i) {
            // Both loops are started before either is waited for, so that they overlap. The parent
            // frees the processes if a check returns early.
            auto *process = new QProcess(this);
            process->setProcessEnvironment(env);
            process->start(QStringLiteral("sh"),
                { QStringLiteral("-c"), loop,
                    testsupport::binDir() + QStringLiteral("/qorl-devtool"), requestFile,
                    answerFile, certFile });
            loops.append(process);
        }
        for (QProcess *process : loops) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitCode(), 0);
            delete process;
        }
        const QString journal = data + QStringLiteral("/qorl/qorl-quillop/signature-journal.json");
        // 2 x 50. An append that read the journal before the other process replaced it would drop
        // a record and leave fewer.
        QCOMPARE(jqLength(journal), 100);
        const QJsonObject record
            = QJsonDocument::fromJson(fileBytes(journal)).array().at(99).toObject();
        // The subject comes from the generated certificate file and differs from the one in
        // certificate(), which shows that the tool read the file it was given.
        QCOMPARE(record.value(QStringLiteral("certificateSubject")).toString(),
            QStringLiteral("CN=Journal Signer"));
        QCOMPARE(record.value(QStringLiteral("signatureSize")).toString(), QStringLiteral("77"));
    }
};

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestSignatureJournal)
#include "tst_signaturejournal.moc"
