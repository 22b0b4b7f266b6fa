/*
 * Delivers pictures from a FrameSource in two ways: captureFrame() runs a source on the calling
 * thread for one picture, and startLive() hands a started source to a thread that keeps the newest
 * frame. That thread and the Camera share a Live object: its running flag carries the stop
 * request, and its mutex guards the frame, the error and the end flag. The getters copy the shared
 * pointer before reading, so stopLive() can swap it out meanwhile. RecordedSource plays PNG files
 * by the clock instead of a device.
 */
#include "platform/camera/camera.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace camera {

// Recorded frames --------------------------------------------------------

namespace {

// start() has to succeed before next(): it leaves at least one frame, and next() takes its index
// modulo their number.
class RecordedSource : public FrameSource {
public:
    RecordedSource(const QString &folder, int intervalMs, bool failStart, int failAfter)
        : m_folder(folder), m_interval(std::max(1, intervalMs)), m_failStart(failStart), m_failAfter(failAfter)
    {
    }

    bool start(QString *error) override
    {
        if (m_failStart) {
            *error = QStringLiteral("recorded source refuses to start");
            return false;
        }
        QStringList names = QDir(m_folder).entryList({QStringLiteral("*.png")}, QDir::Files);
        // Natural order: frame2 before frame10, whatever the locale.
        auto key = [](const QString &name) {
            // Each run of digits is padded to 12 places so that text comparison orders by number:
            // frame2.png gets 000000000002 and sorts before frame10.png with 000000000010. The
            // space added to the name flushes a run at its end.
            QString out;
            QString digits;
            for (const QChar c : name + QLatin1Char(' ')) {
                if (c.isDigit()) {
                    digits += c;
                    continue;
                }
                if (!digits.isEmpty())
                    out += digits.rightJustified(12, QLatin1Char('0'));
                digits.clear();
                out += c;
            }
            return out;
        };
        std::sort(names.begin(), names.end(),
                  [&key](const QString &a, const QString &b) { return key(a) < key(b); });
        for (const QString &name : names) {
            QImage frame(QDir(m_folder).filePath(name));
            if (!frame.isNull())
                m_frames.append(frame.convertToFormat(QImage::Format_RGB32));
        }
        if (m_frames.isEmpty()) {
            *error = QStringLiteral("no frames in %1").arg(m_folder);
            return false;
        }
        m_clock.start();
        return true;
    }

    QImage next(int timeoutMs, QString *error) override
    {
        if (m_failAfter >= 0 && m_played >= m_failAfter) {
            *error = QStringLiteral("recorded source failed after %1 frames").arg(m_played);
            return QImage();
        }
        // Due times count from the start, so delays do not add up: at an interval of 100 ms, the
        // frame with m_played 3 is due at 300 ms. A late caller gets its frames at once, none
        // skipped. After a time-out m_played is unchanged, so the same frame is still the next
        // one.
        const qint64 due = qint64(m_played) * m_interval;
        const qint64 wait = due - m_clock.elapsed();
        if (wait > timeoutMs) {
            QThread::msleep(ulong(timeoutMs));
            return QImage();
        }
        if (wait > 0)
            QThread::msleep(ulong(wait));
        return m_frames.at(m_played++ % m_frames.size());
    }

    void stop() override { m_frames.clear(); }

private:
    QString m_folder;
    int m_interval;
    bool m_failStart;
    int m_failAfter;
    QList<QImage> m_frames;
    QElapsedTimer m_clock;
    int m_played = 0;
};

}  // namespace

std::unique_ptr<FrameSource> recordedSource(const QString &folder, int intervalMs, bool failStart, int failAfter)
{
    return std::make_unique<RecordedSource>(folder, intervalMs, failStart, failAfter);
}

// The camera -------------------------------------------------------------

namespace {
std::atomic<int> g_abandoned{0};
}

// Everything the live thread touches. The thread holds its own reference,
// so an abandoned thread outlives the camera safely.
// Standard primitives rather than Qt's: the waiting side must be visible to
// the thread checker, whose view of Qt's own wait conditions is partial.
struct Camera::Live {
    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    QImage frame;
    QString error;
    // Must be joined or detached before Live goes away; destroying a joinable std::thread ends the
    // program.
    std::thread thread;
};

Camera::Camera(SourceMaker maker) : m_maker(std::move(maker)) {}

Camera::~Camera()
{
    stopLive();
}

QImage Camera::captureFrame(QString *error, const std::atomic<bool> *cancel)
{
    std::unique_ptr<FrameSource> source = m_maker();
    QString why;
    if (!source || !source->start(&why)) {
        *error = why;
        return QImage();
    }
    QImage frame;
    int seen = 0;
    // Up to 20 reads, each waiting at most 2 s, in steps that notice a cancel.
    for (int attempt = 0; attempt < 200 && frame.isNull(); ++attempt) {
        if (cancel && cancel->load())
            break;
        QImage next = source->next(200, &why);
        if (next.isNull()) {
            // An empty message means a time-out and the loop goes on; with text the source has
            // failed. A cancel or running out of attempts gives a null picture with an empty
            // error.
            if (!why.isEmpty())
                break;
            continue;
        }
        if (++seen > 3)
            frame = next;
    }
    source->stop();
    if (frame.isNull())
        *error = why;
    return frame;
}

bool Camera::startLive(QString *error)
{
    stopLive();
    std::unique_ptr<FrameSource> source = m_maker();
    QString why;
    if (!source || !source->start(&why)) {
        *error = why;
        return false;
    }
    auto live = std::make_shared<Live>();
    // The pointer has no owner from here until the thread wraps it again. The lambda captures live
    // and raw but not the Camera, which is what lets an abandoned thread outlive it.
    FrameSource *raw = source.release();
    live->thread = std::thread([live, raw] {
        std::unique_ptr<FrameSource> own(raw);
        QString failure;
        while (live->running.load()) {
            // Fresh on each pass, so an old message cannot turn a time-out into a failure. The
            // short wait in next() lets the loop notice a stop request soon.
            QString why;
            QImage frame = own->next(100, &why);
            if (frame.isNull()) {
                if (why.isEmpty())
                    continue;
                failure = why;
                break;
            }
            std::lock_guard<std::mutex> lock(live->mutex);
            live->frame = frame;
        }
        // The source is stopped outside the lock and before done is set, so stopLive() wakes to a
        // source that has already stopped.
        own->stop();
        std::lock_guard<std::mutex> lock(live->mutex);
        live->error = failure;
        live->done = true;
        live->running = false;
        live->ended.notify_all();
    });
    QMutexLocker lock(&m_liveMutex);
    m_live = live;
    return true;
}

void Camera::stopLive(int waitMs)
{
    std::shared_ptr<Live> live;
    {
        // The pointer is taken under the lock but the wait below happens outside it, so getters on
        // other threads do not block. From here on they see no live state; liveError() has to be
        // read before stopping.
        QMutexLocker lock(&m_liveMutex);
        live = std::move(m_live);
        m_live.reset();
    }
    if (!live)
        return;
    live->running = false;
    bool done;
    {
        std::unique_lock<std::mutex> lock(live->mutex);
        // The predicate covers a thread that ended before this wait began, when no notification
        // would come.
        done = live->ended.wait_for(lock, std::chrono::milliseconds(waitMs), [&live] { return live->done; });
    }
    if (done) {
        live->thread.join();
    } else {
        ++g_abandoned;
        qWarning("A camera thread did not stop in time and is left to end on its own");
        live->thread.detach();
    }
}

// The returned copy keeps Live alive for the caller even if stopLive() drops it meanwhile.
std::shared_ptr<Camera::Live> Camera::current() const
{
    QMutexLocker lock(&m_liveMutex);
    return m_live;
}

bool Camera::liveRunning() const
{
    const std::shared_ptr<Live> live = current();
    return live && live->running.load();
}

QImage Camera::liveFrame() const
{
    const std::shared_ptr<Live> live = current();
    if (!live)
        return QImage();
    std::lock_guard<std::mutex> lock(live->mutex);
    return live->frame;
}

// After a failure Live stays in place until the next stopLive(), so the reason and the last frame
// can still be read.
QString Camera::liveError() const
{
    const std::shared_ptr<Live> live = current();
    if (!live)
        return QString();
    std::lock_guard<std::mutex> lock(live->mutex);
    return live->error;
}

int Camera::abandonedThreads()
{
    return g_abandoned.load();
}

}  // namespace camera
