// The signing dialog's waits: its first certificate list over 20 signing
// certificates (from building the dialog to the filled list) beside the
// list worker run alone; building the dialog with 50 saved stamp designs in
// its template box; and the page count of a 200 MB PDF that is not open
// (the page box of the stamp group) beside pdfinfo. Medians of rounds.
// Usage: qorl-bench-signdialog [rounds]

#include "app/prompts.h"
#include "signing/signingdialog.h"
#include "stamps/stamptemplatestore.h"
#include "tools/bench/peertiming.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#ifndef QORL_SOURCE_DIR
// Without a definition from the build, the path of the PKI script is relative, so the program then
// has to be started in the source root.
#define QORL_SOURCE_DIR "."
#endif

namespace {

// A one-page PDF padded to about `bytes` with an unreferenced stream.
void writeLargePdf(const QString &path, qint64 bytes)
{
    QFile file(path);
    // The caller isn't told: a file that can't be opened is simply not made.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray out = "%PDF-1.7\n";
    QList<qint64> offsets;
    // Nothing reaches the file until these objects are complete, so file.pos() is 0 and out.size()
    // alone gives the offset. The offset is appended first, which makes the list's size the
    // object's number: 1 for the catalog, then 2 and 3.
    const auto object = [&](const QByteArray &body) {
        offsets.append(file.pos() + out.size());
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
    // Object 4 is put together by hand because its stream goes out in chunks and is never held in
    // memory whole.
    offsets.append(out.size());
    out += "4 0 obj\n<< /Length " + QByteArray::number(bytes) + " >>\nstream\n";
    file.write(out);
    const QByteArray chunk(1 << 20, 'x');
    // The last chunk is cut to what is left: 1024 bytes take one short write, 200 MB takes 200
    // full ones.
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    QByteArray tail = "\nendstream\nendobj\n";
    // Taken while the tail holds only the 18 bytes that close object 4, so that it points exactly
    // at the "xref" keyword.
    const qint64 xref = file.pos() + tail.size();
    tail += "xref\n0 5\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, ten of them the zero-padded offset, since readers find
    // entries by multiplication.
    for (const qint64 offset : offsets)
        tail += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    file.write(tail);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    const QStringList args = app.arguments();
    // Text that is not a number converts to 0 and so gives one round.
    const int rounds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 5;
    const QString program
        = QCoreApplication::applicationDirPath() + QStringLiteral("/qorl-quillop");
    app.setProperty("qorlSignatureWorkerProgram", program);

    QTemporaryDir dir;
    const QString pki = dir.filePath(QStringLiteral("pki"));
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("python3"),
        { QStringLiteral(QORL_SOURCE_DIR "/tests/signing/testpki.py"), QStringLiteral("peer"), pki,
            QStringLiteral("20") });
    // The script stays running until the end of main; its first output, awaited for up to five
    // minutes, is taken as the sign that the PKI is ready.
    if (!peer.waitForStarted() || !peer.waitForReadyRead(300000)) {
        std::fprintf(stderr, "the test PKI could not be made\n");
        return 1;
    }
    const QString my = pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my");
    // Leaves only the bulk certificates, so that the list has the intended length.
    for (const QFileInfo &info : QDir(my).entryInfoList(QDir::Files))
        if (!info.fileName().startsWith(QLatin1String("bulk-")))
            QFile::remove(info.filePath());
    // Set before the first QSettings and before any worker starts: the settings then land in the
    // temporary folder, and child processes inherit the same paths.
    qputenv("XDG_DATA_HOME", QFile::encodeName(pki + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(pki + QStringLiteral("/no-machine")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(pki + QStringLiteral("/config")));
    qputenv("SSL_CERT_FILE", QFile::encodeName(pki + QStringLiteral("/anchors.pem")));
    qputenv("SSL_CERT_DIR", QFile::encodeName(pki + QStringLiteral("/no-anchors")));
    // The temporary QSettings writes its change out when destroyed at the end of this statement,
    // so processes started later can read it.
    QSettings().setValue(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));

    const QString small = dir.filePath(QStringLiteral("small.pdf"));
    writeLargePdf(small, 1024);
    const QString large = dir.filePath(QStringLiteral("large.pdf"));
    writeLargePdf(large, qint64(200) << 20);

    Prompts prompts;
    SigningDialogSetup setup;
    // Only a pointer is handed over, so prompts must outlive every dialog built from this setup.
    setup.prompts = &prompts;
    setup.inputOverridePath = small;

    // The first list: the dialog built and shown until its list is filled,
    // beside the list worker alone.
    std::vector<double> dialogTimes, workerTimes;
    int listed = 0;
    for (int r = 0; r < rounds; ++r) {
        workerTimes.push_back(bench::timePeer(program, { QStringLiteral("--qorl-cert-list") }));
        QElapsedTimer t;
        // Started before the constructor, so building counts too; the worker's own run is already
        // over by then.
        t.start();
        SigningDialog dialog(setup, small);
        dialog.show();
        // Waiting through qWait keeps the event loop turning, which a plain sleep would not, at
        // the cost of about a millisecond of precision.
        while (dialog.searchRunning())
            QTest::qWait(1);
        dialogTimes.push_back(t.elapsed() / 1000.0);
        listed = int(dialog.certificates().size());
    }
    const double dialogMedian = bench::median(dialogTimes);
    const double workerMedian = bench::median(workerTimes);
    std::printf(
        "first list, %d certificates\n  dialog     median %8.3f s\n  worker     median %8.3f s"
        "   dialog - worker %.0f ms (goal: at most 300 ms)\n",
        listed, dialogMedian, workerMedian, (dialogMedian - workerMedian) * 1000);

    // Building the dialog (template box included) with 50 saved designs.
    for (int i = 0; i < 50; ++i) {
        SignatureStampTemplate design = loadSignatureStampTemplate(QStringLiteral("default"));
        // Without its id and built-in mark the copy no longer passes for the default design it was
        // loaded from.
        design.id.clear();
        design.builtIn = false;
        design.name = QStringLiteral("Bench %1").arg(i);
        saveSignatureStampTemplate(design);
    }
    // This command exits at once, so listing certificates does not weigh on the build times.
    app.setProperty("qorlSignatureWorkerProgram", QStringLiteral("/bin/true"));
    std::vector<double> buildTimes;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        SigningDialog dialog(setup, small);
        buildTimes.push_back(t.elapsed() / 1000.0);
    }
    // The 56 is fixed text, the 50 designs saved above plus the six built-in ones, and must follow
    // the loop's bound if that changes.
    std::printf("dialog with 56 designs in its template box\n  build      median %8.3f s\n",
        bench::median(buildTimes));

    // The page count of a 200 MB PDF that is not open, beside pdfinfo: the
    // first count of each round (the file touched, so no count is reused).
    setup.inputOverridePath = large;
    SigningDialog dialog(setup, large);
    std::vector<double> countTimes, pdfinfoTimes;
    for (int r = 0; r < rounds; ++r) {
        QFile touched(large);
        // ReadWrite keeps the contents, where WriteOnly alone would truncate the file.
        touched.open(QIODevice::ReadWrite);
        // The growing offset keeps the times apart even when rounds are quick: two rounds within
        // one second get one and two seconds ahead.
        touched.setFileTime(
            QDateTime::currentDateTime().addSecs(r + 1), QFileDevice::FileModificationTime);
        touched.close();
        QElapsedTimer t;
        t.start();
        const int pages = dialog.stampPageCount();
        countTimes.push_back(t.nsecsElapsed() / 1e9);
        // A wrong count is only reported; its time stays in the median.
        if (pages != 1)
            std::fprintf(stderr, "unexpected page count %d\n", pages);
        pdfinfoTimes.push_back(bench::timePeer(QStringLiteral("pdfinfo"), { large }));
    }
    const double count = bench::median(countTimes);
    const double info = bench::median(pdfinfoTimes);
    // When pdfinfo gives no usable time, the ratio is printed as 0.00 instead of dividing by it.
    std::printf(
        "page count of a 200 MB PDF\n  qorl       median %8.5f s\n  pdfinfo    median %8.5f s"
        "   qorl/pdfinfo %.2f (goal: at most 1.5)\n",
        count, info, info > 0 ? count / info : 0.0);
    // End of input lets the script finish, with five seconds to do so before the temporary folder
    // is removed. The goals are only printed, so a missed one does not change the exit code.
    peer.closeWriteChannel();
    peer.waitForFinished(5000);
    return 0;
}
