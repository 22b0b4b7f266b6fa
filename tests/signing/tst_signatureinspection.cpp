// Signature inspection judged against files signed by openssl cms/smime and
// pdfsig (signedfiles.py), through the library and through the worker.

#include "signing/signatureinspection.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened reads as empty, just like a file with no bytes, so a missing
// fixture shows up only in the comparison made with it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run {
    // Stays -1 when the program could not be started or did not end in time, so a test that
    // expects 0 or 2 fails in those cases too.
    int code = -1;
    QList<QByteArray> lines;
    QByteArray error;
};

// Runs a program to its end and collects both streams. Only standard output is cut into lines,
// because the worker's protocol is one JSON object per line; standard error is kept whole for
// failure messages.
Run tool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    Run run;
    // waitForFinished() also returns false when the program never started, so both cases leave the
    // default Run: code -1 and no lines.
    if (!process.waitForFinished(60000))
        return run;
    run.code = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    // Splitting an empty array would give one empty line instead of none, and
    // workerArgumentCount() relies on silence being an empty list. Trimming drops the final
    // newline, which would otherwise count as a further line: "a\nb\n" must give 2, not 3.
    run.lines = out.isEmpty() ? QList<QByteArray>() : out.trimmed().split('\n');
    run.error = process.readAllStandardError();
    return run;
}

// QORL_BIN_DIR has to be set by whoever starts the test. Without it the path becomes
// "/qorl-worker" and the run ends with code -1.
QString binary(const char *name)
{
    return qEnvironmentVariable("QORL_BIN_DIR") + QStringLiteral("/") + QLatin1String(name);
}

// Reduces a report to its verdicts in entry order, so that one comparison checks the number of
// entries, their order and each state.
QList<qint32> states(const SignatureInspection::Report &report)
{
    QList<qint32> out;
    for (const auto &entry : report.entries)
        out << entry.state;
    return out;
}

} // namespace

// The generated files lie in one temporary folder shared by all the tests, which read them and
// leave them unchanged. A test that has to alter a file works on a copy in memory or under another
// name. Functions ending in _data supply the rows for the test of the same name.
class TestSignatureInspection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Builds a path inside the shared folder without checking that the file exists.
    QString at(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Runs once before the tests. When it fails, Qt Test skips the test functions, so a broken
    // generator does not show up as a series of wrong verdicts.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString script
            = qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/signedfiles.py");
        const Run made = tool(QStringLiteral("python3"), { script, m_dir.path() });
        // The script's own error output becomes the failure message; it is empty if python3 could
        // not be started.
        QVERIFY2(made.code == 0, made.error.constData());
    }

    // The same signature in different wrappings. The accepted rows expect state 0 and one
    // certificate per signer, the refused ones state 1 and no certificates.
    void detachedForms_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("certificates");
        QTest::newRow("der") << "doc.bin.der.sig" << 0 << 1;
        QTest::newRow("pem CMS label") << "doc.bin.pem.sig" << 0 << 1;
        QTest::newRow("pem with CRLF") << "doc.bin.crlf.sig" << 0 << 1;
        QTest::newRow("smime PKCS7 label") << "doc.bin.smime.sig" << 0 << 1;
        // Zero padding after the DER object is tolerated, while the last row shows that a single
        // non-zero byte after it makes the whole signature malformed.
        QTest::newRow("DER then zero bytes") << "doc.bin.trail0.sig" << 0 << 1;
        QTest::newRow("two signers") << "doc.bin.two.sig" << 0 << 2;
        QTest::newRow("other armour label") << "doc.bin.label.sig" << 1 << 0;
        QTest::newRow("DER then a non-zero byte") << "doc.bin.trailx.sig" << 1 << 0;
    }
    void detachedForms()
    {
        QFETCH(QString, signature);
        QFETCH(int, state);
        QFETCH(int, certificates);
        const QByteArray content = readAll(at(QStringLiteral("doc.bin")));
        const SignatureInspection::Entry entry
            = SignatureInspection::verifyDetached(content, readAll(at(signature)));
        QCOMPARE(entry.state, state);
        QCOMPARE(entry.certificates.size(), certificates);
        // Only membership is checked, so with two signers the order of the certificates is left
        // open.
        if (certificates > 0)
            QVERIFY(entry.certificates.contains(readAll(at(QStringLiteral("signer.der")))));
        // Even a good signature has to say in its details that something was not checked ("не
        // проверялись"), so state 0 is not to be read as a complete judgement.
        if (state == 0)
            QVERIFY(entry.details.contains(QStringLiteral("не проверялись")));
        // Compared in full, which works because every state 1 row here is a format failure. A row
        // with a digest mismatch would get other text and belongs in alteredContentOrSignature().
        if (state == 1)
            QCOMPARE(entry.details, QStringLiteral("Некорректный формат CMS/PKCS#7 подписи."));
    }

    // A changed content byte is a digest mismatch; a changed signature
    // value is a bad signature; both are state 1 with the code shown.
    void alteredContentOrSignature()
    {
        QByteArray content = readAll(at(QStringLiteral("doc.bin")));
        const QByteArray der = readAll(at(QStringLiteral("doc.bin.der.sig")));
        // The length stays the same and one byte changes, so the digest is what differs. This
        // needs a document of at least six bytes whose sixth is not already an X.
        content[5] = 'X';
        SignatureInspection::Entry entry = SignatureInspection::verifyDetached(content, der);
        QCOMPARE(entry.state, 1);
        QVERIFY2(entry.details.contains(QStringLiteral("0x80091007")), qPrintable(entry.details));

        QByteArray broken = der;
        // The signature value is the last field of a CMS signer unless unsigned attributes follow
        // it, so the tenth byte from the end falls inside it and the DER lengths stay intact. XOR
        // with a non-zero value always changes the byte, whatever it was.
        broken[broken.size() - 10] = char(broken.at(broken.size() - 10) ^ 0x55);
        // The content is read afresh because the copy above has been altered; otherwise the digest
        // mismatch would hide the bad signature.
        entry = SignatureInspection::verifyDetached(readAll(at(QStringLiteral("doc.bin"))), broken);
        QCOMPARE(entry.state, 1);
        QVERIFY2(entry.details.contains(QStringLiteral("0x80090006")), qPrintable(entry.details));
    }

    // The expected number is the size of the object cut from the front of the bytes, header
    // included; 0 means that nothing was accepted.
    void derLengths_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        // Two header bytes plus a content length of 3 make 5.
        QTest::newRow("short form") << QByteArray::fromHex("3003020101") << 5;
        // Here 81 03 puts the length in a byte of its own: three header bytes and three of content
        // make 6, and the seventh byte, a trailing zero, is cut off.
        QTest::newRow("long form, padded") << QByteArray::fromHex("30810302010100") << 6;
        // The length fffffff0 is 4294967280 with three bytes present. Held in a signed 32-bit
        // number it would turn into -16 and could slip past a plain "greater than what is left"
        // check.
        QTest::newRow("length near 2^32") << QByteArray::fromHex("3084fffffff0020101") << 0;
        QTest::newRow("five length bytes") << QByteArray::fromHex("3085000000000300") << 0;
        // The header promises five bytes and one follows.
        QTest::newRow("past the end") << QByteArray::fromHex("300502") << 0;
        // The length is right, 2 + 3 = 5, but the tag is 04 instead of 30, so the tag alone
        // decides.
        QTest::newRow("not a sequence") << QByteArray::fromHex("0403010203") << 0;
        // 80 opens an indefinite length that ends at two zero bytes. The inner integer 02 01 00
        // ends in a zero itself, so a plain search for the first 00 00 would stop a byte early and
        // give 6; the inner elements have to be stepped over one by one to reach 7.
        QTest::newRow("indefinite, closed") << QByteArray::fromHex("30800201010000") << 7;
        QTest::newRow("indefinite, never closed") << QByteArray::fromHex("3080020101") << 0;
        // The inner length 7fffffff is the largest signed 32-bit number, so adding it to the
        // current position in 32 bits would overflow. It has to be compared with the bytes that
        // remain.
        QTest::newRow("inner length past the end") << QByteArray::fromHex("308002847fffffff0000") << 0;
    }
    void derLengths()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(SignatureInspection::derObject(bytes).size(), length);
    }

    // One expected state for each entry, in report order. An empty list means a report without
    // entries, which is not an error.
    void embedded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<qint32>>("expected");
        QTest::newRow("signed once") << "once.pdf" << QList<qint32> { 0 };
        // The second signature was added after the first, so the first covers only an earlier
        // revision (3) while the second covers the file as it stands (0).
        QTest::newRow("signed twice") << "twice.pdf" << QList<qint32> { 3, 0 };
        QTest::newRow("update after the signature") << "updated.pdf" << QList<qint32> { 3 };
        QTest::newRow("ETSI.RFC3161") << "rfc3161.pdf" << QList<qint32> { 2 };
        QTest::newRow("ByteRange past 2^31") << "badrange.pdf" << QList<qint32> { 2 };
        QTest::newRow("byte changed in range") << "tampered.pdf" << QList<qint32> { 1 };
        QTest::newRow("unsigned") << "plain.pdf" << QList<qint32> {};
        // Past the limit the file gets one entry of state 2 in place of 129 separate verdicts. The
        // row below likewise expects a single entry.
        QTest::newRow("129 signatures") << "many.pdf" << QList<qint32> { 2 };
        QTest::newRow("Contents of 16 MiB + 1") << "huge.pdf" << QList<qint32> { 2 };
    }
    void embedded()
    {
        QFETCH(QString, file);
        QFETCH(QList<qint32>, expected);
        const SignatureInspection::Report report = SignatureInspection::inspectFile(at(file));
        // Trouble with a signature, even a tampered file or an impossible ByteRange, is told
        // through the entry's state; the report's error has to stay empty.
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QCOMPARE(states(report), expected);
        // The worker process gives the same verdict and ends normally.
        const Run run = tool(binary("qorl-worker"), { "--qorl-inspect-signature", at(file) });
        QCOMPARE(run.code, 0);
        // The first line announces the check and the second carries the result, which is why the
        // report is taken from index 1.
        QCOMPARE(run.lines.size(), 2);
        SignatureInspection::Report answered;
        QVERIFY(SignatureInspection::reportFromJson(
            QJsonDocument::fromJson(run.lines.at(1)).object().value("report").toObject(), &answered));
        QCOMPARE(states(answered), expected);
        for (int i = 0; i < report.entries.size(); ++i) {
            const SignatureInspection::Entry &entry = report.entries.at(i);
            // Numbering in the label starts at 1, so the entry at index 0 is "Встроенная подпись
            // 1".
            QCOMPARE(entry.source, QStringLiteral("Встроенная подпись %1").arg(i + 1));
            // Both states mean that the signature itself verified, and then the signer's
            // certificate has to be the only one listed. States 1 and 2 promise nothing about
            // certificates here.
            if (entry.state == 0 || entry.state == 3)
                QCOMPARE(entry.certificates, { readAll(at(QStringLiteral("signer.der"))) });
            // The note about data added later is placed before the usual text of a verified
            // signature, so only the beginning is compared, up to the first word after the line
            // break.
            if (entry.state == 3) {
                QVERIFY(entry.details.startsWith(QStringLiteral(
                    "После подписания в PDF добавлены данные. Подписана предыдущая редакция; "
                    "допустимость изменений не проверялась.\nПроверена")));
            }
        }
    }

    // The files here are empty, so candidates have to be found by name and existence, not by
    // content.
    void candidates()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
        // Opening for writing creates the file, and the temporary object closes it at the end of
        // the statement.
        QFile(pdf).open(QIODevice::WriteOnly);
        QCOMPARE(SignatureInspection::detachedCandidates(pdf), QStringList {});
        QFile(dir.filePath(QStringLiteral("doc.sig"))).open(QIODevice::WriteOnly);
        QCOMPARE(SignatureInspection::detachedCandidates(pdf),
            QStringList { dir.filePath(QStringLiteral("doc.sig")) });
        QFile(dir.filePath(QStringLiteral("doc.pdf.sig"))).open(QIODevice::WriteOnly);
        // The name built on the full file name comes before the one built on the name without its
        // extension, although it was created later.
        QCOMPARE(SignatureInspection::detachedCandidates(pdf),
            QStringList({ dir.filePath(QStringLiteral("doc.pdf.sig")),
                dir.filePath(QStringLiteral("doc.sig")) }));
        // The signature file itself is never its own candidate.
        QCOMPARE(SignatureInspection::detachedCandidates(dir.filePath(QStringLiteral("doc.sig"))),
            QStringList {});
        // Without an extension both naming rules lead to "notes.sig", which has to be listed once,
        // not twice.
        const QString bare = dir.filePath(QStringLiteral("notes"));
        QFile(bare).open(QIODevice::WriteOnly);
        QFile(bare + QStringLiteral(".sig")).open(QIODevice::WriteOnly);
        QCOMPARE(SignatureInspection::detachedCandidates(bare), QStringList { bare + ".sig" });
    }

    // Each limit is tried at its last accepted value and one past it: 160 entries in a report and
    // 64 certificates in an entry.
    void readerLimits_data()
    {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<bool>("accepted");
        // The state is passed as a QJsonValue so that rows can put in a string or a fraction where
        // a whole number belongs.
        const auto entry = [](const QJsonValue &state, const QJsonArray &certificates) {
            return QJsonObject { { "source", "s" }, { "details", "d" }, { "state", state },
                { "certificates", certificates } };
        };
        const auto report = [](const QJsonArray &entries) {
            return QJsonObject { { "error", "" }, { "entries", entries } };
        };
        QJsonArray many;
        for (int i = 0; i < 160; ++i)
            many.append(entry(0, {}));
        QTest::newRow("160 entries") << report(many) << true;
        // The row above keeps its own copy: QJsonArray is copied on write, so this append leaves
        // that row at 160 entries.
        many.append(entry(0, {}));
        QTest::newRow("161 entries") << report(many) << false;
        QJsonArray certificates;
        // "AQID" is valid Base64 for the three bytes 01 02 03; the reader does not ask for a real
        // certificate.
        for (int i = 0; i < 64; ++i)
            certificates.append("AQID");
        QTest::newRow("64 certificates") << report({ entry(0, certificates) }) << true;
        certificates.append("AQID");
        QTest::newRow("65 certificates") << report({ entry(0, certificates) }) << false;
        // Qt's Base64 decoder skips characters outside the alphabet by default, so this row passes
        // only with strict decoding.
        QTest::newRow("bad Base64") << report({ entry(0, { "AQ*D" }) }) << false;
        QTest::newRow("empty certificate") << report({ entry(0, { "" }) }) << false;
        // The states in use run from 0 to 3, so 4 is the first one outside.
        QTest::newRow("state 4") << report({ entry(4, {}) }) << false;
        QTest::newRow("state as a string") << report({ entry("0", {}) }) << false;
        // Cutting off the fraction would give 1, a valid state, so the number has to be tested for
        // being whole before it is converted.
        QTest::newRow("state 1.5") << report({ entry(1.5, {}) }) << false;
        QTest::newRow("no error key") << QJsonObject { { "entries", QJsonArray() } } << false;
    }
    // A refused report must not touch the target: the error text set beforehand has to survive, so
    // a caller keeps its earlier value.
    void readerLimits()
    {
        QFETCH(QJsonObject, report);
        QFETCH(bool, accepted);
        SignatureInspection::Report target;
        target.error = QStringLiteral("before");
        QCOMPARE(SignatureInspection::reportFromJson(report, &target), accepted);
        if (!accepted)
            QCOMPARE(target.error, QStringLiteral("before"));
    }

    void reportRoundTrip()
    {
        SignatureInspection::Report report;
        // The length 3 is given explicitly, and ff cannot occur in UTF-8, so a certificate carried
        // as plain text instead of Base64 would not come back unchanged.
        report.entries << SignatureInspection::Entry { QStringLiteral("a"), 3, QStringLiteral("d"),
            { QByteArray("\x30\x01\xff", 3) } };
        SignatureInspection::Report back;
        QVERIFY(SignatureInspection::reportFromJson(SignatureInspection::reportToJson(report), &back));
        QCOMPARE(back.entries.size(), 1);
        QCOMPARE(back.entries.first().certificates, report.entries.first().certificates);
        QCOMPARE(back.entries.first().state, 3);
        // The target still holds the entry read above, so this also shows that reading replaces
        // the old entries and does not add to them.
        QVERIFY(SignatureInspection::reportFromJson(
            SignatureInspection::reportToJson({}), &back));
        QVERIFY(back.entries.isEmpty() && back.error.isEmpty());
    }

    // The worker programs: the one with the PDF engine, and the one the
    // window's buttons start, which answers an unchanged file itself and
    // hands a full check on to the first.
    void workerFingerprint_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("worker program") << binary("qorl-worker");
        QTest::newRow("signing worker program") << binary("qorl-signworker");
    }

    // The worker as the button runs it: a full check, then an unchanged
    // answer from metadata, and a full check again when the file or its
    // signatures change.
    void workerFingerprint()
    {
        QFETCH(QString, program);
        // Each row gets its own copy, named after the row. The changed file time and the added
        // .sig of the first program would otherwise carry over to the second.
        const QString pdf = at(QStringLiteral("work %1.pdf").arg(QLatin1String(QTest::currentDataTag())));
        QFile::copy(at(QStringLiteral("once.pdf")), pdf);

        Run run = tool(program, { "--qorl-inspect-signature", pdf });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(run.lines.at(0)).object().value("type").toString(),
            QStringLiteral("checking"));
        const QJsonObject result = QJsonDocument::fromJson(run.lines.at(1)).object();
        QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
        SignatureInspection::Report report;
        QVERIFY(SignatureInspection::reportFromJson(result.value("report").toObject(), &report));
        QCOMPARE(states(report), QList<qint32> { 0 });
        QCOMPARE(report.entries.first().certificates.first(),
            readAll(at(QStringLiteral("signer.der"))));
        const QString fingerprint = result.value("fingerprint").toString();
        QCOMPARE(fingerprint.size(), 64);

        // Handing back the fingerprint just received gives a single line, with neither a
        // "checking" notice nor a report.
        run = tool(program, { "--qorl-inspect-signature", pdf, fingerprint });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.lines.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(run.lines.at(0)).object().value("type").toString(),
            QStringLiteral("unchanged"));

        // The buttons' poll loads neither the PDF engine nor OpenSSL (the
        // dynamic loader's own account).
        if (program.endsWith(QLatin1String("/qorl-signworker"))) {
            // A QProcess of its own, because tool() has no way to set the environment.
            // LD_DEBUG=libs makes the glibc loader write each library it looks up to standard
            // error.
            QProcess poll;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
            poll.setProcessEnvironment(env);
            poll.start(program, { "--qorl-inspect-signature", pdf, fingerprint });
            QVERIFY(poll.waitForFinished(60000));
            QCOMPARE(poll.exitCode(), 0);
            QVERIFY(poll.readAllStandardOutput().contains("\"unchanged\""));
            const QByteArray log = poll.readAllStandardError();
            // First proves that the loader's log was really produced. Without this, an empty log
            // would satisfy the checks for absent libraries below.
            QVERIFY2(log.contains("libQt6Core"), log.left(2000).constData());
            for (const char *library :
                { "libcrypto", "libpdfium", "libqpdf", "libQt6Gui", "libQt6Network" })
                QVERIFY2(!log.contains(library), library);
        }

        // An empty fingerprint never matches.
        run = tool(program, { "--qorl-inspect-signature", pdf, QString() });
        // Two lines mean that a full check was made; an unchanged answer has one.
        QCOMPARE(run.lines.size(), 2);

        // Only the modification time moves, an hour back, and the content stays. The time is set
        // explicitly so that the test does not depend on how finely the file system records it.
        QFile touched(pdf);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
            QFileDevice::FileModificationTime));
        touched.close();
        run = tool(program, { "--qorl-inspect-signature", pdf, fingerprint });
        QCOMPARE(run.lines.size(), 2);

        // The fingerprint of the touched file is taken over, so that the added .sig is the only
        // difference in the next run. With the old one a full check would follow anyway and prove
        // nothing about signatures.
        const QString now = QJsonDocument::fromJson(run.lines.at(1)).object().value("fingerprint").toString();
        QVERIFY(QFile::copy(at(QStringLiteral("doc.bin.der.sig")), pdf + QStringLiteral(".sig")));
        run = tool(program, { "--qorl-inspect-signature", pdf, now });
        QCOMPARE(run.lines.size(), 2);
        // The new signature belongs to another file: it fails, the embedded one holds.
        QVERIFY(SignatureInspection::reportFromJson(
            QJsonDocument::fromJson(run.lines.at(1)).object().value("report").toObject(), &report));
        // The detached signature is listed before the embedded one.
        QCOMPARE(states(report), QList<qint32>({ 1, 0 }));
    }

    // The worker takes a path and, optionally, a fingerprint. "Five items" counts the program name
    // along with the four arguments.
    void workerArgumentCount_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        for (const char *name : { "qorl-worker", "qorl-signworker" }) {
            QTest::addRow("%s, no path", name)
                << binary(name) << QStringList { "--qorl-inspect-signature" };
            QTest::addRow("%s, five items", name)
                << binary(name) << QStringList { "--qorl-inspect-signature", "a.pdf", "", "extra" };
        }
    }
    // A wrong number of arguments ends with code 2 and no output, so a caller reading lines never
    // meets half an answer.
    void workerArgumentCount()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const Run run = tool(program, args);
        QCOMPARE(run.code, 2);
        QVERIFY(run.lines.isEmpty());
    }

    // The property rows against openssl's own view of the certificate.
    void certificateRows()
    {
        const Run run = tool(binary("qorl-devtool"), { "certprops", at(QStringLiteral("signer.pem")) });
        QCOMPARE(run.code, 0);
        const QJsonArray rows = QJsonDocument::fromJson(run.lines.last()).object().value("rows").toArray();
        // Each row is a pair of name and value. Should a name occur twice, the later value wins.
        QHash<QString, QString> byName;
        for (const QJsonValue &row : rows)
            byName.insert(row.toArray().at(0).toString(), row.toArray().at(1).toString());
        const Run fingerprint = tool(QStringLiteral("openssl"),
            { "x509", "-noout", "-fingerprint", "-sha256", "-in", at(QStringLiteral("signer.pem")) });
        // The whole line is compared, so the row has to use the same grouping and letter case as
        // openssl. value(0) gives an empty string if openssl printed nothing, and the comparison
        // fails without reading past the list.
        QCOMPARE(QStringLiteral("sha256 Fingerprint=") + byName.value(QStringLiteral("Отпечаток SHA-256")),
            QString::fromLatin1(fingerprint.lines.value(0)));
        const Run text = tool(QStringLiteral("openssl"),
            { "x509", "-noout", "-text", "-in", at(QStringLiteral("signer.pem")) });
        // openssl prints the key size as "(256 bit)". The opening bracket is part of the search so
        // that a wrong 56 would not match inside 256.
        QVERIFY(text.lines.join('\n').contains(
            "(" + byName.value(QStringLiteral("Размер ключа, бит")).toLatin1() + " bit)"));
        QCOMPARE(byName.value(QStringLiteral("Версия")), QStringLiteral("3"));
        QVERIFY(byName.contains(QStringLiteral("2.5.29.15 (критическое)")));
        QVERIFY(byName.value(QStringLiteral("2.5.29.15 (критическое)")).contains("Digital Signature"));
        // Bytes that do not parse as a certificate give no rows at all.
        QVERIFY(SignatureInspection::certificateProperties("not a certificate").isEmpty());
    }

};

// Starts a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestSignatureInspection)
#include "tst_signatureinspection.moc"
