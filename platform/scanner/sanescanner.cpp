#include "platform/scanner/sanescanner.h"

#include <sane/sane.h>

#include <QByteArray>
#include <QMutexLocker>
#include <dlfcn.h>
#include <csignal>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace scanner {

// The library's entry points. SANE keeps global state, so the library is
// opened and initialised once per process and shared by every scanner
// object; the last one to go calls sane_exit.
struct SaneScanner::Library {
    void *dl = nullptr;
    int users = 0;
    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback) = nullptr;
    void (*exit)() = nullptr;
    SANE_Status (*getDevices)(const SANE_Device ***, SANE_Bool) = nullptr;
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *) = nullptr;
    void (*close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor *(*optionDescriptor)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*controlOption)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *) = nullptr;
    SANE_Status (*getParameters)(SANE_Handle, SANE_Parameters *) = nullptr;
    SANE_Status (*start)(SANE_Handle) = nullptr;
    SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *) = nullptr;
    void (*cancel)(SANE_Handle) = nullptr;
    SANE_String_Const (*strstatus)(SANE_Status) = nullptr;

    QString status(SANE_Status s) const
    {
        return strstatus ? QString::fromLocal8Bit(strstatus(s)) : QString::number(int(s));
    }
};

namespace {

QMutex g_libraryMutex;
SaneScanner::Library *g_library = nullptr;

QString libraryFile()
{
    const QByteArray chosen = qgetenv("QORL_SANE_LIBRARY");
    return chosen.isEmpty() ? QStringLiteral("libsane.so.1") : QString::fromLocal8Bit(chosen);
}

template <typename F>
bool resolve(void *dl, const char *name, F *out)
{
    *out = reinterpret_cast<F>(dlsym(dl, name));
    return *out != nullptr;
}

}  // namespace

SaneScanner::SaneScanner() = default;

SaneScanner::~SaneScanner()
{
    close();
    if (!m_lib)
        return;
    QMutexLocker lock(&g_libraryMutex);
    if (--m_lib->users == 0) {
        m_lib->exit();
        dlclose(m_lib->dl);
        delete m_lib;
        g_library = nullptr;
    }
}

bool SaneScanner::load(QString *detail)
{
    QMutexLocker own(&m_mutex);
    if (m_lib)
        return true;
    QMutexLocker lock(&g_libraryMutex);
    if (!g_library) {
        const QByteArray file = libraryFile().toLocal8Bit();
        void *dl = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!dl) {
            if (detail)
                *detail = QString::fromLocal8Bit(dlerror());
            return false;
        }
        auto *lib = new Library;
        lib->dl = dl;
        const bool all = resolve(dl, "sane_init", &lib->init) && resolve(dl, "sane_exit", &lib->exit)
            && resolve(dl, "sane_get_devices", &lib->getDevices) && resolve(dl, "sane_open", &lib->open)
            && resolve(dl, "sane_close", &lib->close)
            && resolve(dl, "sane_get_option_descriptor", &lib->optionDescriptor)
            && resolve(dl, "sane_control_option", &lib->controlOption)
            && resolve(dl, "sane_get_parameters", &lib->getParameters) && resolve(dl, "sane_start", &lib->start)
            && resolve(dl, "sane_read", &lib->read) && resolve(dl, "sane_cancel", &lib->cancel)
            && resolve(dl, "sane_strstatus", &lib->strstatus);
        if (!all) {
            if (detail)
                *detail = QStringLiteral("%1: missing SANE functions").arg(libraryFile());
            dlclose(dl);
            delete lib;
            return false;
        }
        // Back-ends feed the transfer through a pipe from a reader thread or
        // process; a cancelled scan closes the pipe under the writer, and the
        // signal that follows must not end the whole program.
        std::signal(SIGPIPE, SIG_IGN);
        SANE_Int version = 0;
        const SANE_Status status = lib->init(&version, nullptr);
        if (status != SANE_STATUS_GOOD) {
            if (detail)
                *detail = lib->status(status);
            dlclose(dl);
            delete lib;
            return false;
        }
        g_library = lib;
    }
    ++g_library->users;
    m_lib = g_library;
    return true;
}

bool SaneScanner::isLoaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_lib != nullptr;
}

QList<Device> SaneScanner::devices()
{
    QMutexLocker lock(&m_mutex);
    QList<Device> out;
    if (!m_lib)
        return out;
    const SANE_Device **list = nullptr;
    if (m_lib->getDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return out;
    for (int i = 0; list[i]; ++i) {
        const SANE_Device *d = list[i];
        if (!d->name || !*d->name)
            continue;
        out.append(Device{QString::fromLocal8Bit(d->name), QString::fromLocal8Bit(d->vendor ? d->vendor : ""),
                          QString::fromLocal8Bit(d->model ? d->model : ""),
                          QString::fromLocal8Bit(d->type ? d->type : "")});
    }
    return out;
}

namespace {

struct Option {
    int index = -1;
    const SANE_Option_Descriptor *d = nullptr;
    explicit operator bool() const { return d != nullptr; }
};

Option findOption(const SaneScanner::Library *lib, SANE_Handle handle, const char *name)
{
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = lib->optionDescriptor(handle, i);
        if (!d)
            return {};
        if (d->name && qstrcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)
            && SANE_OPTION_IS_SETTABLE(d->cap))
            return {i, d};
    }
}

QStringList choices(const Option &option)
{
    QStringList out;
    if (option && option.d->type == SANE_TYPE_STRING && option.d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const *s = option.d->constraint.string_list; *s; ++s)
            out.append(QString::fromLocal8Bit(*s));
    return out;
}

bool setString(const SaneScanner::Library *lib, SANE_Handle handle, const char *name, const QString &value)
{
    const Option option = findOption(lib, handle, name);
    if (!option || option.d->type != SANE_TYPE_STRING)
        return false;
    QByteArray buffer = value.toLocal8Bit();
    buffer.resize(std::max<qsizetype>(buffer.size() + 1, option.d->size), '\0');
    return lib->controlOption(handle, option.index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr)
        == SANE_STATUS_GOOD;
}

// Sets a numeric option; reads the value back (the device may round it).
bool setNumber(const SaneScanner::Library *lib, SANE_Handle handle, const Option &option, double value,
               double *applied = nullptr)
{
    if (!option || option.d->size < int(sizeof(SANE_Word)))
        return false;
    // Options of several values (a gamma table) take the value in every slot.
    std::vector<SANE_Word> words(size_t(option.d->size) / sizeof(SANE_Word));
    SANE_Word word = 0;
    if (option.d->type == SANE_TYPE_INT)
        word = SANE_Word(std::lround(value));
    else if (option.d->type == SANE_TYPE_FIXED)
        word = SANE_FIX(value);
    else
        return false;
    std::fill(words.begin(), words.end(), word);
    if (lib->controlOption(handle, option.index, SANE_ACTION_SET_VALUE, words.data(), nullptr)
        != SANE_STATUS_GOOD)
        return false;
    if (applied && lib->controlOption(handle, option.index, SANE_ACTION_GET_VALUE, words.data(), nullptr)
            == SANE_STATUS_GOOD)
        *applied = option.d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : double(words[0]);
    return true;
}

double numberOf(const SANE_Option_Descriptor *d, SANE_Word w)
{
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

// A -100..100 setting on the device's own range, 0 at its middle.
bool setScaled(const SaneScanner::Library *lib, SANE_Handle handle, const char *name, int value)
{
    const Option option = findOption(lib, handle, name);
    if (!option)
        return false;
    double low = -100, high = 100;
    if (option.d->constraint_type == SANE_CONSTRAINT_RANGE) {
        low = numberOf(option.d, option.d->constraint.range->min);
        high = numberOf(option.d, option.d->constraint.range->max);
    } else if (option.d->constraint_type == SANE_CONSTRAINT_WORD_LIST && option.d->constraint.word_list[0] > 0) {
        const SANE_Word *list = option.d->constraint.word_list;
        low = numberOf(option.d, list[1]);
        high = numberOf(option.d, list[list[0]]);
    }
    return setNumber(lib, handle, option, low + (value + 100) / 200.0 * (high - low));
}

QString pick(const QStringList &items, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        for (const QString &item : items)
            if (item.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
                return item;
    return QString();
}

}  // namespace

bool SaneScanner::open(const QString &name, QString *detail)
{
    close();
    QMutexLocker lock(&m_mutex);
    if (!m_lib) {
        if (detail)
            *detail = QStringLiteral("SANE is not loaded");
        return false;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = m_lib->open(name.toLocal8Bit().constData(), &handle);
    if (status != SANE_STATUS_GOOD || !handle) {
        if (detail)
            *detail = m_lib->status(status);
        return false;
    }
    m_handle = handle;
    m_flatbedSource.clear();
    m_feederSource.clear();
    m_duplexSource.clear();
    const QStringList sources = choices(findOption(m_lib, handle, "source"));
    for (const QString &s : sources) {
        const bool duplex = s.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
        const bool feeder = s.contains(QLatin1String("feeder"), Qt::CaseInsensitive)
            || s.contains(QLatin1String("adf"), Qt::CaseInsensitive);
        if (duplex && m_duplexSource.isEmpty())
            m_duplexSource = s;
        else if (feeder && !duplex && m_feederSource.isEmpty())
            m_feederSource = s;
        else if (s.contains(QLatin1String("flatbed"), Qt::CaseInsensitive) && m_flatbedSource.isEmpty())
            m_flatbedSource = s;
    }
    if (m_flatbedSource.isEmpty() && !sources.isEmpty())
        m_flatbedSource = sources.first();
    return true;
}

void SaneScanner::close()
{
    QMutexLocker lock(&m_mutex);
    if (m_handle && m_lib)
        m_lib->close(m_handle);
    m_handle = nullptr;
}

bool SaneScanner::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_handle != nullptr;
}

bool SaneScanner::hasFeeder() const
{
    QMutexLocker lock(&m_mutex);
    return !m_feederSource.isEmpty();
}

bool SaneScanner::hasDuplex() const
{
    QMutexLocker lock(&m_mutex);
    return !m_duplexSource.isEmpty();
}

namespace {

// How a frame's device lines become a sink's lines.
struct LineShape {
    qsizetype deviceLine = 0;  // bytes of a line as the device sends it
    qsizetype pixelLine = 0;   // bytes of the same line at 8 bits a sample
    int samples = 0;           // of a line: pixels times channels
    int depth = 0;
    bool grey = false;

    // 8-bit lines without padding go to the sink as they came.
    bool straight() const { return depth == 8 && deviceLine == pixelLine; }

    // Brings `count` device lines at `from` to 8-bit lines at `to`, which
    // may be `from` itself for 8-bit samples (the lines only move forward).
    void convert(const uchar *from, uchar *to, int count) const
    {
        for (int y = 0; y < count; ++y) {
            const uchar *src = from + qsizetype(y) * deviceLine;
            uchar *dst = to + qsizetype(y) * pixelLine;
            if (depth == 8) {
                std::memmove(dst, src, size_t(pixelLine));
            } else if (depth == 16) {
                for (int x = 0; x < samples; ++x) {
                    quint16 v;
                    std::memcpy(&v, src + 2 * x, 2);
                    dst[x] = uchar(v >> 8);
                }
            } else {
                // At one bit a sample a set bit is black in grey frames.
                for (int x = 0; x < samples; ++x) {
                    const bool set = (src[x / 8] >> (7 - x % 8)) & 1;
                    dst[x] = set != grey ? 255 : 0;
                }
            }
        }
    }
};

// Grey frames of one colour each (a three-pass device), joined into one
// colour picture that goes to the real sink once the last has come.
class PlaneSink : public FrameSink {
public:
    bool begin(const FrameLayout &layout, QString *) override
    {
        m_layout = layout;
        m_plane.clear();
        return true;
    }
    bool take(const uchar *lines, int count, QString *) override
    {
        m_plane.insert(m_plane.end(), lines, lines + qsizetype(count) * m_layout.width);
        return true;
    }
    bool finish(int, QString *) override { return true; }
    void abandon() override { m_plane.clear(); }

    // Sets channel `channel` of the joined picture from the plane of
    // `lines` lines just read; the first plane gives the picture its size,
    // and channels no plane brings stay black.
    void join(int channel, int lines)
    {
        if (m_joined.empty()) {
            m_width = m_layout.width;
            m_height = lines;
            m_joined.assign(size_t(m_width) * size_t(m_height) * 3, 0);
        }
        const int width = std::min(m_width, m_layout.width);
        for (int y = 0; y < std::min(m_height, lines); ++y) {
            const uchar *src = m_plane.data() + qsizetype(y) * m_layout.width;
            uchar *dst = m_joined.data() + qsizetype(y) * m_width * 3 + channel;
            for (int x = 0; x < width; ++x)
                dst[3 * x] = src[x];
        }
        m_plane.clear();
    }
    bool joined() const { return !m_joined.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const uchar *lines() const { return m_joined.data(); }

private:
    FrameLayout m_layout;
    std::vector<uchar> m_plane;
    std::vector<uchar> m_joined;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace

ScanResult SaneScanner::scan(const Request &request, FrameSink &sink, const std::atomic<bool> *cancel)
{
    QMutexLocker lock(&m_mutex);
    ScanResult result;
    if (!m_lib || !m_handle) {
        result.failure = Failure::NotOpen;
        return result;
    }
    SANE_Handle h = m_handle;
    const QString source = request.duplex && !m_duplexSource.isEmpty() ? m_duplexSource
        : (request.feeder || request.duplex) && !m_feederSource.isEmpty() ? m_feederSource
                                                                           : m_flatbedSource;
    if (!source.isEmpty())
        setString(m_lib, h, "source", source);

    const QStringList modes = choices(findOption(m_lib, h, "mode"));
    bool oneBit = false;
    QString mode;
    if (request.colorMode == 0) {
        mode = pick(modes, {"Color", "Colour", "RGB"});
    } else if (request.colorMode == 1) {
        mode = pick(modes, {"Gray", "Grayscale", "Grey"});
    } else {
        mode = pick(modes, {"Lineart", "Binary", "Black & White"});
        if (mode.isEmpty()) {
            // Devices without a line-art mode scan grey at one bit a sample.
            mode = pick(modes, {"Gray", "Grayscale", "Grey"});
            oneBit = true;
        }
    }
    if (!mode.isEmpty() && !setString(m_lib, h, "mode", mode)) {
        result.failure = Failure::Options;
        result.detail = QStringLiteral("mode %1").arg(mode);
        return result;
    }
    const Option depth = findOption(m_lib, h, "depth");
    if (depth)
        setNumber(m_lib, h, depth, oneBit ? 1 : 8);
    double dpi = request.dpi;
    const Option resolution = findOption(m_lib, h, "resolution");
    if (resolution && !setNumber(m_lib, h, resolution, request.dpi, &dpi)) {
        result.failure = Failure::Options;
        result.detail = QStringLiteral("resolution %1").arg(request.dpi);
        return result;
    }
    if (request.brightness != 0)
        setScaled(m_lib, h, "brightness", request.brightness);
    if (request.contrast != 0)
        setScaled(m_lib, h, "contrast", request.contrast);
    result.dpi = dpi;

    // Ends the scan with a failure; a sink that began drops what it has
    // first: SANE's test back-end at times never returns from a cancel in
    // the middle of a transfer (its reader thread, cancelled inside the
    // allocator, never ends), and a file must not outlive the scan then.
    const auto failWith = [&](Failure failure, const QString &detail, FrameSink *begun) {
        if (begun)
            begun->abandon();
        m_lib->cancel(h);
        result.failure = failure;
        result.detail = detail;
        return result;
    };

    // Reads one frame to its end into `target`, line by line as the lines
    // come: straight into the sink's own memory where it offers a place
    // and the lines need no change, else through a buffer. A last line
    // left incomplete is dropped. Failure::None and the lines when whole.
    std::vector<uchar> buffer;
    std::vector<uchar> converted;
    const auto readFrame = [&](const SANE_Parameters &p, FrameSink &target, int *linesRead) {
        LineShape shape;
        shape.grey = p.format != SANE_FRAME_RGB;
        shape.samples = p.pixels_per_line * (p.format == SANE_FRAME_RGB ? 3 : 1);
        shape.depth = p.depth;
        shape.deviceLine = p.bytes_per_line;
        shape.pixelLine = shape.samples;
        // A line shorter than its pixels need would be read past its end.
        const qint64 needed = p.depth == 1 ? (qint64(shape.samples) + 7) / 8 : qint64(shape.samples) * (p.depth / 8);
        if (p.pixels_per_line <= 0 || p.lines == 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16)
            || shape.deviceLine < needed || shape.deviceLine <= 0) {
            failWith(Failure::Unreadable,
                QStringLiteral("frame of %1 pixels at depth %2 in lines of %3 bytes")
                    .arg(p.pixels_per_line).arg(p.depth).arg(p.bytes_per_line),
                nullptr);
            return false;
        }
        FrameLayout layout;
        layout.colour = p.format == SANE_FRAME_RGB;
        layout.width = p.pixels_per_line;
        layout.lines = p.lines > 0 ? p.lines : -1;
        layout.dpi = dpi;
        QString why;
        if (!target.begin(layout, &why)) {
            failWith(Failure::Sink, why, nullptr);
            return false;
        }
        // Many lines to a read, and never more than a megabyte, so that a
        // cancel is seen between reads.
        buffer.resize(size_t(std::max<qsizetype>(256 * 1024, 2 * shape.deviceLine)));
        const bool straight = shape.straight();
        if (!straight)
            converted.resize(buffer.size() / size_t(shape.deviceLine) * size_t(shape.pixelLine));
        uchar *partAt = nullptr;  // an incomplete line's first bytes
        qsizetype part = 0;
        qint64 lines = 0;
        qint64 received = 0;
        for (;;) {
            if (cancel && cancel->load()) {
                failWith(Failure::Cancelled, QString(), &target);
                return false;
            }
            int room = 0;
            uchar *at = straight ? target.place(lines, &room) : nullptr;
            qsizetype capacity = qsizetype(room) * shape.deviceLine;
            if (!at || room <= 0) {
                at = buffer.data();
                capacity = qsizetype(buffer.size());
            }
            if (part > 0 && partAt != at)
                std::memmove(at, partAt, size_t(part));
            SANE_Int length = 0;
            const SANE_Status status = m_lib->read(h, at + part,
                SANE_Int(std::min<qsizetype>(capacity - part, qsizetype(1) << 20)), &length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD) {
                failWith(Failure::Read, m_lib->status(status), &target);
                return false;
            }
            received += length;
            const qsizetype filled = part + length;
            const int whole = int(filled / shape.deviceLine);
            if (whole > 0) {
                const uchar *out = at;
                if (!straight) {
                    uchar *to = shape.depth == 8 ? at : converted.data();
                    shape.convert(at, to, whole);
                    out = to;
                }
                if (!target.take(out, whole, &why)) {
                    failWith(Failure::Sink, why, &target);
                    return false;
                }
                lines += whole;
            }
            part = filled - qsizetype(whole) * shape.deviceLine;
            partAt = at + qsizetype(whole) * shape.deviceLine;
        }
        if (lines == 0 || (p.lines > 0 && lines < p.lines)) {
            failWith(Failure::Unreadable,
                QStringLiteral("%1 bytes for %2 lines of %3").arg(received).arg(p.lines).arg(p.bytes_per_line),
                &target);
            return false;
        }
        *linesRead = int(lines);
        return true;
    };

    // Frames: one for grey and interleaved colour, three for a three-pass
    // device, whose colours are joined before they go to the sink.
    PlaneSink planes;
    bool streamed = false;
    int lines = 0;
    bool lastFrame = false;
    while (!lastFrame) {
        const SANE_Status status = m_lib->start(h);
        if (status != SANE_STATUS_GOOD)
            return failWith(Failure::Start, m_lib->status(status), nullptr);
        SANE_Parameters p{};
        m_lib->getParameters(h, &p);
        lastFrame = p.last_frame;
        if (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) {
            if (!readFrame(p, sink, &lines))
                return result;
            // A whole picture in one frame ends the page.
            lastFrame = true;
            streamed = true;
        } else if (p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE) {
            int planeLines = 0;
            if (!readFrame(p, planes, &planeLines))
                return result;
            planes.join(p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2, planeLines);
        } else {
            return failWith(Failure::Unreadable, QStringLiteral("frame format %1").arg(int(p.format)), nullptr);
        }
    }
    if (!streamed && planes.joined()) {
        FrameLayout layout;
        layout.colour = true;
        layout.width = planes.width();
        layout.lines = planes.height();
        layout.dpi = dpi;
        QString why;
        if (!sink.begin(layout, &why))
            return failWith(Failure::Sink, why, nullptr);
        if (!sink.take(planes.lines(), planes.height(), &why))
            return failWith(Failure::Sink, why, &sink);
        lines = planes.height();
    }
    // Ends the scan on devices that would go on with another page.
    m_lib->cancel(h);
    QString why;
    if (!sink.finish(lines, &why)) {
        sink.abandon();
        result.failure = Failure::Sink;
        result.detail = why;
    }
    return result;
}

}  // namespace scanner
