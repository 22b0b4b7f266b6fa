// Scan commands: scan-devices (the list the scan panel shows) and scan-image
// (one scan or preview from a device, optionally cleaned up, written as a
// picture), so scans can be judged beside scanimage.

#include "tools/devtool/devtool.h"

#include "scan/postprocess.h"
#include "scan/scanbackend.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <fcntl.h>
#include <future>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <sys/uio.h>
#include <vector>

using namespace devtool;

namespace {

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

// The scan probe (qorl-devtool-scan) starts without an application, which a
// scan through SANE never needs; the demonstration scanner draws its text
// with fonts, which do. The whole probe always has one.
void needGuiApplication(const ScanBackend &backend)
{
    if (!dynamic_cast<const StubBackend *>(&backend) || qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qorl-devtool-scan";
    static char *argv[] = {name, nullptr};
    // Lives as long as the process: the scan commands end it with _Exit.
    new QGuiApplication(argc, argv);
}

// The commands end the process right after their answer. The back-end's
// device is closed first (a real scanner is released as after any scan);
// the SANE library itself is left loaded, as the process's end releases it:
// sane_exit unloads every back-end, and SANE's test back-end at times never
// returns from that.
void endWith(std::unique_ptr<ScanBackend> backend)
{
    backend->cleanup();
    (void)backend.release();
}

QJsonObject describe(const QImage &image)
{
    bool bilevel = image.format() == QImage::Format_Grayscale8;
    for (int y = 0; bilevel && y < image.height(); ++y)
        for (int x = 0; bilevel && x < image.width(); ++x)
            bilevel = image.constScanLine(y)[x] == 0 || image.constScanLine(y)[x] == 255;
    return QJsonObject{{QStringLiteral("width"), image.width()},
                       {QStringLiteral("height"), image.height()},
                       {QStringLiteral("grey"), image.format() == QImage::Format_Grayscale8},
                       {QStringLiteral("bilevel"), bilevel},
                       {QStringLiteral("dpi"), qRound(image.dotsPerMeterX() * 0.0254)}};
}

// Writes every byte the vectors hold, going on after a short write.
bool writeAll(int fd, std::vector<iovec> parts)
{
    size_t first = 0;
    while (first < parts.size()) {
        const ssize_t written = ::writev(fd, parts.data() + first, int(parts.size() - first));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        for (size_t done = size_t(written); done > 0 && first < parts.size();) {
            const size_t step = std::min(done, parts[first].iov_len);
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + step;
            parts[first].iov_len -= step;
            done -= step;
            if (parts[first].iov_len == 0)
                ++first;
        }
    }
    return true;
}

// The file of a scan written as PNM: a new sibling of a unique name, made on
// a thread of its own while the device scans, that takes the output's name
// only once every line is in it. An earlier output stays whole until then,
// and a failed scan leaves it as it was.
class EarlyOutput {
public:
    explicit EarlyOutput(const QString &path)
    {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QLatin1String("pnm") && suffix != QLatin1String("ppm") && suffix != QLatin1String("pgm"))
            return;
        m_name = QFile::encodeName(path);
        // The process's mask, which a new file's rights follow.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        m_opening = std::async(std::launch::async, [name = m_name, mask] {
            Opened out;
            out.temporary = name + ".XXXXXX";
            out.fd = ::mkostemp(out.temporary.data(), O_CLOEXEC);
            if (out.fd < 0) {
                out.temporary.clear();
                return out;
            }
            // mkostemp makes the file for its owner only; a scan gets the
            // rights any new file would.
            ::fchmod(out.fd, 0666 & ~mask);
            return out;
        });
    }
    ~EarlyOutput() { failed(); }
    EarlyOutput(const EarlyOutput &) = delete;
    EarlyOutput &operator=(const EarlyOutput &) = delete;

    // The open new file, handed over to the caller; -1 when there is none.
    int take()
    {
        if (m_opening.valid())
            m_opened = m_opening.get();
        const int fd = m_opened.fd;
        m_opened.fd = -1;
        return fd;
    }
    // Gives the new file, closed by the caller, the output's name.
    bool commit()
    {
        if (m_opening.valid())
            m_opened = m_opening.get();
        if (m_opened.temporary.isEmpty() || m_opened.fd >= 0)
            return false;
        const bool renamed = ::rename(m_opened.temporary.constData(), m_name.constData()) == 0;
        if (renamed)
            m_opened.temporary.clear();
        return renamed;
    }
    void failed()
    {
        const int fd = take();
        if (fd >= 0)
            ::close(fd);
        if (!m_opened.temporary.isEmpty())
            ::unlink(m_opened.temporary.constData());
        m_opened.temporary.clear();
    }

private:
    struct Opened {
        int fd = -1;
        QByteArray temporary; // the new file's name until it is renamed
    };
    QByteArray m_name;
    std::future<Opened> m_opening;
    Opened m_opened;
};

// Grey and colour scans as binary PGM and PPM straight from the picture's
// lines: Qt's own writer goes through a 32-bit copy of the whole picture,
// which costs more than the scan of SANE's test device itself. Other
// pictures and other names go to Qt.
bool savePicture(const QImage &picture, const QString &path, EarlyOutput &early)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const bool pnm = suffix == QLatin1String("pnm") || suffix == QLatin1String(grey ? "pgm" : "ppm");
    if (!pnm || !(grey || picture.format() == QImage::Format_RGB888)) {
        early.failed();
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && picture.save(&file, QFileInfo(path).suffix().toLatin1().constData())
            && file.commit();
    }
    const int fd = early.take();
    if (fd < 0)
        return false;
    const qsizetype row = qsizetype(picture.width()) * (grey ? 1 : 3);
    QByteArray header = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(picture.width()) + ' '
        + QByteArray::number(picture.height()) + "\n255\n";
    // The lines go to the file straight from the picture, many to a call.
    std::vector<iovec> parts{iovec{header.data(), size_t(header.size())}};
    bool written = true;
    for (int y = 0; written && y < picture.height(); ++y) {
        parts.push_back(iovec{const_cast<uchar *>(picture.constScanLine(y)), size_t(row)});
        if (int(parts.size()) == IOV_MAX || y + 1 == picture.height()) {
            written = writeAll(fd, parts);
            parts.clear();
        }
    }
    if (::close(fd) != 0 || !written) {
        early.failed();
        return false;
    }
    return early.commit();
}

Registrar devices("scan-devices", "(the devices of the scan panel, or its demonstration scanner)",
    [](const QStringList &) {
        std::unique_ptr<ScanBackend> backend = createScanBackend();
        QJsonArray list;
        for (const ScanDevice &d : backend->enumerateDevices())
            list.append(QJsonObject{{QStringLiteral("id"), d.id},
                                    {QStringLiteral("vendor"), d.vendor},
                                    {QStringLiteral("name"), d.name},
                                    {QStringLiteral("type"), d.type},
                                    {QStringLiteral("shown"), d.displayName()}});
        endWith(std::move(backend));
        return ok({{QStringLiteral("devices"), list}});
    },
    Ending::Quick);

Registrar image("scan-image",
    "ID OUT.png [--dpi N] [--mode 0|1|2] [--brightness N] [--page A4|A3|Letter|Legal] [--landscape] "
    "[--preview] [--adf] [--duplex] [--filters name,name…]",
    [](const QStringList &args) {
        if (args.size() < 2)
            return fail(QStringLiteral("usage: scan-image ID OUT.png [options]"));
        ScanParams params;
        bool preview = false;
        for (int i = 2; i < args.size(); ++i) {
            const QString &a = args[i];
            const bool hasValue = i + 1 < args.size();
            if (a == QLatin1String("--dpi") && hasValue) {
                if (!parseInt(args[++i], &params.dpi))
                    return 1;
            } else if (a == QLatin1String("--mode") && hasValue) {
                if (!parseInt(args[++i], &params.colorMode))
                    return 1;
            } else if (a == QLatin1String("--brightness") && hasValue) {
                if (!parseInt(args[++i], &params.brightness))
                    return 1;
            } else if (a == QLatin1String("--page") && hasValue) {
                params.pageSize = args[++i];
            } else if (a == QLatin1String("--filters") && hasValue) {
                if (!applyFilterNames(args[++i], &params))
                    return 1;
            } else if (a == QLatin1String("--landscape")) {
                params.landscape = true;
            } else if (a == QLatin1String("--preview")) {
                preview = true;
            } else if (a == QLatin1String("--adf")) {
                params.adf = true;
            } else if (a == QLatin1String("--duplex")) {
                params.duplex = true;
            } else {
                return fail(QStringLiteral("unknown argument %1").arg(a));
            }
        }
        EarlyOutput output(args[1]);
        std::unique_ptr<ScanBackend> backend = createScanBackend();
        needGuiApplication(*backend);
        if (!backend->openDevice(args[0])) {
            const QString error = backend->lastError();
            endWith(std::move(backend));
            output.failed();
            return fail(error);
        }
        QImage picture = preview ? backend->doPreview(params) : backend->doScan(params);
        if (picture.isNull()) {
            const QString error = backend->lastError();
            endWith(std::move(backend));
            output.failed();
            return fail(error);
        }
        endWith(std::move(backend));
        picture = applyPostProcess(picture, params);
        if (!savePicture(picture, args[1], output))
            return fail(QStringLiteral("cannot write %1").arg(args[1]));
        return ok(describe(picture));
    },
    Ending::Quick);

}  // namespace
