// The signing dialog's batch: the first file and the remaining ones signed
// with the same settings, from pressing "Подписать" to the summary, beside a
// shell loop of the peer tool doing the signing alone with the same key:
//   - mode 0 (detached CMS) beside `openssl cms -sign -binary -outform DER`,
//     which checks no revocation;
//   - mode 3 (stamped copy + detached CMS of it) beside, per file, `qpdf
//     --overlay` of the default design (drawn once here, made a one-page PDF
//     by img2pdf) and `openssl cms -sign` of the stamped file; the loop of
//     signing alone is printed beside it for reference;
//   - mode 4 (embedded PDF signature) beside `pdfsig -add-signature` with the
//     key in an NSS database filled by pk12util.
// Sets of 100 files of 1 MB and 10 of 100 MB; revocation "never" (the peers'
// own footing) and "sign" (each signing asks the loopback OCSP peer of the
// tests' PKI). Prints seconds per file and the ratio to the peer loop; then,
// revocation "never", paired rounds (ours and the peer loop alternating, the
// order turned each round) with the median of the rounds' ratios and the
// load average, a figure that moves less with the machine's other work.
// Usage: qorl-bench-signrun [small-count] [large-count] [paired-rounds]

#include "app/prompts.h"
#include "signing/signingdialog.h"
#include "stamps/stamprendering.h"
#include "tools/bench/benchsigner.h"
#include "tools/bench/peertiming.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#ifndef QORL_SOURCE_DIR
#define QORL_SOURCE_DIR "."
#endif

namespace {

using bench::runQuiet;

// Answers the run's questions: the remaining files are signed, notices are
// kept, no other dialog is expected.
class BenchPrompts : public Prompts
{
public:
    QStringList notices;
    void info(QWidget *, const QString &title, const QString &text) override
    {
        notices << title + QStringLiteral(": ") + text;
    }
    bool question(
        QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return true;
    }
    int runDialog(QDialog &dialog) override
    {
        dialog.reject();
        return dialog.result();
    }
};

// A one-page PDF of about `bytes` bytes: an incompressible stream, each file
// its own (the seed), so no signature is answered from a cache.
bool writePdf(const QString &path, qint64 bytes, quint32 seed)
{
    QByteArray stream(int(bytes), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(stream.data()), stream.size() / 4);
    const QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /D 4 0 R "
        ">> >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length "
            + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream" };
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qint64 xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// The peer's stamp: the default design with sample values, on white
// (img2pdf takes no transparency), in a one-page PDF the size of the box.
bool writeStampPdf(const QString &folder, QString *stampPdf)
{
    const QImage stamp = SignatureStamps::renderSignatureStampTemplate(
        SignatureStamps::defaultSignatureStampTemplate(), SignatureStamps::sampleStampValues(),
        SignatureStamps::referenceSize());
    QImage flat(stamp.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, stamp);
    }
    const QString png = folder + QStringLiteral("/stamp.png");
    *stampPdf = folder + QStringLiteral("/stamp.pdf");
    return flat.save(png, "PNG")
        && bench::timePeer(QStringLiteral("img2pdf"),
               { png, QStringLiteral("--pagesize"), QStringLiteral("82mmx34mm"),
                   QStringLiteral("-o"), *stampPdf })
        >= 0;
}

// Removes everything in `folder` but the inputs.
void removeOutputs(const QString &folder, const QStringList &inputs)
{
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        if (!inputs.contains(info.absoluteFilePath()))
            QFile::remove(info.absoluteFilePath());
    }
}

int countOutputs(const QString &folder, const QString &suffix)
{
    int n = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        n += info.fileName().endsWith(suffix) ? 1 : 0;
    return n;
}

// One batch through the dialog: seconds from "Подписать" to the accepted
// dialog, -1 when it failed.
double signBatch(const QStringList &files, int mode, const QString &certificateId, QString *failure)
{
    BenchPrompts prompts;
    SigningDialogSetup setup;
    setup.prompts = &prompts;
    setup.inputOverridePath = files.first();
    setup.batchPaths = files;
    setup.openFile = [](const QString &) { return true; };
    setup.openExternally = [](const QString &) {};
    SigningDialog dialog(setup, SigningDialog::resolveSource(setup));
    dialog.show();
    QElapsedTimer wait;
    wait.start();
    while (dialog.searchRunning() && wait.elapsed() < 120000)
        QTest::qWait(5);
    QListWidget *list = dialog.certificateList();
    bool selected = false;
    for (int i = 0; i < list->count() && !selected; ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == certificateId) {
            list->setCurrentRow(i);
            selected = true;
        }
    }
    if (!selected) {
        *failure = QStringLiteral("the signing certificate is not listed");
        return -1;
    }
    dialog.modeBox()->setCurrentIndex(mode);
    QElapsedTimer t;
    t.start();
    dialog.signButton()->click();
    while (dialog.result() != QDialog::Accepted && dialog.isVisible()
        && (prompts.notices.isEmpty() || dialog.busyOverlay()->isVisible()))
        QTest::qWait(5);
    const double seconds = t.elapsed() / 1000.0;
    if (dialog.result() != QDialog::Accepted) {
        *failure = prompts.notices.join(QLatin1Char('\n'));
        return -1;
    }
    const QString summary = prompts.notices.join(QLatin1Char('\n'));
    if (summary.contains(QStringLiteral("• "))) {
        *failure = summary;
        return -1;
    }
    return seconds;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3
        ? QString::fromLatin1(fields.at(0) + ' ' + fields.at(1) + ' ' + fields.at(2))
        : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    const QStringList args = app.arguments();
    const int smallCount = args.size() > 1 ? qMax(2, args.at(1).toInt()) : 100;
    const int largeCount = args.size() > 2 ? qMax(2, args.at(2).toInt()) : 10;
    const int pairedRounds = args.size() > 3 ? qMax(1, args.at(3).toInt()) : 7;
    const QString bin = QCoreApplication::applicationDirPath();
    // The worker program the window starts its signing workers from.
    const QString program = bin + QStringLiteral("/qorl-signworker");
    const QString devtool = bin + QStringLiteral("/qorl-devtool");
    app.setProperty("qorlSignatureWorkerProgram", program);

    QTemporaryDir dir;
    const QString pki = dir.filePath(QStringLiteral("pki"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("python3"),
        { QStringLiteral(QORL_SOURCE_DIR "/tests/signing/testpki.py"), QStringLiteral("peer"),
            pki });
    if (!peer.waitForStarted() || !peer.waitForReadyRead(300000)) {
        std::fprintf(stderr, "the test PKI could not be made\n");
        return 1;
    }
    peer.readLine();
    qputenv("XDG_DATA_HOME", QFile::encodeName(pki + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(pki + QStringLiteral("/machine")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(pki + QStringLiteral("/config")));
    qputenv("SSL_CERT_FILE", QFile::encodeName(pki + QStringLiteral("/anchors.pem")));
    qputenv("SSL_CERT_DIR", QFile::encodeName(pki + QStringLiteral("/no-anchors")));
    qputenv("TMPDIR", QFile::encodeName(dir.path()));

    bench::BenchSigner signer;
    if (!bench::prepareBenchSigner(pki, work, devtool, &signer))
        return 1;
    const QString &cert = signer.cert;
    const QString &key = signer.key;
    const QString &id = signer.id;
    const QString &nss = signer.nss;

    QString stampPdf;
    const bool haveStamp = writeStampPdf(dir.path(), &stampPdf);
    if (!haveStamp)
        std::printf("img2pdf is missing or failed: mode 3 is compared with signing alone\n");

    std::printf("signing batches through the dialog beside a peer loop (seconds per file; "
                "peer/qorl above 1: the peer loop is slower)\n");
    struct Set {
        int count;
        int megabytes;
    };
    int failures = 0;
    for (const Set &set : { Set { smallCount, 1 }, Set { largeCount, 100 } }) {
        const QString folder = work + QStringLiteral("/set-%1mb").arg(set.megabytes);
        QDir().mkpath(folder);
        QStringList files;
        for (int i = 0; i < set.count; ++i) {
            const QString path
                = folder + QStringLiteral("/doc-%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
            if (!writePdf(path, qint64(set.megabytes) << 20, quint32(1000 * set.megabytes + i)))
                return 1;
            files << path;
        }
        const QString quoted = QLatin1Char('\'') + folder + QLatin1Char('\'');
        const QString opensslLoop = QStringLiteral(
            "for f in %1/doc-*.pdf; do openssl cms -sign -binary -outform DER -in \"$f\" "
            "-signer '%2' -inkey '%3' -out \"$f.peer.sig\" || exit 1; done")
                                        .arg(quoted, cert, key);
        // Per file the stamped copy (over the last page), then its signature.
        // The copy keeps the file's streams as they are, as ours does: by
        // default qpdf would also pack the files' unpacked stream, seconds of
        // work on 100 MB that neither side is asked for.
        const QString stampLoop = QStringLiteral(
            "for f in %1/doc-*.pdf; do qpdf --compress-streams=n \"$f\" --overlay '%4' --to=z -- \"$f.peer-stamped.pdf\" "
            "&& openssl cms -sign -binary -outform DER -in \"$f.peer-stamped.pdf\" "
            "-signer '%2' -inkey '%3' -out \"$f.peer-stamped.pdf.sig\" || exit 1; done")
                                      .arg(quoted, cert, key, stampPdf);
        const QString pdfsigLoop = QStringLiteral(
            "for f in %1/doc-*.pdf; do pdfsig -add-signature -nssdir 'sql:%2' -nick signer "
            "\"$f\" \"$f.peer-signed.pdf\" >/dev/null || exit 1; done")
                                       .arg(quoted, nss);

        for (const int mode : { 0, 3, 4 }) {
            const bool stampPeer = mode == 3 && haveStamp;
            const QString loop = mode == 4 ? pdfsigLoop : stampPeer ? stampLoop : opensslLoop;
            removeOutputs(folder, files);
            const double peerSeconds
                = bench::timePeer(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), loop });
            removeOutputs(folder, files);
            std::printf("\n%d files of %d MB, mode %d; peer loop (%s): %.3f s/file\n", set.count,
                set.megabytes, mode,
                mode == 4         ? "pdfsig -add-signature"
                    : stampPeer ? "qpdf --overlay, then openssl cms -sign of the stamped file"
                                : "openssl cms -sign",
                peerSeconds / set.count);
            // For reference beside the stamping loop: signing alone, which
            // mode 3 was compared with before the peer stamped too.
            double signingAlone = -1;
            if (stampPeer) {
                signingAlone = bench::timePeer(
                    QStringLiteral("/bin/sh"), { QStringLiteral("-c"), opensslLoop });
                removeOutputs(folder, files);
                std::printf("  (signing alone, openssl cms -sign: %.3f s/file)\n",
                    signingAlone / set.count);
            }
            for (const char *revocation : { "never", "sign" }) {
                QSettings().setValue(
                    QStringLiteral("signing/revocationMode"), QString::fromLatin1(revocation));
                QSettings().sync();
                QString failure;
                const double seconds = signBatch(files, mode, id, &failure);
                const int signatures
                    = countOutputs(
                          folder, mode == 4 ? QStringLiteral(".pdf") : QStringLiteral(".sig"))
                    - (mode == 4 ? set.count : 0);
                removeOutputs(folder, files);
                if (seconds < 0) {
                    ++failures;
                    std::printf("  revocation %-5s failed: %s\n", revocation,
                        qPrintable(failure.left(400)));
                    continue;
                }
                std::printf("  revocation %-5s %.3f s/file (%d outputs)", revocation,
                    seconds / set.count, signatures);
                if (peerSeconds > 0)
                    std::printf("   peer/qorl %.2f", peerSeconds / seconds);
                if (signingAlone > 0)
                    std::printf("   (signing alone/qorl %.2f)", signingAlone / seconds);
                std::printf("\n");
            }
            // Revocation "never" again, in paired rounds: each round one
            // batch of ours and one peer loop, back to back.
            QSettings().setValue(
                QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
            QSettings().sync();
            const QString loadBefore = loadAverage();
            std::vector<double> ours;
            std::vector<double> peers;
            std::vector<double> ratios;
            QString failure;
            // Fewer rounds of the large files: each takes seconds.
            const int rounds = set.megabytes > 1 ? qMin(pairedRounds, 3) : pairedRounds;
            for (int r = 0; r < rounds && failure.isEmpty(); ++r) {
                double mine = -1;
                double theirs = -1;
                for (int turn = 0; turn < 2; ++turn) {
                    if ((turn + r) % 2 == 0) {
                        theirs = bench::timePeer(
                            QStringLiteral("/bin/sh"), { QStringLiteral("-c"), loop });
                        if (theirs < 0)
                            failure = QStringLiteral("the peer loop failed");
                    } else {
                        mine = signBatch(files, mode, id, &failure);
                    }
                    removeOutputs(folder, files);
                    if (!failure.isEmpty())
                        break;
                }
                if (mine <= 0 || theirs <= 0)
                    break;
                ours.push_back(mine / set.count);
                peers.push_back(theirs / set.count);
                ratios.push_back(mine / theirs);
            }
            if (!failure.isEmpty()) {
                ++failures;
                std::printf("  paired rounds failed: %s\n", qPrintable(failure.left(400)));
            } else if (!ratios.empty()) {
                const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
                std::printf("  paired, revocation never, %d rounds: qorl %.4f s/file, peer %.4f "
                            "s/file (medians); qorl/peer median %.2f (rounds %.2f..%.2f); load "
                            "average %s before, %s after\n",
                    int(ratios.size()), bench::median(ours), bench::median(peers),
                    bench::median(ratios), *low, *high, qPrintable(loadBefore),
                    qPrintable(loadAverage()));
            }
        }
        for (const QString &file : files)
            QFile::remove(file);
    }
    peer.closeWriteChannel();
    peer.waitForFinished(5000);
    return failures == 0 ? 0 : 1;
}
