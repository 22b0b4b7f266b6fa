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

// One sample of a line as an 8-bit value.
inline uchar sampleAt(const uchar *line, int index, int depth)
{
    if (depth == 8)
        return line[index];
    if (depth == 16) {
        quint16 v;
        memcpy(&v, line + 2 * index, 2);
        return uchar(v >> 8);
    }
    return (line[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
}

// A frame of 8-bit grey or colour whose line count the device states, read
// into the picture's memory as it arrives: no copy of the whole transfer on
// the way. Lines the device pads are cut to their pixels; lines beyond the
// stated count are kept too (as a transfer gathered whole would keep them),
// and a last line left incomplete is dropped.
class DirectFrame {
public:
    static bool suits(const SANE_Parameters &p)
    {
        return (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) && p.depth == 8 && p.lines > 0
            && p.pixels_per_line > 0 && p.bytes_per_line >= qint64(p.pixels_per_line) * samplesOf(p);
    }

    explicit DirectFrame(const SANE_Parameters &p)
        : m_deviceLine(p.bytes_per_line), m_keep(qsizetype(p.pixels_per_line) * samplesOf(p)), m_lines(p.lines),
          m_picture(p.pixels_per_line, p.lines,
                    p.format == SANE_FRAME_RGB ? QImage::Format_RGB888 : QImage::Format_Grayscale8),
          m_buffer(size_t(256 * 1024))
    {
        if (!m_picture.isNull()) {
            m_bits = m_picture.bits();
            m_stride = m_picture.bytesPerLine();
        }
        // Lines without padding on either side are read in place.
        m_inPlace = m_bits && m_stride == m_deviceLine && m_deviceLine == m_keep;
    }

    bool valid() const { return m_bits != nullptr; }

    // Where the next read goes, and how much it may bring: a read never
    // holds more than a megabyte, so a cancel is seen between reads.
    SANE_Byte *target()
    {
        return m_inPlace && m_received < whole() ? m_bits + m_received : m_buffer.data();
    }
    SANE_Int room() const
    {
        if (m_inPlace && m_received < whole())
            return SANE_Int(std::min<qint64>(whole() - m_received, qint64(1) << 20));
        return SANE_Int(m_buffer.size());
    }

    void take(const SANE_Byte *from, SANE_Int length)
    {
        if (from != m_buffer.data()) {
            m_received += length;
            return;
        }
        for (qsizetype offset = 0; offset < length;) {
            const qint64 line = m_received / m_deviceLine;
            const qsizetype column = qsizetype(m_received % m_deviceLine);
            const qsizetype run = std::min<qsizetype>(length - offset, m_deviceLine - column);
            if (line >= m_lines)
                m_beyond.append(reinterpret_cast<const char *>(from + offset), run);
            else if (column < m_keep)
                std::memcpy(m_bits + line * m_stride + column, from + offset,
                            size_t(std::min<qsizetype>(run, m_keep - column)));
            offset += run;
            m_received += run;
        }
    }

    qint64 received() const { return m_received; }
    bool complete() const { return m_received / m_deviceLine >= m_lines; }

    QImage picture() const
    {
        const int extra = int(m_received / m_deviceLine - m_lines);
        if (extra <= 0)
            return m_picture;
        QImage taller(m_picture.width(), m_lines + extra, m_picture.format());
        for (int y = 0; y < m_lines; ++y)
            std::memcpy(taller.scanLine(y), m_picture.constScanLine(y), size_t(m_keep));
        for (int y = 0; y < extra; ++y)
            std::memcpy(taller.scanLine(m_lines + y), m_beyond.constData() + qsizetype(y) * m_deviceLine,
                        size_t(m_keep));
        return taller;
    }

private:
    static int samplesOf(const SANE_Parameters &p) { return p.format == SANE_FRAME_RGB ? 3 : 1; }
    qint64 whole() const { return qint64(m_lines) * m_deviceLine; }

    qsizetype m_deviceLine;
    qsizetype m_keep;
    int m_lines;
    QImage m_picture;
    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
    bool m_inPlace = false;
    std::vector<SANE_Byte> m_buffer;
    QByteArray m_beyond;
    qint64 m_received = 0;
};

}  // namespace

Outcome SaneScanner::scan(const Request &request, const std::atomic<bool> *cancel)
{
    QMutexLocker lock(&m_mutex);
    Outcome outcome;
    if (!m_lib || !m_handle) {
        outcome.failure = Failure::NotOpen;
        return outcome;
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
        outcome.failure = Failure::Options;
        outcome.detail = QStringLiteral("mode %1").arg(mode);
        return outcome;
    }
    const Option depth = findOption(m_lib, h, "depth");
    if (depth)
        setNumber(m_lib, h, depth, oneBit ? 1 : 8);
    double dpi = request.dpi;
    const Option resolution = findOption(m_lib, h, "resolution");
    if (resolution && !setNumber(m_lib, h, resolution, request.dpi, &dpi)) {
        outcome.failure = Failure::Options;
        outcome.detail = QStringLiteral("resolution %1").arg(request.dpi);
        return outcome;
    }
    if (request.brightness != 0)
        setScaled(m_lib, h, "brightness", request.brightness);
    if (request.contrast != 0)
        setScaled(m_lib, h, "contrast", request.contrast);

    // Reads one frame to its end: `room` offers where the next bytes go and
    // how many fit, `took` hears what came. False, with the outcome filled
    // in and the scan cancelled, when it was cancelled or a read failed.
    const auto readFrame = [&](const auto &room, const auto &took) {
        for (;;) {
            if (cancel && cancel->load()) {
                m_lib->cancel(h);
                outcome.failure = Failure::Cancelled;
                return false;
            }
            const auto [target, size] = room();
            SANE_Int length = 0;
            const SANE_Status status = m_lib->read(h, target, size, &length);
            if (status == SANE_STATUS_EOF)
                return true;
            if (status != SANE_STATUS_GOOD) {
                m_lib->cancel(h);
                outcome.failure = Failure::Read;
                outcome.detail = m_lib->status(status);
                return false;
            }
            took(target, length);
        }
    };

    // Frames: one for grey and interleaved colour, three for a three-pass device.
    QImage image;
    bool lastFrame = false;
    while (!lastFrame) {
        SANE_Status status = m_lib->start(h);
        if (status != SANE_STATUS_GOOD) {
            m_lib->cancel(h);
            outcome.failure = Failure::Start;
            outcome.detail = m_lib->status(status);
            return outcome;
        }
        SANE_Parameters p{};
        m_lib->getParameters(h, &p);
        lastFrame = p.last_frame;
        if (DirectFrame::suits(p)) {
            // The usual frame goes straight into the picture.
            DirectFrame frame(p);
            if (!frame.valid()) {
                m_lib->cancel(h);
                outcome.failure = Failure::Unreadable;
                outcome.detail = QStringLiteral("no memory for %1 x %2 pixels").arg(p.pixels_per_line).arg(p.lines);
                return outcome;
            }
            if (!readFrame([&frame] { return std::make_pair(frame.target(), frame.room()); },
                    [&frame](SANE_Byte *target, SANE_Int length) { frame.take(target, length); }))
                return outcome;
            if (!frame.complete()) {
                m_lib->cancel(h);
                outcome.failure = Failure::Unreadable;
                outcome.detail = QStringLiteral("%1 bytes for %2 lines of %3").arg(frame.received()).arg(p.lines)
                                     .arg(p.bytes_per_line);
                return outcome;
            }
            image = frame.picture();
            continue;
        }
        QByteArray data;
        if (p.lines > 0 && p.bytes_per_line > 0)
            data.reserve(qsizetype(p.lines) * p.bytes_per_line);
        std::vector<SANE_Byte> buffer(size_t(256 * 1024));
        if (!readFrame([&buffer] { return std::make_pair(buffer.data(), SANE_Int(buffer.size())); },
                [&data](SANE_Byte *bytes, SANE_Int length) {
                    data.append(reinterpret_cast<const char *>(bytes), length);
                }))
            return outcome;
        const int bpl = p.bytes_per_line;
        const int lines = bpl > 0 ? int(data.size() / bpl) : 0;
        const int width = p.pixels_per_line;
        const bool depthKnown = p.depth == 1 || p.depth == 8 || p.depth == 16;
        // A line shorter than its pixels need would be read past its end.
        const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
        const qint64 needed = p.depth == 1 ? (qint64(width) * samples + 7) / 8
                                           : qint64(width) * samples * (p.depth / 8);
        if (lines <= 0 || width <= 0 || !depthKnown || bpl < needed || (p.lines > 0 && lines < p.lines)) {
            m_lib->cancel(h);
            outcome.failure = Failure::Unreadable;
            outcome.detail = QStringLiteral("%1 bytes for %2 lines of %3").arg(data.size()).arg(p.lines).arg(bpl);
            return outcome;
        }
        const uchar *bytes = reinterpret_cast<const uchar *>(data.constData());
        if (p.format == SANE_FRAME_GRAY) {
            image = QImage(width, lines, QImage::Format_Grayscale8);
            for (int y = 0; y < lines; ++y) {
                uchar *dst = image.scanLine(y);
                const uchar *src = bytes + qsizetype(y) * bpl;
                if (p.depth == 8) {
                    memcpy(dst, src, size_t(width));
                    continue;
                }
                for (int x = 0; x < width; ++x) {
                    const uchar v = sampleAt(src, x, p.depth);
                    // At one bit a sample, a set bit is black.
                    dst[x] = p.depth == 1 ? uchar(255 - v) : v;
                }
            }
        } else if (p.format == SANE_FRAME_RGB) {
            image = QImage(width, lines, QImage::Format_RGB888);
            for (int y = 0; y < lines; ++y) {
                uchar *dst = image.scanLine(y);
                const uchar *src = bytes + qsizetype(y) * bpl;
                if (p.depth == 8) {
                    memcpy(dst, src, size_t(3) * size_t(width));
                    continue;
                }
                for (int x = 0; x < 3 * width; ++x)
                    dst[x] = sampleAt(src, x, p.depth);
            }
        } else if (p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE) {
            if (image.isNull() || image.format() != QImage::Format_RGB888) {
                image = QImage(width, lines, QImage::Format_RGB888);
                image.fill(Qt::black);
            }
            const int channel = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
            for (int y = 0; y < std::min(lines, image.height()); ++y) {
                uchar *dst = image.scanLine(y);
                const uchar *src = bytes + qsizetype(y) * bpl;
                for (int x = 0; x < std::min(width, image.width()); ++x)
                    dst[3 * x + channel] = sampleAt(src, x, p.depth);
            }
        } else {
            m_lib->cancel(h);
            outcome.failure = Failure::Unreadable;
            outcome.detail = QStringLiteral("frame format %1").arg(int(p.format));
            return outcome;
        }
    }
    // Ends the scan on devices that would go on with another page.
    m_lib->cancel(h);
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    outcome.image = image;
    return outcome;
}

}  // namespace scanner
