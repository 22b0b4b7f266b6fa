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
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

using namespace pdfinternal;

namespace {

constexpr char kSwitch[] = "--qorl-search-pages";
constexpr quint32 kTaskMagic = 0x51534B31; // task, version 1
constexpr quint32 kAnswerMagic = 0x51534131; // answers, version 1
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
constexpr qint32 kEndOfAnswers = -1;

// What a child may send, per page: more is a broken or hostile child.
constexpr quint32 kMaxRects = 1u << 20;
constexpr quint32 kMaxTextUnits = 1u << 24;
constexpr quint32 kMaxJoins = 1u << 20;
// A child that says nothing for this long is stopped; its pages fall back.
constexpr int kSilenceLimitMs = 60000;

struct Task {
    QString file;
    QByteArray password;
    QString text;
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

template <typename T>
bool readArray(QDataStream &in, T *data, qsizetype count)
{
    const qsizetype bytes = count * qsizetype(sizeof(T));
    return bytes == 0 || in.readRawData(reinterpret_cast<char *>(data), int(bytes)) == bytes;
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
    out << qint32(page) << quint32(rects.size()) << bool(text)
        << quint32(text ? text->text.size() : 0) << quint32(joins.size());
    writeArray(out, numbers.data(), qsizetype(numbers.size()));
    if (!text)
        return;
    writeArray(out, text->text.utf16(), text->text.size());
    writeArray(out, charAt.data(), qsizetype(charAt.size()));
    writeArray(out, joins.data(), qsizetype(joins.size()));
}

// Reads one answer; false when the stream ran short or the answer breaks a
// limit (*broken: the child is not to be believed any further).
bool readAnswer(QDataStream &in, Answer *answer, bool *broken)
{
    *broken = false;
    in >> answer->page;
    if (in.status() != QDataStream::Ok)
        return false;
    if (answer->page == kEndOfAnswers)
        return true;
    quint32 rects = 0, units = 0, joins = 0;
    in >> rects >> answer->hasText >> units >> joins;
    if (in.status() != QDataStream::Ok)
        return false;
    if (rects > kMaxRects || units > kMaxTextUnits || joins > kMaxJoins
        || (!answer->hasText && (units != 0 || joins != 0))) {
        *broken = true;
        return false;
    }
    std::vector<double> numbers(size_t(rects) * 4);
    if (!readArray(in, numbers.data(), qsizetype(numbers.size())))
        return false;
    answer->rects.clear();
    answer->rects.reserve(qsizetype(rects));
    for (size_t i = 0; i < numbers.size(); i += 4)
        answer->rects.append(QRectF(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]));
    if (!answer->hasText)
        return true;
    answer->text.text.resize(qsizetype(units));
    std::vector<qint32> charAt(units);
    std::vector<qint64> joinAt(joins);
    if (!readArray(in, reinterpret_cast<char16_t *>(answer->text.text.data()), qsizetype(units))
        || !readArray(in, charAt.data(), qsizetype(units))
        || !readArray(in, joinAt.data(), qsizetype(joins)))
        return false;
    for (const qint64 join : joinAt) {
        if (join < 0 || join > qint64(units)) {
            *broken = true;
            return false;
        }
    }
    answer->text.charAt.assign(charAt.begin(), charAt.end());
    answer->text.joins.assign(joinAt.begin(), joinAt.end());
    return true;
}

// One child and what it still owes.
struct Child {
    std::unique_ptr<QProcess> process;
    QSet<int> owed;
    QByteArray pending; // output not yet read as whole answers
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

QList<int> PdfSearchWorkers::searchInChildren(const PdfDocument &document,
    const QList<int> &pages, const QString &text, const PdfDocument::FindOptions &options,
    const Settings &settings, const std::function<bool()> &cancelled,
    const std::function<void(int, const QList<QRectF> &)> &found,
    const std::function<void()> &meanwhile)
{
    const int count = processCount(settings, int(pages.size()));
    if (count == 0 || text.isEmpty())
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

    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("qorl-search-XXXXXX.pdf")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return pages;
    file.close();
    bytes.clear();

    // Each child takes a run of consecutive pages of the list, so the first
    // pages asked for come first.
    std::vector<Child> children(static_cast<size_t>(count));
    QEventLoop loop;
    QElapsedTimer sinceOutput;
    sinceOutput.start();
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
        child.pending += child.process->readAllStandardOutput();
        sinceOutput.restart();
        QDataStream in(child.pending);
        in.setVersion(kStreamVersion);
        if (!child.greeted) {
            if (child.pending.size() < qsizetype(sizeof(quint32)))
                return;
            quint32 magic = 0;
            in >> magic;
            if (magic != kAnswerMagic) {
                failChild(child);
                return;
            }
            child.greeted = true;
        }
        qint64 consumed = in.device()->pos();
        while (!child.failed && !child.ended) {
            in.startTransaction();
            Answer answer;
            bool broken = false;
            const bool ok = readAnswer(in, &answer, &broken);
            if (!ok) {
                in.abortTransaction();
                if (broken)
                    failChild(child);
                break;
            }
            in.commitTransaction();
            consumed = in.device()->pos();
            if (answer.page == kEndOfAnswers) {
                child.ended = true;
                break;
            }
            if (!child.owed.remove(answer.page)) {
                failChild(child); // a page it was not asked for, or twice
                break;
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
        child.pending.remove(0, consumed);
    };

    for (int i = 0; i < count; ++i) {
        const qsizetype begin = pages.size() * i / count;
        const qsizetype end = pages.size() * (i + 1) / count;
        Task task;
        task.file = file.fileName();
        task.password = password;
        task.text = text;
        task.options = options;
        for (qsizetype k = begin; k < end; ++k)
            task.pages.append(pages.at(k));
        Child &child = children[size_t(i)];
        child.owed = QSet<int>(task.pages.cbegin(), task.pages.cend());
        child.process = std::make_unique<QProcess>();
        QProcess *process = child.process.get();
        process->setProgram(settings.program);
        process->setArguments({ QString::fromLatin1(kSwitch) });
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardErrorFile(QProcess::nullDevice());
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
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const bool stop = (cancelled && cancelled()) || sinceOutput.elapsed() > kSilenceLimitMs;
        if (!stop)
            return;
        for (Child &child : children)
            failChild(child);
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
