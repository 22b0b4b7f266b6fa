/*
 * Turns the scan-image arguments into a request and, where the request allows it, sends the
 * scanner's lines straight to a PNM file. Parsing comes first and fills the parameters that decide
 * the road. Scanning then passes each batch of lines through a reporting sink, which looks at the
 * bytes and hands them on unchanged to the file sink. What the reporting sink gathered becomes the
 * command's JSON answer once the scan has succeeded.
 */
#include "tools/devtool/scanstream.h"

#include "platform/scanner/pnmsink.h"
#include "scan/sanerequests.h"
#include "tools/devtool/devtool.h"

#include <QFileInfo>
#include <cstring>

namespace devtool {

namespace {

// Reads a comma-separated list and raises the matching flags; empty entries are skipped, so
// "skew,,denoise" sets two. Flags are never lowered, and names before an unknown one stay set when
// false is returned.
bool applyFilterNames(const QString &list, ScanParams *p)
{
    for (const QString &name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool *flag = name == QLatin1String("geom_corr") ? &p->geom_corr
            : name == QLatin1String("persp_corr")       ? &p->persp_corr
            : name == QLatin1String("skew")             ? &p->skew
            : name == QLatin1String("structural")       ? &p->structural
            : name == QLatin1String("noise_remove")     ? &p->noise_remove
            : name == QLatin1String("auto_bright")      ? &p->auto_bright
            : name == QLatin1String("auto_contrast")    ? &p->auto_contrast
            : name == QLatin1String("white_balance")    ? &p->white_balance
            : name == QLatin1String("denoise")          ? &p->denoise
            : name == QLatin1String("sharpen")          ? &p->sharpen
            : name == QLatin1String("text_enhance")     ? &p->text_enhance
                                                        : nullptr;
        if (!flag) {
            fail(QStringLiteral("unknown filter %1").arg(name));
            return false;
        }
        *flag = true;
    }
    return true;
}

// Must name the same flags as applyFilterNames: a filter left out here would be silently ignored
// on the streaming road.
bool anyFilter(const ScanParams &p)
{
    return p.geom_corr || p.persp_corr || p.skew || p.structural || p.noise_remove || p.auto_bright
        || p.auto_contrast || p.white_balance || p.denoise || p.sharpen || p.text_enhance;
}

// Passes the lines on to the file and notes whether a grey scan holds only
// black and white, as the command's answer tells.
class ReportingSink : public scanner::FrameSink {
public:
    // Keeps a reference, so the file sink must outlive this object.
    explicit ReportingSink(scanner::FrameSink &file) : m_file(file) {}

    bool begin(const scanner::FrameLayout &layout, QString *detail) override
    {
        m_layout = layout;
        // A grey scan counts as black and white until a byte disproves it; a colour scan starts at
        // false, so its bytes are never examined.
        m_bilevel = !layout.colour;
        m_lines = 0;
        return m_file.begin(layout, detail);
    }
    bool take(const uchar *lines, int count, QString *detail) override
    {
        const qsizetype size = qsizetype(count) * m_layout.lineBytes();
        // The flag is part of the loop condition, so the search ends at the first byte other than
        // 0 or 255 and later batches skip it altogether.
        for (qsizetype i = 0; m_bilevel && i < size; ++i)
            m_bilevel = lines[i] == 0 || lines[i] == 255;
        return m_file.take(lines, count, detail);
    }
    bool finish(int lines, QString *detail) override
    {
        // The answer's height is the line count given at the end, not one taken from the layout at
        // the start.
        m_lines = lines;
        return m_file.finish(lines, detail);
    }
    void abandon() override { m_file.abandon(); }

    QJsonObject describe() const
    {
        return QJsonObject{{QStringLiteral("width"), m_layout.width},
                           {QStringLiteral("height"), m_lines},
                           {QStringLiteral("grey"), !m_layout.colour},
                           {QStringLiteral("bilevel"), m_bilevel},
                           {QStringLiteral("dpi"), qRound(m_layout.dpi)}};
    }

private:
    scanner::FrameSink &m_file;
    scanner::FrameLayout m_layout;
    bool m_bilevel = false;
    int m_lines = 0;
};

}  // namespace

bool parseScanImage(const QStringList &args, ScanImageRequest *request)
{
    if (args.size() < 2) {
        fail(QStringLiteral("usage: scan-image ID OUT.png [options]"));
        return false;
    }
    request->device = args[0];
    request->output = args[1];
    ScanParams &params = request->params;
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that needs a value but stands last matches no branch that takes one, and ends
        // as an unknown argument: a trailing "--dpi" is reported that way.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--dpi") && hasValue) {
            if (!parseInt(args[++i], &params.dpi))
                return false;
        } else if (a == QLatin1String("--mode") && hasValue) {
            if (!parseInt(args[++i], &params.colorMode))
                return false;
        } else if (a == QLatin1String("--brightness") && hasValue) {
            if (!parseInt(args[++i], &params.brightness))
                return false;
        } else if (a == QLatin1String("--page") && hasValue) {
            params.pageSize = args[++i];
        } else if (a == QLatin1String("--filters") && hasValue) {
            if (!applyFilterNames(args[++i], &params))
                return false;
        } else if (a == QLatin1String("--landscape")) {
            params.landscape = true;
        } else if (a == QLatin1String("--preview")) {
            request->preview = true;
        } else if (a == QLatin1String("--adf")) {
            params.adf = true;
        } else if (a == QLatin1String("--duplex")) {
            params.duplex = true;
        } else {
            fail(QStringLiteral("unknown argument %1").arg(a));
            return false;
        }
    }
    return true;
}

bool streamScanImage(const ScanImageRequest &request, int *code)
{
    const QString suffix = QFileInfo(request.output).suffix().toLower();
    // Mode 0 is colour and takes .ppm, the other modes take .pgm, and .pnm fits both. Mode 0 with
    // "page.pgm" therefore returns false and goes to the picture road.
    const bool colour = request.params.colorMode == 0;
    const bool pnm = suffix == QLatin1String("pnm") || suffix == QLatin1String(colour ? "ppm" : "pgm");
    if (!pnm || anyFilter(request.params) || request.device.startsWith(QLatin1String("v4l2:")))
        return false;
    // Lives as long as the process, which the probe ends with _Exit: the
    // device is closed after the scan, SANE itself is left loaded, as
    // sane_exit unloads every back-end and SANE's test back-end at times
    // never returns from that.
    auto *sane = new scanner::SaneScanner;
    QString detail;
    // Without SANE the panel offers the demonstration scanner: the picture
    // road's.
    if (!sane->load(&detail))
        return false;
    // From here on the command is answered here, so failures return true as well; false would make
    // the caller run the scan again on the picture road.
    if (!sane->open(request.device, &detail)) {
        *code = fail(saneOpenFailureText(request.device, detail));
        return true;
    }
    scanner::PnmFileSink file(request.output);
    ReportingSink sink(file);
    // The file is prepared before the scan starts, so a path that cannot be written is reported
    // without scanning a page. The device is already open and has to be closed on this way out.
    if (!file.prepare(&detail)) {
        sane->close();
        *code = fail(QStringLiteral("cannot write %1").arg(detail));
        return true;
    }
    const scanner::ScanResult result = sane->scan(saneRequestFor(request.params, request.preview), sink);
    sane->close();
    // A failure of the sink concerns the output file and is worded as such; the other failures get
    // the scanner's own text.
    if (result.failure == scanner::Failure::Sink)
        *code = fail(QStringLiteral("cannot write %1").arg(result.detail));
    else if (result.failure != scanner::Failure::None)
        *code = fail(saneFailureText(result.failure, result.detail));
    else
        *code = ok(sink.describe());
    return true;
}

}  // namespace devtool
