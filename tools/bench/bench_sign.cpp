// File signing through the signing worker beside the peers doing the same
// work with the same key, each a whole process, against the tests' PKI:
//   - detached CMS (mode 0) beside `openssl cms -sign -binary -outform DER`;
//   - the embedded PDF signature (mode 4) beside `pdfsig -add-signature`
//     with the key in an NSS database filled by pk12util;
//   - CAdES-T (mode 2) against the loopback TSA beside `openssl cms -sign`
//     plus one `openssl ts -query` posted with curl;
//   - one journal append at 1,000 and 10,000 records beside jq rewriting
//     the same file with the record added.
// Files of 1, 10 and 100 MB; revocation is not checked ("never"), as the
// peers do not check it either. Prints seconds per file, bytes added and
// the paired median ratios.
// Usage: qorl-bench-sign [rounds]

#include "tools/bench/benchsigner.h"
#include "tools/bench/peertiming.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#ifndef QORL_SOURCE_DIR
// Without a definition from the build, the script path below becomes ./tests/signing/testpki.py,
// which resolves against the working directory, so such a build has to be started from the source
// root.
#define QORL_SOURCE_DIR "."
#endif

namespace {

using bench::runQuiet;

// A PDF of about `megabytes` MB: one page and an incompressible stream.
bool writePdf(const QString &path, int megabytes)
{
    // The buffer can start uninitialized because the fill overwrites all of it: the size is a
    // multiple of four, so for 1 MB the 262,144 generated words cover exactly 1,048,576 bytes. The
    // product is an int, and 100 MB (104,857,600) fits well.
    QByteArray stream(megabytes * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so sizes and timings stay comparable
    // between runs.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(stream.data()), stream.size() / 4);
    const QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /D 4 0 R "
        ">> >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length "
            + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Title (Bench) >>" };
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "N 0 obj" line.
        // The 15-byte header puts object 1 at 15. Numbers follow list order, and the references
        // inside the objects (2 0 R, 3 0 R, 4 0 R) rely on that order.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qint64 xref = out.size();
    // Six entries: the free entry 0 and the five objects. Another object means raising this count
    // and /Size in the trailer together. Each entry must be exactly 20 bytes long, hence the zero
    // padding to ten digits and the space before the newline: offset 15 becomes "0000000015 00000
    // n ".
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    QFile file(path);
    // A short write counts as a failure too, so a truncated document is not handed to the signers.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Opening with WriteOnly truncates, so an existing file is replaced as a whole; the journal
// seeding relies on this.
bool writeJson(const QString &path, const QJsonDocument &document)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(document.toJson()) > 0;
}

// A new QFileInfo for each call reads the size as it is now. A missing file gives 0, so an output
// that was never written shows up as 0 bytes written, or as a negative number of bytes added.
qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

// The sections build on each other: the CAdES-T part signs the 1 MB document of the size loop, and
// the journal part reuses its mode 0 request. Dropping 1 from the sizes would break both.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Without an argument there are five rounds; text that is no number converts to 0 and, like a
    // negative value, becomes 1.
    const int rounds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 5;

    // Declared before the peer process, so on any return the process is destroyed first and the
    // directory with its keys and documents is removed after it.
    QTemporaryDir dir;
    const QString pki = dir.filePath(QStringLiteral("pki"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    QProcess peer;
    // Errors of the script go straight to the terminal, while its standard output stays readable
    // here for the port line.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("python3"),
        { QStringLiteral(QORL_SOURCE_DIR "/tests/signing/testpki.py"), QStringLiteral("peer"),
            pki });
    // Up to five minutes for the first output, which is taken as the port. The script must go on
    // running after that, since its TSA is needed for mode 2.
    if (!peer.waitForStarted() || !peer.waitForReadyRead(300000)) {
        std::fprintf(stderr, "the test PKI could not be made\n");
        return 1;
    }
    const QString port = QString::fromLatin1(peer.readLine().trimmed());
    const QString tsa = QStringLiteral("http://127.0.0.1:%1/tsa").arg(port);

    // Set in this process, so programs started from here on inherit the test PKI's data,
    // configuration and trust anchors instead of the user's. The script above was started earlier
    // and keeps the caller's environment.
    qputenv("XDG_DATA_HOME", QFile::encodeName(pki + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(pki + QStringLiteral("/machine")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(pki + QStringLiteral("/config")));
    qputenv("SSL_CERT_FILE", QFile::encodeName(pki + QStringLiteral("/anchors.pem")));
    qputenv("SSL_CERT_DIR", QFile::encodeName(pki + QStringLiteral("/no-anchors")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        // The block ends before any worker starts: the QSettings destructor writes the file, and
        // the path lies under the XDG_CONFIG_HOME set above.
        QSettings settings(
            pki + QStringLiteral("/config/qorl/qorl-quillop.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
    }
    const QString bin = QCoreApplication::applicationDirPath();
    // The programs the editor starts its signing workers from: the lean
    // worker for a detached signature without a network step, the
    // certificate worker for the embedded signature and the time stamp.
    const QString lean = bin + QStringLiteral("/qorl-signfile");
    const QString program = bin + QStringLiteral("/qorl-certworker");
    const QString devtool = bin + QStringLiteral("/qorl-devtool");
    bench::BenchSigner signer;
    if (!bench::prepareBenchSigner(pki, work, devtool, &signer))
        return 1;
    const QString &cert = signer.cert;
    const QString &key = signer.key;
    const QString &id = signer.id;
    const QString &nss = signer.nss;

    std::printf("file signing, %d rounds (paired medians; peer/qorl above 1: the peer is slower)\n",
        rounds);
    for (const int megabytes : { 1, 10, 100 }) {
        const QString input = work + QStringLiteral("/doc-%1.pdf").arg(megabytes);
        if (!writePdf(input, megabytes))
            return 1;
        const qint64 inputSize = sizeOf(input);
        const QString request0 = work + QStringLiteral("/request-0-%1.json").arg(megabytes);
        const QString request4 = work + QStringLiteral("/request-4-%1.json").arg(megabytes);
        const QString ours0 = input + QStringLiteral(".sig");
        const QString ours4 = work + QStringLiteral("/doc-%1.signed.pdf").arg(megabytes);
        const QString theirs0 = input + QStringLiteral(".openssl.sig");
        const QString theirs4 = work + QStringLiteral("/doc-%1.pdfsig.pdf").arg(megabytes);
        // The requests are written once, outside the timed rounds; the rounds then run from the
        // same request file.
        if (!runQuiet(devtool,
                { QStringLiteral("signrequest"), request0, input, ours0, id, QStringLiteral("0") })
            || !runQuiet(devtool,
                { QStringLiteral("signrequest"), request4, input, ours4, id, QStringLiteral("4") }))
            return 1;

        // openssl leaves the content out of the CMS unless -nodetach is given, so its output is
        // detached like ours; -binary keeps it from converting line ends before hashing.
        std::vector<bench::Contender> detached = {
            { QStringLiteral("qorl"), lean, { QStringLiteral("--qorl-sign-file"), request0 }, {},
                {} },
            { QStringLiteral("openssl"), QStringLiteral("openssl"),
                { QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                    QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-in"), input,
                    QStringLiteral("-signer"), cert, QStringLiteral("-inkey"), key,
                    QStringLiteral("-out"), theirs0 },
                {}, {} },
        };
        bench::runRounds(detached, rounds);
        std::printf("\nmode 0, detached CMS, %d MB: bytes written qorl %lld, openssl %lld\n",
            megabytes, sizeOf(ours0), sizeOf(theirs0));
        bench::printRounds(detached, 1, "files");

        // The "sql:" prefix selects the SQLite form of the NSS database. The output is a whole
        // PDF, so the input size is subtracted below to get the bytes added.
        std::vector<bench::Contender> embedded = {
            { QStringLiteral("qorl"), program, { QStringLiteral("--qorl-sign-file"), request4 }, {},
                {} },
            { QStringLiteral("pdfsig"), QStringLiteral("pdfsig"),
                { QStringLiteral("-add-signature"), QStringLiteral("-nssdir"),
                    QStringLiteral("sql:") + nss, QStringLiteral("-nick"), QStringLiteral("signer"),
                    input, theirs4 },
                {}, {} },
        };
        bench::runRounds(embedded, rounds);
        std::printf("\nmode 4, embedded PDF signature, %d MB: bytes added qorl %lld, pdfsig %lld\n",
            megabytes, sizeOf(ours4) - inputSize, sizeOf(theirs4) - inputSize);
        bench::printRounds(embedded, 1, "files");
    }

    // CAdES-T against the loopback TSA, on the 1 MB file.
    {
        const QString input = work + QStringLiteral("/doc-1.pdf");
        const QString request2 = work + QStringLiteral("/request-2.json");
        const QString ours2 = input + QStringLiteral(".cades.sig");
        if (!runQuiet(devtool,
                { QStringLiteral("signrequest"), request2, input, ours2, id, QStringLiteral("2"),
                    tsa }))
            return 1;
        // Each step needs the file of the one before, so && stops at the first failure, and curl's
        // -f turns an HTTP error into one. The query hashes the whole p.sig, and the reply stays
        // beside it in p.tsr.
        const QString loop = QStringLiteral(
            "openssl cms -sign -binary -outform DER -in %1 -signer %2 -inkey %3 -out %4/p.sig && "
            "openssl ts -query -data %4/p.sig -sha256 -cert -out %4/p.tsq && "
            "curl -sf -H 'Content-Type: application/timestamp-query' --data-binary @%4/p.tsq %5 "
            "-o %4/p.tsr")
                                 .arg(input, cert, key, work, tsa);
        std::vector<bench::Contender> stamped = {
            { QStringLiteral("qorl"), program, { QStringLiteral("--qorl-sign-file"), request2 }, {},
                {} },
            { QStringLiteral("openssl"), QStringLiteral("/bin/sh"), { QStringLiteral("-c"), loop },
                {}, {} },
        };
        bench::runRounds(stamped, rounds);
        std::printf("\nmode 2, CAdES-T against the loopback TSA, 1 MB: bytes written qorl %lld\n",
            sizeOf(ours2));
        bench::printRounds(stamped, 1, "files");
        // Guards the medians against empty lists. The difference is in milliseconds, positive when
        // qorl is slower: 0.30 s against 0.25 s prints +50 ms.
        if (!stamped[0].seconds.empty() && !stamped[1].seconds.empty())
            std::printf("  qorl - peer: %+.0f ms (median times)\n",
                (bench::median(stamped[0].seconds) - bench::median(stamped[1].seconds)) * 1000);
    }

    // One journal append at 1,000 and 10,000 records.
    for (const int records : { 1000, 10000 }) {
        const QString request = work + QStringLiteral("/request-0-1.json");
        const QString answer = work + QStringLiteral("/answer.json");
        // The signing answer is composed here, so the append is timed without any signing.
        QJsonObject result { { QStringLiteral("ok"), true }, { QStringLiteral("error"), QString() },
            { QStringLiteral("outputPath"), work + QStringLiteral("/doc-1.pdf.sig") },
            { QStringLiteral("outputSize"), QStringLiteral("1883") },
            { QStringLiteral("documentSha256"), QString(64, QLatin1Char('a')) },
            // i18n-ignore: a signer name, not an interface text
            { QStringLiteral("signer"), QStringLiteral("CN=Иванов Иван") },
            { QStringLiteral("signedAt"), QStringLiteral("2026-01-02T03:04:05") },
            { QStringLiteral("mode"), 0 } };
        writeJson(answer, QJsonDocument(result));
        // The record as the journal holds it, for jq and for the seed.
        const QString data = work + QStringLiteral("/journal-%1").arg(records);
        // One data directory for each record count keeps the two journals apart. The path must
        // match where the devtool writes, as the journal is read back from here.
        const QString journal = data + QStringLiteral("/qorl/qorl-quillop/signature-journal.json");
        QDir().mkpath(QFileInfo(journal).absolutePath());
        QProcess one;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        one.setProcessEnvironment(env);
        // One append into an empty directory lets the devtool make the record in its own format.
        // That record is then copied to fill both files, so qorl and jq start from the same
        // content.
        one.start(devtool, { QStringLiteral("journal-append"), request, answer, cert });
        one.waitForFinished(-1);
        QFile seed(journal);
        if (!seed.open(QIODevice::ReadOnly))
            return 1;
        const QJsonObject record = QJsonDocument::fromJson(seed.readAll()).array().at(0).toObject();
        seed.close();
        QJsonArray array;
        for (int i = 0; i < records; ++i)
            array.append(record);
        writeJson(journal, QJsonDocument(array));
        const QString theirs = work + QStringLiteral("/jq-%1.json").arg(records);
        writeJson(theirs, QJsonDocument(array));
        const QString recordText
            = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        // The shell expands "$1" to the record, while $r in single quotes reaches jq untouched.
        // The result goes to a temporary file first, because redirecting into the input would
        // empty it before jq reads it.
        const QString jq
            = QStringLiteral("jq --argjson r \"$1\" '. + [$r]' %1 > %1.tmp && mv %1.tmp %1")
                  .arg(theirs);
        // env sets the data directory for this contender alone. In the sh call the argument after
        // the script becomes $0, so the extra "jq" is needed for the record to arrive as $1
        // without quoting.
        std::vector<bench::Contender> appends = {
            { QStringLiteral("qorl"), QStringLiteral("/usr/bin/env"),
                { QStringLiteral("XDG_DATA_HOME=") + data, devtool,
                    QStringLiteral("journal-append"), request, answer, cert },
                {}, {} },
            { QStringLiteral("jq"), QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), jq, QStringLiteral("jq"), recordText }, {}, {} },
        };
        bench::runRounds(appends, rounds);
        std::printf("\njournal append at %d records\n", records);
        bench::printRounds(appends, 1, "appends");
    }

    // Closing the channel gives the script end of file on its standard input. If it is still
    // running after five seconds, the QProcess destructor kills it.
    peer.closeWriteChannel();
    peer.waitForFinished(5000);
    return 0;
}
