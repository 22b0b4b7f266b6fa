#pragma once
// Cameras: single frames and a live picture on a thread of its own. Frames
// come from a FrameSource: a V4L2 device, or a folder of recorded frames
// played at a set rate (for machines without a camera).

#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace camera {

struct CameraInfo {
    QString path;  // "/dev/video0"
    QString name;  // the driver's card name
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Starts streaming; false with the reason.
    virtual bool start(QString *error) = 0;
    // The next frame, waiting at most `timeoutMs`. A null picture with an
    // empty error is a time-out; with an error, the source has failed.
    virtual QImage next(int timeoutMs, QString *error) = 0;
    virtual void stop() = 0;
};

using SourceMaker = std::function<std::unique_ptr<FrameSource>()>;

// The capture devices among the video nodes in `folder`.
QList<CameraInfo> listV4l2Cameras(const QString &folder = QStringLiteral("/dev"));
// The frame heights the device offers in any format, ascending, each once.
QList<int> v4l2FrameHeights(const QString &path);
std::unique_ptr<FrameSource> v4l2Source(const QString &path);

// Plays the PNG files of a folder in name order, over and over, one every
// `intervalMs`. `failStart` makes start fail; a `failAfter` of 0 or more
// makes the source fail after that many frames.
std::unique_ptr<FrameSource> recordedSource(const QString &folder, int intervalMs, bool failStart = false,
                                            int failAfter = -1);

// One camera: single frames and at most one live thread.
class Camera {
public:
    explicit Camera(SourceMaker maker);
    ~Camera();
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // One frame from a source of its own, after three discarded ones (the
    // first frames of a starting camera are often dark or half-exposed).
    // `cancel`, when it becomes true on any thread, ends the wait early.
    QImage captureFrame(QString *error, const std::atomic<bool> *cancel = nullptr);

    // Starts the live thread; false with the reason when the source does not start.
    bool startLive(QString *error);
    // Asks the live thread to stop and waits up to `waitMs`; a thread that
    // has not ended by then is abandoned: it keeps only its own state and
    // never touches this object again.
    void stopLive(int waitMs = 2000);
    bool liveRunning() const;
    // The newest live frame (null before the first one).
    QImage liveFrame() const;
    // Why the live thread stopped on its own (empty while it runs).
    QString liveError() const;
    // Threads abandoned by stopLive in this process (for the checks).
    static int abandonedThreads();

private:
    struct Live;
    std::shared_ptr<Live> current() const;

    SourceMaker m_maker;
    // The live state is swapped on the GUI thread and read by the scan
    // worker, so the pointer itself is guarded too.
    mutable QMutex m_liveMutex;
    std::shared_ptr<Live> m_live;
};

}  // namespace camera
