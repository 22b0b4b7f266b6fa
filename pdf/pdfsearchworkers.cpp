// Page search in child processes: the task each child reads, the answers it
// writes, and the parent that shares the pages out and checks every answer.

#include "pdf/pdfsearchworkers.h"

#include "pdf/pdfium_internal.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QReadLocker>
#include <QSet>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace pdfinternal;

namespace {

constexpr char kSwitch[] = "--qorl-search-pages";
constexpr quint32 kTaskMagic = 0x51534B32; // task, version 2
constexpr quint32 kAnswerMagic = 0x51534132; // answers, version 2
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
constexpr qint32 kEndOfAnswers = -1;

// What a child may send, per page: more is a broken or hostile child. A real
// page holds at most some hundred thousand characters.
constexpr quint32 kMaxRects = 1u << 18;
constexpr quint32 kMaxTextUnits = 1u << 21;
constexpr quint32 kMaxJoins = 1u << 18;
constexpr quint32 kMaxChars = 1u << 22;
// Hit boxes are in page points; PDF pages are at most a few metres wide, so
// anything beyond this is no place on a page.
constexpr double kMaxCoordinate = 1e6;
// A child that says nothing for this long is stopped; its pages fall back.
constexpr int kSilenceLimitMs = 60000;

// One page's answer on the wire: the page, then (unless it is the end mark)
// the counts, then the arrays.
constexpr qsizetype kHeaderBytes = 4 + 4 + 1 + 4 + 4 + 4;
constexpr qsizetype kEndBytes = 4;

struct Task {
    QString file;
    QByteArray password;
    QString text; // empty: the page texts alone, as reading gives them
    PdfDocument::FindOptions options;
    QList<qint32> pages;
};

QByteArray encodeTask(const Task &task)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kTaskMagic << task.file << task.password << task.text << task.options.caseSensitive
        << task.options.wholeWord << task.options.useRegex << task.pages;
    return bytes;
}

bool decodeTask(const QByteArray &bytes, Task *task)
{
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    in >> magic >> task->file >> task->password >> task->text >> task->options.caseSensitive
        >> task->options.wholeWord >> task->options.useRegex >> task->pages;
    return in.status() == QDataStream::Ok && magic == kTaskMagic;
}

// One page's answer as a child writes it and the parent reads it back.
struct Answer {
    qint32 page = -1;
    QList<QRectF> rects;
    bool hasText = false;
    PageText text;
};

// Arrays go as raw bytes in this machine's order: parent and child are the
// same program on the same machine, and a page's text is tens of kilobytes.
template <typename T>
void writeArray(QDataStream &out, const T *data, qsizetype count)
{
    out.writeRawData(reinterpret_cast<const char *>(data), int(count * qsizetype(sizeof(T))));
}

void writeAnswer(QDataStream &out, int page, const QList<QRectF> &rects, const PageText *text)
{
    std::vector<double> numbers;
    numbers.reserve(size_t(rects.size()) * 4);
    for (const QRectF &r : rects)
        numbers.insert(numbers.end(), { r.x(), r.y(), r.width(), r.height() });
    std::vector<qint32> charAt;
    std::vector<qint64> joins;
    if (text) {
        charAt.assign(text->charAt.begin(), text->charAt.end());
        joins.assign(text->joins.begin(), text->joins.end());
    }
    out << qint32(page) << quint32(rects.size()) << qint8(text ? 1 : 0)
        << quint32(text ? text->text.size() : 0) << quint32(joins.size())
        << quint32(text ? std::max(0, text->chars) : 0);
    writeArray(out, numbers.data(), qsizetype(numbers.size()));
    if (!text)
        return;
    writeArray(out, text->text.utf16(), text->text.size());
    writeArray(out, charAt.data(), qsizetype(charAt.size()));
    writeArray(out, joins.data(), qsizetype(joins.size()));
}

// A hit as the document's own search gives it: a box of positive size
// somewhere a page can be.
bool plausibleHit(const QRectF &r)
{
    const double values[] = { r.x(), r.y(), r.width(), r.height() };
    for (const double v : values) {
        if (!std::isfinite(v) || std::abs(v) > kMaxCoordinate)
            return false;
    }
    return r.width() > 0 && r.height() > 0;
}

// A page text as reading it gives: every text unit stands for a character
// of the page, in page order; every join lies inside the text, in order.
bool plausibleText(const PageText &text)
{
    const quint32 chars = quint32(text.chars);
    int previous = 0;
    for (const int index : text.charAt) {
        if (index < previous || quint32(index) >= chars)
            return false;
        previous = index;
    }
    qsizetype previousJoin = 0;
    for (const qsizetype join : text.joins) {
        if (join < previousJoin || join > text.text.size())
            return false;
        previousJoin = join;
    }
    return true;
}

template <typename T> T bigEndianAt(const char *at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return qFromBigEndian(value);
}

// Reads a child's answers as they arrive. Each answer's size is known from
// its header, so bytes are looked at once they are all there, and only once.
class AnswerReader
{
public:
    enum class Step { NeedMore, Answer, End, Broken };

    void append(const QByteArray &bytes) { m_bytes += bytes; }

    Step next(Answer *answer)
    {
        const qsizetype available = m_bytes.size() - m_offset;
        if (available < kEndBytes)
            return Step::NeedMore;
        const char *at = m_bytes.constData() + m_offset;
        const qint32 page = bigEndianAt<qint32>(at);
        if (page == kEndOfAnswers) {
            m_offset += kEndBytes;
            return Step::End;
        }
        if (page < 0)
            return Step::Broken;
        if (available < kHeaderBytes)
            return Step::NeedMore;
        const quint32 rects = bigEndianAt<quint32>(at + 4);
        const quint8 hasText = quint8(at[8]);
        const quint32 units = bigEndianAt<quint32>(at + 9);
        const quint32 joins = bigEndianAt<quint32>(at + 13);
        const quint32 chars = bigEndianAt<quint32>(at + 17);
        if (rects > kMaxRects || units > kMaxTextUnits || joins > kMaxJoins || chars > kMaxChars
            || hasText > 1 || (!hasText && (units != 0 || joins != 0 || chars != 0)))
            return Step::Broken;
        const qsizetype rectBytes = qsizetype(rects) * 4 * qsizetype(sizeof(double));
        const qsizetype unitBytes = qsizetype(units) * qsizetype(sizeof(char16_t));
        const qsizetype charAtBytes = qsizetype(units) * qsizetype(sizeof(qint32));
        const qsizetype joinBytes = qsizetype(joins) * qsizetype(sizeof(qint64));
        const qsizetype size = kHeaderBytes + rectBytes + unitBytes + charAtBytes + joinBytes;
        if (available < size)
            return Step::NeedMore;

        const char *data = at + kHeaderBytes;
        answer->page = page;
        answer->hasText = hasText != 0;
        answer->rects.clear();
        answer->rects.reserve(qsizetype(rects));
        for (quint32 i = 0; i < rects; ++i) {
            double n[4];
            std::memcpy(n, data + qsizetype(i) * qsizetype(sizeof(n)), sizeof(n));
            answer->rects.append(QRectF(n[0], n[1], n[2], n[3]));
        }
        data += rectBytes;
        if (answer->hasText) {
            answer->text.text.resize(qsizetype(units));
            std::memcpy(answer->text.text.data(), data, size_t(unitBytes));
            data += unitBytes;
            std::vector<qint32> charAt(units);
            std::memcpy(charAt.data(), data, size_t(charAtBytes));
            data += charAtBytes;
            std::vector<qint64> joinAt(joins);
            std::memcpy(joinAt.data(), data, size_t(joinBytes));
            answer->text.charAt.assign(charAt.begin(), charAt.end());
            answer->text.joins.assign(joinAt.begin(), joinAt.end());
            answer->text.chars = int(chars);
        }
        m_offset += size;
        for (const QRectF &r : std::as_const(answer->rects)) {
            if (!plausibleHit(r))
                return Step::Broken;
        }
        if (answer->hasText && !plausibleText(answer->text))
            return Step::Broken;
        return Step::Answer;
    }

    // Drops what was read: the rest moves to the front once per batch of
    // answers, never once per read.
    void compact()
    {
        if (m_offset > 0) {
            m_bytes.remove(0, m_offset);
            m_offset = 0;
        }
    }

    // The answer mark that opens a child's output; false when it is wrong.
    bool greet(bool *ready)
    {
        *ready = m_bytes.size() - m_offset >= qsizetype(sizeof(quint32));
        if (!*ready)
            return true;
        const quint32 magic = bigEndianAt<quint32>(m_bytes.constData() + m_offset);
        m_offset += qsizetype(sizeof(quint32));
        return magic == kAnswerMagic;
    }

private:
    QByteArray m_bytes;
    qsizetype m_offset = 0;
};

// The document's bytes in a file with no name, handed to the children as an
// open descriptor: nothing is left behind however this process ends.
class UnnamedCopy
{
public:
    UnnamedCopy(const UnnamedCopy &) = delete;
    UnnamedCopy &operator=(const UnnamedCopy &) = delete;
    explicit UnnamedCopy(const QByteArray &bytes)
    {
        m_fd = ::memfd_create("qorl-search", MFD_CLOEXEC);
        if (m_fd < 0) {
            const QByteArray folder = QFile::encodeName(QDir::tempPath());
            m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        }
        if (m_fd < 0)
            return;
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n
                = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close();
                return;
            }
            written += qsizetype(n);
        }
    }
    ~UnnamedCopy() { close(); }

    bool isValid() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The name a child opens it by: the descriptor it inherits.
    QString childPath() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// One child and what it still owes.
struct Child {
    std::unique_ptr<QProcess> process;
    QSet<int> owed;
    AnswerReader reader;
    qint64 received = 0; // bytes of output so far
    qint64 outputLimit = 0;
    qint64 deadlineMs = 0; // for its whole range of pages
    QElapsedTimer started;
    QElapsedTimer sinceOutput;
    bool greeted = false; // its output began with the answer mark
    bool ended = false; // wrote its end mark
    bool failed = false;
};

} // namespace

int PdfSearchWorkers::processCount(const Settings &settings, int pages)
{
    if (settings.program.isEmpty() || settings.processes < 2 || pages <= 0)
        return 0;
    const QFileInfo program(settings.program);
    if (!program.isFile() || !program.isExecutable())
        return 0;
    const int count
        = std::min(settings.processes, pages / std::max(1, settings.minPagesPerProcess));
    return count >= 2 ? count : 0;
}

QList<int> PdfSearchWorkers::search(const PdfDocument &document, const QList<int> &pages,
    const QString &text, const PdfDocument::FindOptions &options, const Settings &settings,
    const std::function<bool()> &cancelled,
    const std::function<void(int, const QList<QRectF> &)> &found,
    const std::function<void()> &meanwhile)
{
    // The caller's share is done on every path, children or none.
    bool ran = false;
    const std::function<void()> runMeanwhile = [&] {
        if (meanwhile && !ran) {
            ran = true;
            meanwhile();
        }
    };
    const QList<int> left
        = searchInChildren(document, pages, text, options, settings, cancelled, found, runMeanwhile);
    runMeanwhile();
    return left;
}

QList<int> PdfSearchWorkers::readTexts(const PdfDocument &document, const QList<int> &pages,
    const Settings &settings, const std::function<bool()> &cancelled,
    const std::function<void(int, const QString &)> &read, const std::function<void()> &meanwhile)
{
    bool ran = false;
    const std::function<void()> runMeanwhile = [&] {
        if (meanwhile && !ran) {
            ran = true;
            meanwhile();
        }
    };
    const QList<int> left = searchInChildren(document, pages, QString(), {}, settings, cancelled, {},
        runMeanwhile, read ? read : [](int, const QString &) {});
    runMeanwhile();
    return left;
}

QList<int> PdfSearchWorkers::searchInChildren(const PdfDocument &document,
    const QList<int> &pages, const QString &text, const PdfDocument::FindOptions &options,
    const Settings &settings, const std::function<bool()> &cancelled,
    const std::function<void(int, const QList<QRectF> &)> &found,
    const std::function<void()> &meanwhile,
    const std::function<void(int, const QString &)> &textRead)
{
    const int count = processCount(settings, int(pages.size()));
    if (count == 0 || (text.isEmpty() && !textRead))
        return pages;

    // The bytes a copy of the document loads from: those it was read from
    // while it is unchanged, otherwise the document as it stands now.
    QByteArray bytes;
    QByteArray password;
    FPDF_DOCUMENT engineDocument = nullptr;
    QList<quint64> pageRevisions;
    {
        QMutexLocker lock(&PdfDocument::m_mutex);
        auto doc = reinterpret_cast<FPDF_DOCUMENT>(document.m_doc.load());
        if (!doc)
            return pages;
        bool unchanged = false;
        {
            QReadLocker metrics(&document.m_metricsLock);
            unchanged = document.m_sourceDoc == document.m_doc.load()
                && document.m_sourceRevision == document.m_revision;
            pageRevisions = document.m_pageRevisions;
        }
        if (unchanged && !document.m_bytes.isEmpty()) {
            bytes = document.m_bytes;
        } else if (document.m_bytes.size() > settings.maxCopyBytes) {
            return pages; // not worth saving a copy that would be too large
        } else {
            QBuffer buffer(&bytes);
            if (!buffer.open(QIODevice::WriteOnly)
                || !saveDocumentTo(doc, &buffer, SAVE_NO_INCREMENTAL))
                return pages;
        }
        password = documentPassword(doc);
        engineDocument = doc;
    }
    if (bytes.size() > settings.maxCopyBytes)
        return pages;

    const UnnamedCopy copy(bytes);
    bytes.clear();
    if (!copy.isValid())
        return pages;

    // Each child takes a run of consecutive pages of the list, so the first
    // pages asked for come first.
    std::vector<Child> children(static_cast<size_t>(count));
    QEventLoop loop;
    QSet<int> answered;
    int running = 0;

    const auto finishIfDone = [&] {
        if (running == 0)
            loop.quit();
    };
    const auto failChild = [&](Child &child) {
        if (child.failed)
            return;
        child.failed = true;
        if (child.process->state() != QProcess::NotRunning)
            child.process->kill();
    };
    const auto readAnswers = [&](Child &child) {
        const QByteArray more = child.process->readAllStandardOutput();
        if (child.failed)
            return;
        if (!more.isEmpty())
            child.sinceOutput.restart();
        child.received += more.size();
        if (child.received > child.outputLimit) {
            failChild(child);
            return;
        }
        if (child.ended) {
            if (!more.isEmpty())
                failChild(child); // nothing may follow the end mark
            return;
        }
        child.reader.append(more);
        if (!child.greeted) {
            bool ready = false;
            if (!child.reader.greet(&ready)) {
                failChild(child);
                return;
            }
            if (!ready)
                return;
            child.greeted = true;
        }
        while (!child.failed && !child.ended) {
            Answer answer;
            const AnswerReader::Step step = child.reader.next(&answer);
            if (step == AnswerReader::Step::NeedMore)
                break;
            if (step == AnswerReader::Step::Broken) {
                failChild(child);
                break;
            }
            if (step == AnswerReader::Step::End) {
                child.ended = true;
                break;
            }
            if (!child.owed.remove(answer.page)) {
                failChild(child); // a page it was not asked for, or twice
                break;
            }
            if (textRead) {
                if (!answer.hasText || !answer.rects.isEmpty()) {
                    failChild(child);
                    break;
                }
                answered.insert(answer.page);
                textRead(answer.page, answer.text.text);
                continue;
            }
            if (answer.hasText) {
                const int page = answer.page;
                if (page < pageRevisions.size())
                    keepSearchText(&document, engineDocument, page, pageRevisions.at(page),
                        std::move(answer.text));
            }
            answered.insert(answer.page);
            if (found)
                found(answer.page, answer.rects);
        }
        child.reader.compact();
    };

    const int descriptor = copy.descriptor();
    for (int i = 0; i < count; ++i) {
        const qsizetype begin = pages.size() * i / count;
        const qsizetype end = pages.size() * (i + 1) / count;
        Task task;
        task.file = copy.childPath();
        task.password = password;
        task.text = text;
        task.options = options;
        for (qsizetype k = begin; k < end; ++k)
            task.pages.append(pages.at(k));
        Child &child = children[size_t(i)];
        child.owed = QSet<int>(task.pages.cbegin(), task.pages.cend());
        child.outputLimit = qint64(sizeof(quint32)) + kEndBytes
            + qint64(task.pages.size()) * std::max<qint64>(kHeaderBytes, settings.maxOutputPerPage);
        child.deadlineMs = settings.deadlineBaseMs
            + qint64(task.pages.size()) * std::max(0, settings.deadlinePerPageMs);
        child.process = std::make_unique<QProcess>();
        QProcess *process = child.process.get();
        process->setProgram(settings.program);
        process->setArguments({ QString::fromLatin1(kSwitch) });
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardErrorFile(QProcess::nullDevice());
        // Only the children see the copy: the descriptor stays closed to
        // every other program this process starts.
        process->setChildProcessModifier([descriptor] {
            const int flags = ::fcntl(descriptor, F_GETFD);
            if (flags >= 0)
                ::fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC);
        });
        QObject::connect(process, &QProcess::readyReadStandardOutput, &loop,
            [&, i] { readAnswers(children[size_t(i)]); });
        QObject::connect(process, &QProcess::finished, &loop, [&, i] {
            Child &ended = children[size_t(i)];
            readAnswers(ended);
            if (ended.process->exitStatus() != QProcess::NormalExit
                || ended.process->exitCode() != 0 || !ended.ended)
                ended.failed = true;
            --running;
            finishIfDone();
        });
        QObject::connect(process, &QProcess::errorOccurred, &loop, [&, i](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            children[size_t(i)].failed = true;
            --running;
            finishIfDone();
        });
        ++running;
        process->start(QIODevice::ReadWrite);
        process->write(encodeTask(task));
        process->closeWriteChannel();
    }

    meanwhile();
    // Nothing was read while the caller worked: the children's clocks start
    // now, so none is stopped for the caller's own delay.
    for (Child &child : children) {
        child.started.start();
        child.sinceOutput.start();
    }
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const bool stopAll = cancelled && cancelled();
        for (Child &child : children) {
            if (stopAll || child.started.elapsed() > child.deadlineMs
                || child.sinceOutput.elapsed() > kSilenceLimitMs)
                failChild(child);
        }
    });
    watch.start();
    if (running > 0)
        loop.exec();
    watch.stop();
    for (Child &child : children) {
        if (child.process->state() != QProcess::NotRunning) {
            child.process->kill();
            child.process->waitForFinished(2000);
        }
        child.process->disconnect();
    }

    QList<int> left;
    for (int page : pages)
        if (!answered.contains(page))
            left.append(page);
    return left;
}

int PdfSearchWorkers::runWorker(const QStringList &arguments)
{
    if (arguments.size() != 2 || arguments.at(1) != QLatin1String(kSwitch))
        return 2;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    Task task;
    if (!decodeTask(input.readAll(), &task))
        return 2;

    PdfDocument document;
    if (!document.open(task.file, QString::fromUtf8(task.password)))
        return 3;
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly))
        return 2;
    QDataStream out(&output);
    out.setVersion(kStreamVersion);
    out << kAnswerMagic;
    const int pageCount = document.pageCount();
    for (const qint32 page : std::as_const(task.pages)) {
        if (page < 0 || page >= pageCount)
            return 4;
        if (task.text.isEmpty()) {
            PageText text;
            {
                QMutexLocker lock(&PdfDocument::m_mutex);
                TextPageLoad loaded
                    = loadTextPage(reinterpret_cast<FPDF_DOCUMENT>(document.m_doc.load()), page);
                if (loaded)
                    text = pageText(loaded.text.get(), PageTextUse::Reading);
            }
            writeAnswer(out, page, {}, &text);
            output.flush();
            if (out.status() != QDataStream::Ok)
                return 5;
            continue;
        }
        const QList<QRectF> rects = document.findTextWithOptions(page, task.text, task.options);
        quint64 revision = 0;
        {
            QReadLocker metrics(&document.m_metricsLock);
            revision = document.m_pageRevisions.value(page);
        }
        const auto kept = keptSearchText(
            &document, reinterpret_cast<FPDF_DOCUMENT>(document.m_doc.load()), page, revision);
        writeAnswer(out, page, rects, kept ? &kept->text : nullptr);
        output.flush();
        if (out.status() != QDataStream::Ok)
            return 5;
    }
    out << kEndOfAnswers;
    output.flush();
    return out.status() == QDataStream::Ok ? 0 : 5;
}
