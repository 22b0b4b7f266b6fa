// qpdf without its old pointer type: its calls give std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/pdfpictureupdate.h"

#include "pdf/atomicfile.h"
#include "pdf/rundeflate.h"

#include <QByteArray>
#include <QFile>
#include <QGlobalStatic>
#include <QMutex>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

// How far from the end of the file its last "startxref" is looked for.
constexpr qint64 kTailBytes = 4096;
// Files up to this size are read whole and parsed from memory: one read
// instead of the many small seeks and reads of a parse from the file. A
// larger file is parsed from the file, which reads only the parts the
// parse needs (its cross-reference data and page tree, not its pages).
constexpr qint64 kInMemoryBytes = qint64(1) << 20;

QByteArray decimal(qint64 value)
{
    return QByteArray::number(value);
}

// A number with at most four decimals and no trailing zeros.
QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray unparsed(QPDFObjectHandle object)
{
    return QByteArray::fromStdString(object.unparse());
}

QByteArray nameText(const std::string &key)
{
    return QByteArray::fromStdString(QPDFObjectHandle::newName(key).unparse());
}

bool readAt(int fd, qint64 offset, char *into, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, size_t(length), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        offset += n;
        length -= n;
    }
    return true;
}

// Parses the file open as `fd` (`size` bytes) into `pdf`: from memory up to
// kInMemoryBytes, read into `bytes` (which must outlive `pdf`), else from
// the file, through a descriptor of its own that qpdf keeps while `pdf`
// lives. That one is closed on exec, as `fd` is: workers started meanwhile
// must not inherit it. False, with the reason, when the file cannot be
// read; qpdf's own failures are thrown.
bool parseInto(QPDF &pdf, const QByteArray &native, int fd, qint64 size, QByteArray *bytes,
    QString *why)
{
    if (size <= kInMemoryBytes) {
        bytes->resize(qsizetype(size));
        if (!readAt(fd, 0, bytes->data(), size)) {
            *why = QStringLiteral("the file cannot be read");
            return false;
        }
        pdf.processMemoryFile(native.constData(), bytes->constData(), size_t(size));
        return true;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *file = copy >= 0 ? ::fdopen(copy, "rb") : nullptr;
    if (!file) {
        *why = AtomicFile::systemError(errno);
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    pdf.processFile(native.constData(), file, true);
    return true;
}

// A few threads kept for the copies' side work (packing, syncing, reading
// the structure). Threads started and ended for every copy cost more than
// the work they take: each start and end changes the process's memory map,
// which every core that ran one of its threads has to hear about, and on a
// busy machine that wait is longer than packing a band. They are never
// ended: they wait for work until the process ends.
class Helpers
{
public:
    static Helpers &instance()
    {
        // A process forked from this one has none of its threads: it
        // starts helpers of its own.
        static std::atomic<Helpers *> helpers { nullptr };
        static std::mutex starting;
        Helpers *h = helpers.load(std::memory_order_acquire);
        if (!h || h->m_process != ::getpid()) {
            std::lock_guard<std::mutex> lock(starting);
            h = helpers.load(std::memory_order_acquire);
            if (!h || h->m_process != ::getpid()) {
                h = new Helpers(std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 3));
                helpers.store(h, std::memory_order_release);
            }
        }
        return *h;
    }

    int count() const { return int(m_threads.size()); }

    // task(0) … task(count - 1), the calling thread taking its share (so a
    // call never waits for helpers busy elsewhere); returns when all ran.
    // A task that throws (out of memory) does so here, once every index is
    // done: no helper is left running a task whose caller has gone, and
    // none ends the process with an exception of its own.
    void runAll(int count, const std::function<void(int)> &task)
    {
        if (count <= 0)
            return;
        if (count == 1) {
            task(0);
            return;
        }
        struct Shared {
            std::atomic<int> next { 0 };
            std::mutex lock;
            std::condition_variable allDone;
            int done = 0;
            std::exception_ptr failure;
        };
        auto shared = std::make_shared<Shared>();
        const std::function<void(int)> *work = &task;
        // A helper that comes late finds no index left and never touches
        // `task`, which lives only until the last index is done.
        const auto take = [shared, work, count] {
            for (int k = shared->next.fetch_add(1); k < count; k = shared->next.fetch_add(1)) {
                std::exception_ptr failure;
                try {
                    (*work)(k);
                } catch (...) {
                    failure = std::current_exception();
                }
                std::lock_guard<std::mutex> lock(shared->lock);
                if (failure && !shared->failure)
                    shared->failure = failure;
                if (++shared->done == count)
                    shared->allDone.notify_all();
            }
        };
        for (int i = 1; i < std::min(count, this->count() + 1); ++i)
            post(take);
        take();
        std::unique_lock<std::mutex> lock(shared->lock);
        shared->allDone.wait(lock, [&] { return shared->done == count; });
        if (shared->failure)
            std::rethrow_exception(shared->failure);
    }

    // `task` on a helper; the future says when it has run.
    std::future<void> later(std::function<void()> task)
    {
        auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
        std::future<void> done = packaged->get_future();
        post([packaged] { (*packaged)(); });
        return done;
    }

private:
    explicit Helpers(int threads)
        : m_process(::getpid())
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { serve(); });
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    void serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    const pid_t m_process;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
};

quint32 adlerOf(const uchar *data, qsizetype size)
{
    return quint32(adler32(adler32(0L, Z_NULL, 0), data, uInt(size)));
}

// Rows packed as one piece of each plane's stream. Stamps made one after
// another with the same design and signer differ in a few lines of text
// (the time, the document's hash); a strip whose rows (and the row above,
// its first row's upper neighbour) equal the last picture's packs to the
// same bytes, which are kept and used again. Thin strips keep the rows
// packed again close to the rows that changed.
constexpr int kStripRows = 16;

struct PackedStrip {
    QByteArray colour;
    QByteArray opacity;
    quint32 colourSum = 0;
    quint32 opacitySum = 0;
    bool clear = false;
};

// A helper's buffers for a strip's planes, kept from one strip to the next:
// fresh ones cost about as much as the packing (every new page is faulted
// in, every freed one changes the memory map).
struct StripScratch {
    QByteArray colour;
    QByteArray opacity;
    QByteArray packed;
};

struct PackMemory {
    QMutex lock;
    QImage last; // the last picture packed (shared, not copied)
    std::vector<PackedStrip> strips;
    std::vector<std::unique_ptr<StripScratch>> scratch;
};
Q_GLOBAL_STATIC(PackMemory, packMemory)

// Packs rows [first, last) of `pixels` as one strip, `history` being the
// row above (packed with the strip before) when there is one.
void packStrip(const QImage &pixels, int first, int last, bool final, StripScratch &scratch,
    PackedStrip *strip)
{
    const int width = pixels.width();
    const int from = first > 0 ? first - 1 : first;
    const qsizetype historyPixels = qsizetype(first - from) * width;
    const qsizetype count = qsizetype(last - from) * width;
    if (scratch.colour.size() < count * 3)
        scratch.colour.resize(count * 3);
    if (scratch.opacity.size() < count)
        scratch.opacity.resize(count);
    auto *rgb = reinterpret_cast<uchar *>(scratch.colour.data());
    auto *alpha = reinterpret_cast<uchar *>(scratch.opacity.data());
    bool clear = false;
    // Runs of one pixel are the rule in a stamp: each run's colour is
    // worked out once (a clear black pixel is the paper's white).
    QRgb seen = 0;
    QRgb seenPlain = qRgb(255, 255, 255);
    for (int y = from; y < last; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        const bool own = y >= first;
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            *alpha++ = uchar(a);
            QRgb plain = p;
            if (a != 255) {
                clear |= own;
                if (p != seen) {
                    seen = p;
                    seenPlain = a ? qUnpremultiply(p) : qRgb(255, 255, 255);
                }
                plain = seenPlain;
            }
            rgb[0] = uchar(qRed(plain));
            rgb[1] = uchar(qGreen(plain));
            rgb[2] = uchar(qBlue(plain));
            rgb += 3;
        }
    }
    strip->clear = clear;
    const auto *alphaData = reinterpret_cast<const uchar *>(scratch.opacity.constData());
    const auto *rgbData = reinterpret_cast<const uchar *>(scratch.colour.constData());
    const qsizetype own = count - historyPixels;
    strip->opacitySum = adlerOf(alphaData + historyPixels, own);
    strip->opacity = QByteArray(scratch.packed.constData(),
        rundeflate::packAfter(alphaData + historyPixels, historyPixels, own, 1, width, final,
            &scratch.packed));
    strip->colourSum = adlerOf(rgbData + historyPixels * 3, own * 3);
    strip->colour = QByteArray(scratch.packed.constData(),
        rundeflate::packAfter(rgbData + historyPixels * 3, historyPixels * 3, own * 3, 3,
            qsizetype(width) * 3, final, &scratch.packed));
}

// The strips' pieces of one plane as one zlib stream: the header of the
// fastest level, the pieces (each but the last ends on a byte boundary),
// the checksum of all the bytes.
QByteArray joinedStream(const std::vector<PackedStrip> &strips, bool opacityPlane,
    const std::vector<qint64> &lengths)
{
    qsizetype total = 6;
    for (const PackedStrip &s : strips)
        total += (opacityPlane ? s.opacity : s.colour).size();
    QByteArray out;
    out.reserve(total);
    out.append("\x78\x01", 2);
    uLong adler = 0;
    for (size_t k = 0; k < strips.size(); ++k) {
        const PackedStrip &s = strips[k];
        out += opacityPlane ? s.opacity : s.colour;
        const quint32 sum = opacityPlane ? s.opacitySum : s.colourSum;
        const qint64 length = lengths[k] * (opacityPlane ? 1 : 3);
        adler = k == 0 ? sum : adler32_combine(adler, sum, z_off_t(length));
    }
    const char tail[4] = { char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler) };
    out.append(tail, 4);
    return out;
}

// The picture's colour and its opacity as two packed planes; fully clear
// pixels carry the paper's white, so readers that smooth a scaled picture
// draw no dark halo around it. The strips that changed since the last
// picture are packed on the helpers and the caller at once. `opaque` says
// whether every pixel is; the opacity plane is then left empty. With
// `previous` not 0, the picture equals the picture of that cache key but
// in the rows `rowChanged` marks: when that is the last picture, only
// those rows are compared.
bool packPicture(const QImage &pixels, QByteArray *colour, QByteArray *opacity, bool *opaque,
    qint64 previous = 0, const std::vector<char> &rowChanged = {})
{
    const int width = pixels.width();
    const int height = pixels.height();
    if (width <= 0 || height <= 0)
        return false;
    const int stripCount = (height + kStripRows - 1) / kStripRows;

    // What the last picture left, unless another copy is packing right now
    // (then this one packs every strip in buffers of its own).
    PackMemory *kept = packMemory();
    std::unique_lock<QMutex> keptLock;
    std::vector<PackedStrip> own;
    std::vector<std::unique_ptr<StripScratch>> ownScratch;
    std::vector<PackedStrip> *strips = &own;
    std::vector<std::unique_ptr<StripScratch>> *scratch = &ownScratch;
    const QImage *last = nullptr;
    QImage lastPicture;
    bool told = false;
    if (kept && kept->lock.try_lock()) {
        keptLock = std::unique_lock<QMutex>(kept->lock, std::adopt_lock);
        strips = &kept->strips;
        scratch = &kept->scratch;
        // The kept strips match no picture until this pack completes: one
        // that stops part-way (out of memory) leaves some of them packed
        // from this picture, some from the last.
        lastPicture = std::exchange(kept->last, QImage());
        if (lastPicture.size() == pixels.size() && lastPicture.format() == pixels.format()
            && int(strips->size()) == stripCount) {
            last = &lastPicture;
            told = previous != 0 && lastPicture.cacheKey() == previous
                && qsizetype(rowChanged.size()) == height;
        }
    }
    strips->resize(size_t(stripCount));

    std::vector<qint64> lengths(size_t(stripCount), 0);
    for (int k = 0; k < stripCount; ++k)
        lengths[size_t(k)] = qint64(std::min(height, (k + 1) * kStripRows) - k * kStripRows) * width;
    // A strip packs again when one of its rows or the row above it differs
    // from the last picture; the comparing is shared out with the packing,
    // a strip to a thread at a time.
    Helpers &helpers = Helpers::instance();
    const int threads = std::min(stripCount, helpers.count() + 1);
    while (int(scratch->size()) < threads)
        scratch->push_back(std::make_unique<StripScratch>());
    const qsizetype rowBytes = qsizetype(width) * 4;
    std::atomic<int> nextStrip { 0 };
    helpers.runAll(threads, [&](int slot) {
        StripScratch &buffers = *(*scratch)[size_t(slot)];
        for (int k = nextStrip.fetch_add(1); k < stripCount; k = nextStrip.fetch_add(1)) {
            const int first = k * kStripRows;
            const int end = std::min(height, first + kStripRows);
            bool same = last != nullptr;
            for (int y = first > 0 ? first - 1 : first; same && y < end; ++y)
                same = (told && !rowChanged[size_t(y)])
                    || std::memcmp(last->constScanLine(y), pixels.constScanLine(y), size_t(rowBytes))
                        == 0;
            if (!same)
                packStrip(pixels, first, end, k + 1 == stripCount, buffers, &(*strips)[size_t(k)]);
        }
    });
    if (keptLock.owns_lock())
        kept->last = pixels;

    *opaque = std::none_of(strips->begin(), strips->end(), [](const PackedStrip &s) { return s.clear; });
    *colour = joinedStream(*strips, false, lengths);
    opacity->clear();
    if (!*opaque)
        *opacity = joinedStream(*strips, true, lengths);
    return true;
}

// A box as the engine reads it: four numbers, normalised; empty otherwise.
QRectF boxOf(QPDFObjectHandle box)
{
    if (!box.isArray() || box.getArrayNItems() != 4)
        return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = box.getArrayItem(i);
        if (!item.isNumber())
            return {};
        v[i] = item.getNumericValue();
    }
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
        QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

struct Entry {
    int number = 0;
    int generation = 0;
    qint64 offset = 0;
};

} // namespace

struct PdfPictureUpdate::Packed {
    qint64 key = 0; // the packed picture's cache key
    int width = 0;
    int height = 0;
    QByteArray colour;
    QByteArray opacity;
    bool opaque = true;
};

struct PdfPictureUpdate::State {
    int fd = -1;
    QByteArray native; // the source's path
    QByteArray bytes; // the source's bytes, when it is parsed from memory
    qint64 size = 0;
    struct timespec modified {
    };
    dev_t device = 0; // the file the path named at opening
    ino_t inode = 0;
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;
    qint64 lastSection = 0; // where the newest cross-reference section starts
    bool streamSection = false; // it is a cross-reference stream, not a table
    bool endsWithLineEnd = true;
    // The new file while its first part, the source's bytes, is copied.
    std::unique_ptr<AtomicFile> out;
    QString outPath;
    std::thread copier;
    bool copied = false;
    QString copyError;
    // The structure read and the copy started by openAndCopy().
    std::future<void> opening;
    bool openingOk = false;
    QString openingWhy;

    void settle()
    {
        if (opening.valid())
            opening.wait();
    }

    void finishCopy()
    {
        if (copier.joinable())
            copier.join();
    }

    ~State()
    {
        settle();
        finishCopy();
        out.reset();
        pages.clear();
        pdf.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

PdfPictureUpdate::PdfPictureUpdate() = default;

PdfPictureUpdate::~PdfPictureUpdate()
{
    // The helper's work on the state ends before the state does.
    if (d)
        d->settle();
}

bool PdfPictureUpdate::open(const QString &path, QString *why)
{
    if (!openFile(path, why))
        return false;
    if (!readStructure(why)) {
        d.reset();
        return false;
    }
    return true;
}

bool PdfPictureUpdate::openAndCopy(const QString &path, const QString &outputPath, QString *why)
{
    if (!openFile(path, why))
        return false;
    State *state = d.get();
    state->opening = Helpers::instance().later([this, state, outputPath] {
        state->openingOk = readStructure(&state->openingWhy);
        state->openingOk = state->openingOk && beginCopy(outputPath, &state->openingWhy);
    });
    return true;
}

bool PdfPictureUpdate::ready(QString *why)
{
    if (d && d->opening.valid()) {
        try {
            d->opening.get();
        } catch (const std::exception &e) {
            d->openingOk = false;
            d->openingWhy = QString::fromLocal8Bit(e.what());
        }
        if (!d->openingOk) {
            if (why)
                *why = d->openingWhy;
            d.reset();
            return false;
        }
    }
    if (!d || !d->pdf) {
        if (why)
            *why = QStringLiteral("no file is open");
        return false;
    }
    return true;
}

bool PdfPictureUpdate::openFile(const QString &path, QString *why)
{
    if (d)
        d->settle();
    d = std::make_unique<State>();
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        d.reset();
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    d->native = native;
    d->fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (d->fd < 0)
        return refuse(AtomicFile::systemError(errno));
    struct stat st {
    };
    if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    d->size = qint64(st.st_size);
    d->modified = st.st_mtim;
    d->device = st.st_dev;
    d->inode = st.st_ino;
    char head[5];
    if (d->size < 64 || !readAt(d->fd, 0, head, 5) || std::memcmp(head, "%PDF-", 5) != 0)
        // Offsets of a file with bytes before its header are read relative
        // to it by some readers and not by others.
        return refuse(QStringLiteral("the file does not start with its header"));

    const qint64 tailSize = std::min(d->size, kTailBytes);
    QByteArray tail(qsizetype(tailSize), Qt::Uninitialized);
    if (!readAt(d->fd, d->size - tailSize, tail.data(), tailSize))
        return refuse(QStringLiteral("the file cannot be read"));
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0 || tail.indexOf("%%EOF", at) < 0)
        return refuse(QStringLiteral("no startxref at the end"));
    qsizetype digits = at + 9;
    while (digits < tail.size() && std::isspace(uchar(tail.at(digits))))
        ++digits;
    qsizetype digitsEnd = digits;
    while (digitsEnd < tail.size() && std::isdigit(uchar(tail.at(digitsEnd))))
        ++digitsEnd;
    bool parsed = false;
    d->lastSection = tail.mid(digits, digitsEnd - digits).toLongLong(&parsed);
    if (!parsed || d->lastSection <= 0 || d->lastSection >= d->size)
        return refuse(QStringLiteral("startxref points outside the file"));
    d->endsWithLineEnd = tail.endsWith('\n') || tail.endsWith('\r');

    QByteArray section(32, '\0');
    const qint64 sectionBytes = std::min<qint64>(section.size(), d->size - d->lastSection);
    if (!readAt(d->fd, d->lastSection, section.data(), sectionBytes))
        return refuse(QStringLiteral("the file cannot be read"));
    if (section.startsWith("xref")) {
        d->streamSection = false;
    } else {
        // "N G obj": a cross-reference stream.
        qsizetype i = 0;
        int fields = 0;
        while (fields < 2) {
            const qsizetype start = i;
            while (i < section.size() && std::isdigit(uchar(section.at(i))))
                ++i;
            if (i == start || i >= section.size() || !std::isspace(uchar(section.at(i))))
                break;
            while (i < section.size() && std::isspace(uchar(section.at(i))))
                ++i;
            ++fields;
        }
        if (fields < 2 || section.mid(i, 3) != "obj")
            return refuse(QStringLiteral("startxref points at no cross-reference section"));
        d->streamSection = true;
    }
    return true;
}

bool PdfPictureUpdate::readStructure(QString *why)
{
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    try {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        // A file that would need its cross-reference data rebuilt is one an
        // update would carry on from the wrong offsets.
        pdf->setAttemptRecovery(false);
        QString unreadable;
        if (!parseInto(*pdf, d->native, d->fd, d->size, &d->bytes, &unreadable))
            return refuse(unreadable);
        if (pdf->isEncrypted())
            return refuse(QStringLiteral("the file is encrypted"));
        if (pdf->getTrailer().hasKey("/Encrypt"))
            return refuse(QStringLiteral("the file is encrypted"));
        d->pages = pdf->getAllPages();
        if (pdf->anyWarnings())
            return refuse(QStringLiteral("the file reads only with repairs"));
        // A file without pages takes no picture: no copy is started for it.
        if (d->pages.empty())
            return refuse(QStringLiteral("the file has no pages"));
        // Readers that trust the tree's count would see other pages.
        QPDFObjectHandle count = pdf->getRoot().getKey("/Pages").getKey("/Count");
        if (!count.isInteger() || count.getIntValue() != qint64(d->pages.size()))
            return refuse(QStringLiteral("the page tree's count is not its pages"));
        d->pdf = std::move(pdf);
    } catch (const std::exception &e) {
        return refuse(QString::fromLocal8Bit(e.what()));
    }
    return true;
}

int PdfPictureUpdate::pageCount() const
{
    if (d)
        d->settle();
    return d && d->pdf ? int(d->pages.size()) : 0;
}

QSizeF PdfPictureUpdate::pageSize(int page) const
{
    if (!d || page < 0 || page >= pageCount())
        return {};
    try {
        QPDFPageObjectHelper helper(d->pages[size_t(page)]);
        QRectF media = boxOf(helper.getAttribute("/MediaBox", false));
        if (media.isEmpty())
            media = QRectF(0, 0, 612, 792);
        QRectF crop = boxOf(helper.getAttribute("/CropBox", false));
        crop = crop.isEmpty() ? media : crop.intersected(media);
        QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
        int quarter = rotate.isInteger() ? int(rotate.getIntValue() / 90 % 4) : 0;
        if (quarter < 0)
            quarter += 4;
        return quarter % 2 ? QSizeF(crop.height(), crop.width()) : crop.size();
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

// Whether the written file reads back as the update meant: its
// cross-reference data without repairs, the same page count, and the page
// (found by its number, the rest of the tree is the source's) with its
// content ending in the stamp's stream and its picture an image of the
// picture's width.
bool readsBack(const QString &path, long long pages, QPDFObjGen pageId, int contentNumber,
    const QByteArray &name, int width)
{
    try {
        // The file as the disk gives it back, parsed the way the source was.
        const QByteArray native = QFile::encodeName(path);
        QByteArray bytes; // outlives `pdf`, which may parse from it
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const struct Closing {
            int fd;
            ~Closing() { ::close(fd); }
        } closing { fd };
        struct stat st {
        };
        QString why;
        if (::fstat(fd, &st) != 0 || !parseInto(pdf, native, fd, qint64(st.st_size), &bytes, &why))
            return false;
        QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
        QPDFObjectHandle target = pdf.getObjectByObjGen(pageId);
        if (!count.isInteger() || count.getIntValue() != pages || !target.isDictionary())
            return false;
        QPDFObjectHandle contents = target.getKey("/Contents");
        if (!contents.isArray() || contents.getArrayNItems() < 1)
            return false;
        QPDFObjectHandle last = contents.getArrayItem(contents.getArrayNItems() - 1);
        if (!last.isStream() || last.getObjectID() != contentNumber)
            return false;
        QPDFObjectHandle image
            = target.getKey("/Resources").getKey("/XObject").getKey("/" + name.toStdString());
        const bool ok = image.isStream() && image.getDict().getKey("/Width").isInteger()
            && image.getDict().getKey("/Width").getIntValue() == width;
        return ok && !pdf.anyWarnings();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool PdfPictureUpdate::startCopy(const QString &outputPath, QString *error)
{
    // What the background opening assigns is read only once it is done.
    if (d)
        d->settle();
    return beginCopy(outputPath, error);
}

bool PdfPictureUpdate::beginCopy(const QString &outputPath, QString *error)
{
    if (!d || !d->pdf) {
        if (error)
            *error = QStringLiteral("no file is open");
        return false;
    }
    if (d->out) {
        if (error)
            *error = QStringLiteral("the copy is started already");
        return false;
    }
    auto out = std::make_unique<AtomicFile>(outputPath);
    // A lost name after a power failure leaves no copy, never a broken one;
    // the copy is made again in a moment, as its signature is.
    out->setSyncFolder(false);
    QString why;
    if (!out->open(&why)) {
        if (error)
            *error = why;
        return false;
    }
    d->out = std::move(out);
    d->outPath = outputPath;
    d->copied = false;
    d->copyError.clear();
    // Below this a thread costs more than the copy it would overlap.
    constexpr qint64 kThreadedCopy = qint64(4) << 20;
    // Below this the disk is not worth a head start.
    constexpr qint64 kEarlyWriteback = qint64(256) << 10;
    State *state = d.get();
    const auto copy = [state] {
        if (!state->out->copyFrom(state->fd, 0, state->size)) {
            state->copyError = state->out->writeError();
            if (state->copyError.isEmpty())
                state->copyError = AtomicFile::systemError(EIO);
            return;
        }
        // The copied bytes of a large file start on their way to the disk
        // now, while the picture is drawn and packed; the sync before the
        // rename then waits for little more than the update.
        if (state->size >= kEarlyWriteback)
            state->out->startWriteback();
        state->copied = true;
    };
    if (state->size >= kThreadedCopy)
        d->copier = std::thread(copy);
    else
        copy();
    return true;
}

bool PdfPictureUpdate::write(
    const QString &outputPath, int page, const QRectF &box, const QImage &picture, QString *error)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!d || !d->pdf || page < 0 || page >= pageCount())
        return fail(QStringLiteral("no such page"));
    if (picture.isNull() || !(box.width() > 0) || !(box.height() > 0))
        return fail(QStringLiteral("nothing to place"));

    if (d->out && d->outPath != outputPath)
        return fail(QStringLiteral("the copy was started for another file"));
    if (!d->out && !startCopy(outputPath, error))
        return false;
    // Whatever happens below, the new file is finished or dropped here.
    struct Drop {
        State *state;
        ~Drop()
        {
            state->finishCopy();
            state->out.reset();
            state->outPath.clear();
        }
    } drop{d.get()};

    // The picture preparePicture() packed is taken as it is; another one is
    // packed here.
    const int width = picture.width();
    const int height = picture.height();
    std::unique_ptr<Packed> prepared = std::move(m_packed);
    if (!prepared || prepared->key != picture.cacheKey() || prepared->width != width
        || prepared->height != height) {
        if (!preparePicture(picture))
            return fail(QStringLiteral("the picture cannot be packed"));
        prepared = std::move(m_packed);
    }
    const QByteArray packedColour = prepared->colour;
    const QByteArray packedOpacity = prepared->opacity;
    const bool opaque = prepared->opaque;

    QByteArray body;
    body.reserve(packedColour.size() + packedOpacity.size() + 8192);
    std::vector<Entry> entries;
    int contentNumber = 0;
    QPDFObjGen pageId;
    long long treeCount = -1;
    QByteArray name = "QorlStamp";
    try {
        QPDFObjectHandle pageObject = d->pages[size_t(page)];
        pageId = pageObject.getObjGen();
        QPDFObjectHandle count = d->pdf->getRoot().getKey("/Pages").getKey("/Count");
        treeCount = count.isInteger() ? count.getIntValue() : -1;
        QPDFObjectHandle trailer = d->pdf->getTrailer();
        qint64 next = 1;
        QPDFObjectHandle size = trailer.getKey("/Size");
        if (size.isInteger())
            next = std::max<qint64>(next, size.getIntValue());
        const std::map<QPDFObjGen, QPDFXRefEntry> xref = d->pdf->getXRefTable();
        if (!xref.empty())
            next = std::max<qint64>(next, qint64(xref.rbegin()->first.getObj()) + 1);
        next = std::max<qint64>(next, qint64(pageId.getObj()) + 1);
        if (pageId.getObj() <= 0)
            return fail(QStringLiteral("the page is no object of its own"));
        // Readers may refuse object numbers past the customary limit.
        if (next + 5 > 8388607)
            return fail(QStringLiteral("too many objects"));

        // The page is written again with what these read of it: only an
        // absent key stands for an empty one. A part that is present but
        // not what it should be (qpdf reads an object it cannot parse as
        // null) would leave the copy without the page's fonts or content.
        QPDFPageObjectHelper helper(pageObject);
        QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
        if (resources.isNull())
            resources = QPDFObjectHandle::newDictionary();
        if (!resources.isDictionary())
            return fail(QStringLiteral("the page's resources are no dictionary"));
        QPDFObjectHandle pictures = resources.getKey("/XObject");
        if (pictures.isNull())
            pictures = QPDFObjectHandle::newDictionary();
        if (!pictures.isDictionary())
            return fail(QStringLiteral("the page's pictures are no dictionary"));
        QPDFObjectHandle contents = pageObject.getKey("/Contents");
        if (!contents.isNull() && !contents.isArray() && !contents.isStream())
            return fail(QStringLiteral("the page's content is no stream"));
        for (int n = 1; pictures.hasKey("/" + name.toStdString()); ++n)
            name = "QorlStamp" + decimal(n);

        const int imageNumber = int(next);
        const int maskNumber = opaque ? 0 : imageNumber + 1;
        const int openNumber = (opaque ? imageNumber : maskNumber) + 1;
        contentNumber = openNumber + 1;
        const int xrefNumber = contentNumber + 1;
        const int newSize = (d->streamSection ? xrefNumber : contentNumber) + 1;

        if (!d->endsWithLineEnd)
            body += '\n';
        const auto begin = [&](int objectNumber, int generation) {
            entries.push_back({ objectNumber, generation, d->size + body.size() });
            body += decimal(objectNumber) + ' ' + decimal(generation) + " obj\n";
        };
        const auto stream
            = [&](int objectNumber, const QByteArray &dictionary, const QByteArray &data) {
                  begin(objectNumber, 0);
                  body += "<< " + dictionary + " /Length " + decimal(data.size()) + " >>\nstream\n";
                  body += data;
                  body += "\nendstream\nendobj\n";
              };
        stream(imageNumber,
            "/Type /XObject /Subtype /Image /Width " + decimal(width) + " /Height "
                + decimal(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8"
                + (opaque ? QByteArray() : " /SMask " + decimal(maskNumber) + " 0 R")
                + " /Filter /FlateDecode",
            packedColour);
        if (!opaque)
            stream(maskNumber,
                "/Type /XObject /Subtype /Image /Width " + decimal(width) + " /Height "
                    + decimal(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8"
                    + " /Filter /FlateDecode",
                packedOpacity);
        // The page's own content runs inside a saved state, so whatever it
        // leaves changed (its transformation above all) cannot move the stamp.
        stream(openNumber, QByteArray(), "q\n");
        stream(contentNumber, QByteArray(),
            "Q\nq " + number(box.width()) + " 0 0 " + number(box.height()) + ' ' + number(box.x())
                + ' ' + number(box.y()) + " cm /" + name + " Do Q\n");

        // The page again, with its resources (inherited ones too) and the
        // picture among them, and its content between the two streams.
        QByteArray dictionary = "<<";
        for (const std::string &key : pageObject.getKeys()) {
            if (key == "/Contents" || key == "/Resources")
                continue;
            dictionary += ' ' + nameText(key) + ' ' + unparsed(pageObject.getKey(key));
        }
        dictionary += " /Resources <<";
        for (const std::string &key : resources.getKeys()) {
            if (key != "/XObject")
                dictionary += ' ' + nameText(key) + ' ' + unparsed(resources.getKey(key));
        }
        dictionary += " /XObject <<";
        for (const std::string &key : pictures.getKeys())
            dictionary += ' ' + nameText(key) + ' ' + unparsed(pictures.getKey(key));
        dictionary += " /" + name + ' ' + decimal(imageNumber) + " 0 R >> >> /Contents ["
            + decimal(openNumber) + " 0 R";
        if (contents.isArray()) {
            for (int i = 0; i < contents.getArrayNItems(); ++i)
                dictionary += ' ' + unparsed(contents.getArrayItem(i));
        } else if (contents.isStream()) {
            dictionary += ' ' + unparsed(contents);
        }
        dictionary += ' ' + decimal(contentNumber) + " 0 R] >>";
        // The structure read had no warnings: any now came from the page's
        // parts, read as something else than the file holds.
        if (d->pdf->anyWarnings())
            return fail(QStringLiteral("the page reads only with repairs"));
        begin(pageId.getObj(), pageId.getGen());
        body += dictionary + "\nendobj\n";

        // What the newest trailer says carries on, but for what describes
        // its own section.
        static const std::set<std::string> sectionKeys
            = { "/Size", "/Prev", "/XRefStm", "/Type", "/W", "/Index", "/Filter", "/DecodeParms",
                  "/Length", "/F", "/FFilter", "/FDecodeParms", "/DL", "/Encrypt" };
        QByteArray carried;
        for (const std::string &key : trailer.getKeys()) {
            if (!sectionKeys.count(key))
                carried += ' ' + nameText(key) + ' ' + unparsed(trailer.getKey(key));
        }
        const qint64 sectionOffset = d->size + body.size();
        if (d->streamSection)
            entries.push_back({ xrefNumber, 0, sectionOffset });
        std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.number < b.number; });
        // Runs of consecutive numbers, each one subsection.
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (runs.empty() || entries[i].number != entries[i - 1].number + 1)
                runs.push_back({ i, 0 });
            ++runs.back().second;
        }
        if (d->streamSection) {
            int offsetBytes = 1;
            while (offsetBytes < 8 && (sectionOffset >> (8 * offsetBytes)) != 0)
                ++offsetBytes;
            QByteArray index;
            QByteArray rows;
            for (const auto &run : runs)
                index += (index.isEmpty() ? "" : " ") + decimal(entries[run.first].number) + ' '
                    + decimal(qint64(run.second));
            for (const Entry &entry : entries) {
                rows += char(1);
                for (int b = offsetBytes - 1; b >= 0; --b)
                    rows += char((entry.offset >> (8 * b)) & 0xff);
                rows += char((entry.generation >> 8) & 0xff);
                rows += char(entry.generation & 0xff);
            }
            body += decimal(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + decimal(newSize)
                + " /W [1 " + decimal(offsetBytes) + " 2] /Index [" + index + "] /Prev "
                + decimal(d->lastSection) + carried + " /Length " + decimal(rows.size())
                + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        } else {
            body += "xref\n";
            for (const auto &run : runs) {
                body += decimal(entries[run.first].number) + ' ' + decimal(qint64(run.second))
                    + '\n';
                for (size_t i = run.first; i < run.first + run.second; ++i) {
                    char row[21];
                    std::snprintf(row, sizeof(row), "%010lld %05d n\r\n",
                        static_cast<long long>(entries[i].offset), entries[i].generation);
                    body += QByteArray(row, 20);
                }
            }
            body += "trailer\n<< /Size " + decimal(newSize) + carried + " /Prev "
                + decimal(d->lastSection) + " >>\n";
        }
        body += "startxref\n" + decimal(sectionOffset) + "\n%%EOF\n";
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }

    d->finishCopy();
    if (!d->copied)
        return fail(d->copyError);
    AtomicFile &out = *d->out;
    QString why;
    if (out.device()->write(body) != body.size()) {
        const QString reason = out.writeError();
        return fail(reason.isEmpty() ? AtomicFile::systemError(EIO) : reason);
    }
    // The source must be what was read at opening: a file changed since
    // would have its new bytes under the old cross-reference data. Its path
    // must still name that file too: what the caller read of it meanwhile
    // (its hash) went through the path, and another file put in its place
    // leaves the open one as it was.
    struct stat now {
    };
    struct stat named {
    };
    if (::fstat(d->fd, &now) != 0 || qint64(now.st_size) != d->size
        || now.st_mtim.tv_sec != d->modified.tv_sec || now.st_mtim.tv_nsec != d->modified.tv_nsec
        || ::stat(d->native.constData(), &named) != 0 || named.st_dev != d->device
        || named.st_ino != d->inode)
        return fail(QStringLiteral("the source changed while it was copied"));
    const QString written = out.writtenSoFar();
    if (written.isEmpty())
        return fail(QStringLiteral("the update does not read back"));
    // The new file is read back on a helper while it goes to the disk
    // here; the commit then has nothing left to sync.
    bool readBack = false;
    std::future<void> reading = Helpers::instance().later([&] {
        readBack = readsBack(written, treeCount, pageId, contentNumber, name, width);
    });
    const bool synced = out.syncSoFar(&why);
    reading.wait();
    if (!synced)
        return fail(why);
    if (!readBack)
        return fail(QStringLiteral("the update does not read back"));
    if (!out.commit(&why))
        return fail(why);
    return true;
}

bool PdfPictureUpdate::preparePicture(const QImage &picture)
{
    return preparePicture(picture, 0, {});
}

bool PdfPictureUpdate::preparePicture(
    const QImage &picture, qint64 previous, const QList<QRect> &changed)
{
    if (picture.isNull())
        return false;
    // Out of memory part-way, the picture is just not packed.
    try {
        auto packed = std::make_unique<Packed>();
        const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        std::vector<char> rowChanged;
        if (previous != 0) {
            rowChanged.assign(size_t(pixels.height()), 0);
            for (const QRect &r : changed) {
                const QRect rows = r.intersected(pixels.rect());
                for (int y = rows.top(); !rows.isEmpty() && y <= rows.bottom(); ++y)
                    rowChanged[size_t(y)] = 1;
            }
        }
        if (!packPicture(pixels, &packed->colour, &packed->opacity, &packed->opaque, previous,
                rowChanged))
            return false;
        packed->key = picture.cacheKey();
        packed->width = pixels.width();
        packed->height = pixels.height();
        m_packed = std::move(packed);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
