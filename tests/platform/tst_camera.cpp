// Cameras through recorded frames (no camera exists on the build machines):
// single frames, the live thread and its bounded stop; V4L2 listing on an
// empty folder and, when one is present, on the machine's own devices.

#include "platform/camera/camera.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace camera;

namespace {

// Frames 1..n, frame i filled with grey 10 × i.
bool writeFrames(const QString &folder, int count)
{
    // The greys stay exact and distinct only while 10 × i fits a byte: 12 frames give 10 to 120,
    // and anything past 25 would wrap.
    for (int i = 1; i <= count; ++i) {
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(qRgb(10 * i, 10 * i, 10 * i));
        if (!frame.save(QDir(folder).filePath(QStringLiteral("frame%1.png").arg(i))))
            return false;
    }
    return true;
}

// A source that never delivers and ignores being asked to stop for a while.
std::atomic<bool> g_stuckEntered{false};

// start() succeeds, so startLive() does too and the thread gets going; stop() does nothing, so the
// only way out is next() returning once its sleep is over.
class StuckSource : public FrameSource {
public:
    bool start(QString *) override { return true; }
    QImage next(int, QString *) override
    {
        // Set on the live thread before the sleep, so that the test knows the thread is already
        // inside next() when it asks for the stop.
        g_stuckEntered = true;
        QThread::msleep(1500);
        return QImage();
    }
    void stop() override {}
};

}  // namespace

class CameraTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_frames;

private slots:
    void initTestCase() { QVERIFY(writeFrames(m_frames.path(), 12)); }

    void singleFrameSkipsTheFirstThree()
    {
        Camera camera([this] { return recordedSource(m_frames.path(), 5); });
        QString error;
        const QImage frame = camera.captureFrame(&error);
        QVERIFY2(!frame.isNull(), qPrintable(error));
        // The grey tells which frame came back: frames 1 to 3 would give 10, 20 and 30, the fourth
        // gives 40, and PNG keeps the value exact.
        QCOMPARE(qGray(frame.pixel(0, 0)), 40);
    }

    void failuresCarryTheReason()
    {
        Camera refusing([this] { return recordedSource(m_frames.path(), 5, true); });
        QString error;
        QVERIFY(refusing.captureFrame(&error).isNull());
        QVERIFY(!error.isEmpty());
        // Cleared so that the next check sees text set by startLive(), not text left over from
        // captureFrame().
        error.clear();
        QVERIFY(!refusing.startLive(&error));
        QVERIFY(!error.isEmpty());
        Camera empty([] { return recordedSource(QStringLiteral("/nonexistent"), 5); });
        QVERIFY(empty.captureFrame(&error).isNull());
    }

    void liveThreadPlaysAndStops()
    {
        Camera camera([this] { return recordedSource(m_frames.path(), 20); });
        QString error;
        QVERIFY(camera.startLive(&error));
        QTRY_VERIFY(!camera.liveFrame().isNull());
        const int first = qGray(camera.liveFrame().pixel(0, 0));
        QTRY_VERIFY(qGray(camera.liveFrame().pixel(0, 0)) != first);
        QVERIFY(camera.liveRunning());
        camera.stopLive();
        QVERIFY(!camera.liveRunning());
        QVERIFY(camera.liveFrame().isNull());
    }

    void liveThreadThatFailsStopsOnItsOwn()
    {
        // This source starts well and fails later, so startLive() returns true and the failure
        // shows only through liveRunning() and liveError().
        Camera camera([this] { return recordedSource(m_frames.path(), 10, false, 3); });
        QString error;
        QVERIFY(camera.startLive(&error));
        QTRY_VERIFY(!camera.liveRunning());
        QVERIFY(!camera.liveError().isEmpty());
        // The last frame stays until the picture is stopped.
        QVERIFY(!camera.liveFrame().isNull());
    }

    void stuckThreadIsAbandonedNotKilled()
    {
        // The count belongs to the class, not to one camera, so the test compares it with the
        // value from before.
        const int before = Camera::abandonedThreads();
        {
            Camera camera([] { return std::make_unique<StuckSource>(); });
            QString error;
            QVERIFY(camera.startLive(&error));
            QTRY_VERIFY(g_stuckEntered.load());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not stop in time")));
            QElapsedTimer clock;
            clock.start();
            camera.stopLive(200);
            // The stuck call sleeps 1500 ms; a return within 1200 ms after a 200 ms limit shows
            // that stopLive() did not wait for it.
            QVERIFY(clock.elapsed() < 1200);
            QCOMPARE(Camera::abandonedThreads(), before + 1);
        }
        // The abandoned thread ends on its own state after the camera is gone.
        QTest::qWait(1800);
    }

    void v4l2ListingOfAnEmptyFolder()
    {
        QTemporaryDir dev;
        QVERIFY(listV4l2Cameras(dev.path()).isEmpty());
        QVERIFY(v4l2FrameHeights(dev.filePath(QStringLiteral("video0"))).isEmpty());
        QString error;
        auto source = v4l2Source(dev.filePath(QStringLiteral("video0")));
        // A missing device still yields a source object; the failure and its text come only from
        // start().
        QVERIFY(!source->start(&error));
        QVERIFY(error.contains(QStringLiteral("open")));
    }

    void realCameraWhenPresent()
    {
        const QList<CameraInfo> cameras = listV4l2Cameras();
        if (cameras.isEmpty())
            QSKIP("no V4L2 capture device on this machine");
        Camera camera([path = cameras.first().path] { return v4l2Source(path); });
        QString error;
        const QImage frame = camera.captureFrame(&error);
        QVERIFY2(!frame.isNull(), qPrintable(error));
    }
};

QTEST_MAIN(CameraTest)
#include "tst_camera.moc"
