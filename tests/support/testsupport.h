#pragma once
// Helpers shared by the tests: fixture paths, outside tools as judges and
// the probe.

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A file made by tests/fixtures/make_fixtures.py.
QString fixture(const QString &name);

// Copies a fixture to `target` (replacing it), writable by its owner;
// the target path, or empty when the copy failed.
QString copyFixture(const QString &name, const QString &target);

// Folder with the built programs (the probe, the engine library).
QString binDir();

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;
};

// Runs an outside program and waits for it (up to timeoutMs).
ToolResult run(const QString &program, const QStringList &args, int timeoutMs = 120000);

// Starts Xvfb in `server` on a free display of its choosing, with `screen`
// ("1280x1024x24"), and returns the display (":N") once it takes clients;
// empty when it does not start or take clients within 20 s. -noreset: the
// server would otherwise start itself over when the readiness probe, its
// last client, leaves, and refuse a program connecting meanwhile.
QString startXServer(QProcess &server, const QString &screen);

// A SANE configuration in `dir` with the test back-end alone, drawing its
// colour pattern, `settings` (lines of test.conf) added: point
// SANE_CONFIG_DIR at it. False when /etc/sane.d/test.conf is missing.
bool writeTestScannerConfig(const QString &dir, const QByteArray &settings = {});

// Runs a program over SANE's test back-end (scanimage, the scan probe): a
// run that has not ended after `timeoutMs` is killed and run again, up to
// three runs, as that back-end at times never returns from a cancel or from
// sane_exit (its reader thread, cancelled inside the allocator, never ends).
// A killed run is reported with qInfo.
ToolResult runOverTestScanner(const QString &program, const QStringList &args, int timeoutMs = 15000);

// Writes an executable /bin/sh program at `path`: a line setting D to
// `folder`, then `body`. Stand-ins for worker programs. The path, or empty
// when it could not be written.
QString shellProgram(const QString &path, const QString &folder, const QByteArray &body);

// A PDF written by hand: `header`, then `objects` numbered from 1, a classic
// cross-reference table, a trailer of /Size (`size`, or one past the last
// object) and `trailer`, then "%%EOF" and `tail`.
QByteArray handWrittenPdf(const QList<QByteArray> &objects, const QByteArray &trailer,
    const QByteArray &header = QByteArrayLiteral("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"),
    const QByteArray &tail = "\n", qint64 size = -1);

// Runs qorl-devtool and parses its one JSON line (empty object on no output).
QJsonObject devtool(const QStringList &args, int *exitCode = nullptr);

// Pixels differing beyond a 25 % fuzz, as ImageMagick counts them.
qint64 differingPixels(const QString &a, const QString &b);

// Mean absolute difference of the RGB channels over the area both pictures
// cover, as a fraction of full scale (0 same, 1 opposite); 1 when either is
// null.
double meanAbsoluteDifference(const QImage &a, const QImage &b);

// The whole text pdftotext gives for a file.
QString pdftotext(const QString &path);

// The annotation dictionaries of one page (0-based) as qpdf reads them, in
// qpdf's JSON form ("/Subtype": "/Text", "/Contents": "u:…"), whether the
// page holds them directly or by reference.
QList<QJsonObject> pageAnnotations(const QString &pdf, int page);

// Byte content of a file (empty when unreadable).
QByteArray readAll(const QString &path);

// A binary PNM file's kind ("P4", "P5", "P6"), size and samples, the
// header's comments (scanimage writes one) skipped; empty when unreadable.
struct Pnm {
    QByteArray magic;
    int width = 0;
    int height = 0;
    QByteArray samples;
};
Pnm readPnm(const QString &path);

// A grey or colour picture's samples, line after line without padding.
QByteArray samplesOf(const QImage &image);

// A saved file's bytes with the second half of its file identifier blanked:
// the engine makes that part afresh for every save, everything else of two
// saves of the same content is the same.
QByteArray withoutFreshId(QByteArray bytes);

}  // namespace testsupport
