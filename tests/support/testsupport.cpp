/*
 * Runs outside programs and turns what they print into values a test can compare, and also builds
 * small input files and compares pictures and bytes. Tool calls go through run(), which blocks
 * until the program ends, except in startXServer, whose server has to outlive the call. Failures
 * come back as values such as an empty string, -1 or false, so callers have to check them. Nothing
 * is kept between calls, but QORL_FIXTURES and QORL_BIN_DIR must be set in the environment, as
 * they are read anew each time.
 */
#include "tests/support/testsupport.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testsupport {

QString fixture(const QString &name)
{
    return QDir(qEnvironmentVariable("QORL_FIXTURES")).filePath(name);
}

QString copyFixture(const QString &name, const QString &target)
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(fixture(name), target))
        return {};
    // The copy inherits the fixture's permissions, and a read-only fixture would otherwise give a
    // target the test cannot change.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString binDir()
{
    return qEnvironmentVariable("QORL_BIN_DIR");
}

ToolResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    ToolResult r;
    QProcess p;
    p.start(program, args);
    r.started = p.waitForStarted(20000);
    if (!r.started)
        return r;
    // Ends the program's standard input, so one that reads it sees end of file instead of waiting
    // out the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Reaps the killed process, so that the exit status read next describes a finished run.
        p.waitForFinished();
    }
    // A crashed or killed program counts as -1, the same value as one that never started;
    // `started` tells these apart. Output written before the end is still collected.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString startXServer(QProcess &server, const QString &screen)
{
    // With -displayfd 1 the server picks the display number itself and prints it on standard
    // output, which the loop below reads.
    server.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
         QStringLiteral("-noreset")});
    if (!server.waitForStarted(10000))
        return {};
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 100 ms, so a server that dies early ends the loop at once. Only a
    // complete line counts, as half a number would name the wrong display.
    while (!server.canReadLine() && server.state() == QProcess::Running && clock.elapsed() < 20000)
        server.waitForReadyRead(100);
    if (!server.canReadLine())
        return {};
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
    // DISPLAY is set for the probe alone; the caller has to pass the returned display to its own
    // programs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // A printed number does not yet prove that clients can connect, so xdotool is tried until it
    // reports a screen size. The clock still runs from the server's start, so both waits share the
    // 20 s.
    while (server.state() == QProcess::Running && clock.elapsed() < 20000) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0 && !probe.readAllStandardOutput().trimmed().isEmpty())
            return display;
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
        QThread::msleep(100);
    }
    return {};
}

bool writeTestScannerConfig(const QString &dir, const QByteArray &settings)
{
    QFile dll(dir + QStringLiteral("/dll.conf"));
    QFile base(QStringLiteral("/etc/sane.d/test.conf"));
    if (!dll.open(QIODevice::WriteOnly) || !base.open(QIODevice::ReadOnly))
        return false;
    dll.write("test\n");
    // The leading newline keeps the added option on its own line even if the system file lacks a
    // final one.
    const QByteArray conf = base.readAll() + "\ntest-picture \"Color pattern\"\n" + settings;
    QFile out(dir + QStringLiteral("/test.conf"));
    return out.open(QIODevice::WriteOnly) && out.write(conf) == conf.size();
}

ToolResult runOverTestScanner(const QString &program, const QStringList &args, int timeoutMs)
{
    ToolResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        r = run(program, args, timeoutMs);
        // ToolResult has no timeout flag, so the elapsed time stands in for it: a run shorter than
        // timeoutMs ended by itself and is kept, even with a failing exit code. After three killed
        // runs the last result is returned, with exitCode -1.
        if (!r.started || clock.elapsed() < timeoutMs)
            break;
        qInfo().noquote() << program << "never ended and was killed; run again";
    }
    return r;
}

QJsonObject devtool(const QStringList &args, int *exitCode)
{
    const ToolResult r = run(QDir(binDir()).filePath(QStringLiteral("qorl-devtool")), args);
    if (exitCode)
        *exitCode = r.exitCode;
    // Only the last line is parsed, so earlier lines of output do no harm.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object();
}

qint64 differingPixels(const QString &a, const QString &b)
{
    // compare prints the count on stderr and exits 1 when images differ.
    const ToolResult r = run(QStringLiteral("/usr/bin/compare"),
                             {QStringLiteral("-metric"), QStringLiteral("AE"),
                              QStringLiteral("-fuzz"), QStringLiteral("25%"), a, b,
                              QStringLiteral("null:")});
    bool ok = false;
    // Read as a double because large counts can come in exponent form: "1.5e+06" gives 1500000.
    // Only the first word is used, and text that is no number, such as an error message, gives -1.
    const qint64 n = QString::fromLatin1(r.err.trimmed()).split(' ').value(0).toDouble(&ok);
    return ok ? n : -1;
}

double meanAbsoluteDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 1;
    // One common 32-bit format makes the QRgb casts below valid, whatever the pictures were stored
    // as.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0)
        return 1;
    qint64 sum = 0;
    for (int row = 0; row < h; ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < w; ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Three channels of at most 255 each per pixel set full scale: one black pixel against pure
    // red gives 255 / 765, a third. Starting from double keeps the product from overflowing int.
    return double(sum) / (double(w) * h * 3 * 255);
}

QString pdftotext(const QString &path)
{
    const ToolResult r = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    return QString::fromUtf8(r.out);
}

QList<QJsonObject> pageAnnotations(const QString &pdf, int page)
{
    const ToolResult r = run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), pdf});
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    // The "qpdf" array holds a header first and the map of objects second.
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // Follows one reference: "12 0 R" is looked up under "obj:12 0 R" and its "value" returned.
    // Anything else passes through unchanged, so direct and indirect entries can be treated alike.
    const auto resolve = [&objects](const QJsonValue &value) {
        if (value.isString() && value.toString().endsWith(QLatin1String(" R")))
            return objects.value(QStringLiteral("obj:") + value.toString())
                .toObject()
                .value(QStringLiteral("value"));
        return value;
    };
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    const QString pageRef = pages.at(page).toObject().value(QStringLiteral("object")).toString();
    const QJsonObject pageDict = resolve(pageRef).toObject();
    QList<QJsonObject> out;
    for (const QJsonValue &annot : resolve(pageDict.value(QStringLiteral("/Annots"))).toArray())
        out << resolve(annot).toObject();
    return out;
}

Pnm readPnm(const QString &path)
{
    const QByteArray data = readAll(path);
    qsizetype at = 0;
    // Skips blanks and comments, in any mix, then returns the next word and leaves `at` on the
    // byte that ended it.
    const auto token = [&data, &at] {
        for (;;) {
            while (at < data.size() && std::isspace(uchar(data[at])))
                ++at;
            if (at >= data.size() || data[at] != '#')
                break;
            while (at < data.size() && data[at] != '\n')
                ++at;
        }
        const qsizetype start = at;
        while (at < data.size() && !std::isspace(uchar(data[at])))
            ++at;
        return data.mid(start, at - start);
    };
    Pnm pnm;
    pnm.magic = token();
    pnm.width = token().toInt();
    pnm.height = token().toInt();
    if (pnm.magic != "P4")
        token();  // the largest sample
    // Exactly one byte is skipped, since a first sample may itself look like whitespace. In "P5 2
    // 1 255" plus newline, `at` stops at 10 and the samples start at 11.
    pnm.samples = data.mid(at + 1);  // after the one whitespace that ends the header
    return pnm;
}

QByteArray samplesOf(const QImage &image)
{
    QByteArray out;
    // QImage pads its lines to four bytes, so only the used part is taken: 15 of 16 bytes for five
    // RGB888 pixels. Other formats must have one byte per pixel.
    const qsizetype row = qsizetype(image.width()) * (image.format() == QImage::Format_RGB888 ? 3 : 1);
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char *>(image.constScanLine(y)), row);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray withoutFreshId(QByteArray bytes)
{
    // Written as "/ID[<" by the engine and "/ID [<" by the packer.
    const qsizetype id = std::max(bytes.lastIndexOf("/ID[<"), bytes.lastIndexOf("/ID [<"));
    // The "><" between the two hex strings marks where the second begins. If any mark is missing,
    // the position becomes -1 and the bytes are returned unchanged.
    const qsizetype second = id < 0 ? -1 : bytes.indexOf("><", id);
    const qsizetype end = second < 0 ? -1 : bytes.indexOf(">]", second);
    // The length limit keeps a distant ">]" from being taken for the identifier's end. Zeros
    // replace the digits one for one, so "<aa><bb>" becomes "<aa><00>" and no later byte moves.
    if (end > second && end - second < 80)
        bytes.replace(second + 2, end - second - 2, QByteArray(end - second - 2, '0'));
    return bytes;
}

}  // namespace testsupport

QString testsupport::shellProgram(const QString &path, const QString &folder, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\nD='" + folder.toUtf8() + "'\n" + body + "\n");
    // Must come before the program is run: it flushes the text, and Linux refuses to execute a
    // file still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray testsupport::handWrittenPdf(const QList<QByteArray> &objects, const QByteArray &trailer,
    const QByteArray &header, const QByteArray &tail, qint64 size)
{
    QByteArray out = header;
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the object's distance from the first byte,
        // header included, as the table needs.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qint64 xref = out.size();
    // Entry 0 heads the list of free objects, hence the extra one: two objects give "0 3". Each
    // entry must be exactly 20 bytes, which is why a space precedes its newline.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // An explicit `size` changes only /Size; the table above still counts the real objects, so a
    // test can make the two disagree.
    out += "trailer\n<< /Size " + QByteArray::number(size < 0 ? objects.size() + 1 : size) + ' ' + trailer
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF" + tail;
    return out;
}
