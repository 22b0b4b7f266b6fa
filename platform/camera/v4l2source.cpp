// V4L2 capture devices: listing, frame sizes and mmap streaming, each frame
// converted to RGB by libv4lconvert.

#include "platform/camera/camera.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace camera {

namespace {

// Repeats the ioctl while a signal interrupts it, so callers see -1 only for a real failure, with
// errno still describing it.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

QString errnoText(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error)));
}

// Tells whether an open node can stream video frames, and fills the card name when the caller
// passes a pointer. The name is written before the capability test, so it can be set even when the
// answer is false.
bool isCapture(int fd, QString *card)
{
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0)
        return false;
    // A single device can expose several nodes. With V4L2_CAP_DEVICE_CAPS set, capabilities covers
    // the whole device and device_caps just this node, so using the former would accept a node
    // that itself delivers no video.
    const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (card)
        *card = QString::fromUtf8(reinterpret_cast<const char *>(cap.card));
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

class V4l2Source : public FrameSource {
public:
    explicit V4l2Source(const QString &path) : m_path(path) {}
    ~V4l2Source() override { stop(); }

    // Opens the device, reads its current format, maps the buffers, queues them and starts
    // streaming. A failing step goes through fail(), which undoes what was set up so far.
    bool start(QString *error) override
    {
        m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return fail(error, errnoText("open", errno));
        // The earlier listing does not vouch for the node: the path may name another device by
        // now, so it is checked again on this descriptor.
        if (!isCapture(m_fd, nullptr))
            return fail(error, QStringLiteral("%1 is not a capture device").arg(m_path));
        m_format = v4l2_format{};
        m_format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The format is read, not chosen: frames come in whatever size and pixel format the device
        // is currently set to, and convert() relies on this copy.
        if (xioctl(m_fd, VIDIOC_G_FMT, &m_format) != 0)
            return fail(error, errnoText("VIDIOC_G_FMT", errno));
        m_convert = v4lconvert_create(m_fd);
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number of buffers than the four asked for, so the loop
        // below goes by the count it wrote back.
        if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 1)
            return fail(error, errnoText("VIDIOC_REQBUFS", errno));
        for (quint32 i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0)
                return fail(error, errnoText("VIDIOC_QUERYBUF", errno));
            void *start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
            if (start == MAP_FAILED)
                return fail(error, errnoText("mmap", errno));
            // Buffer i lands at position i of m_buffers, which lets next() look up the mapping by
            // the index the driver returns. It is recorded before queueing so that stop() unmaps
            // it if queueing fails.
            m_buffers.push_back({start, buf.length});
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0)
                return fail(error, errnoText("VIDIOC_QBUF", errno));
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
            return fail(error, errnoText("VIDIOC_STREAMON", errno));
        // Set only after STREAMON succeeded, so stop() after a partial start skips STREAMOFF.
        m_streaming = true;
        return true;
    }

    // Waits up to timeoutMs for one frame. A null image with the error text untouched means there
    // is no frame this time, for example after a timeout or a signal, and the caller can simply
    // ask again.
    QImage next(int timeoutMs, QString *error) override
    {
        if (m_fd < 0) {
            *error = QStringLiteral("not started");
            return QImage();
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(m_fd, &fds);
        // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int ready = select(m_fd + 1, &fds, nullptr, nullptr, &tv);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return QImage();
        if (ready < 0) {
            *error = errnoText("select", errno);
            return QImage();
        }
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
            // The descriptor is non-blocking, so readiness without a filled buffer ends here as no
            // frame instead of as an error.
            if (errno == EAGAIN)
                return QImage();
            *error = errnoText("VIDIOC_DQBUF", errno);
            return QImage();
        }
        // The conversion must finish before the buffer is queued again, because from then on the
        // driver may overwrite it. The returned image has its own pixels and does not point into
        // the mapping.
        QImage frame = convert(m_buffers[buf.index].start, buf.bytesused, error);
        xioctl(m_fd, VIDIOC_QBUF, &buf);
        return frame;
    }

    // Releases in reverse order of setup: streaming ends before the buffers are unmapped, and the
    // descriptor is closed last. The members are reset on the way, so a second call, such as the
    // destructor's after an explicit stop, does nothing.
    void stop() override
    {
        if (m_fd >= 0 && m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        }
        m_streaming = false;
        for (const Mapped &b : m_buffers)
            munmap(b.start, b.length);
        m_buffers.clear();
        if (m_convert)
            v4lconvert_destroy(m_convert);
        m_convert = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    struct Mapped {
        void *start;
        size_t length;
    };

    // The text is built by the caller before stop() runs, so the system calls made while cleaning
    // up cannot change the errno it reports.
    bool fail(QString *error, const QString &text)
    {
        *error = text;
        stop();
        return false;
    }

    QImage convert(const void *data, quint32 size, QString *error)
    {
        v4l2_format dest = m_format;
        dest.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        // RGB24 takes three bytes a pixel without row padding: 640x480 gives 1920 bytes a row and
        // 921600 in all.
        dest.fmt.pix.bytesperline = dest.fmt.pix.width * 3;
        dest.fmt.pix.sizeimage = dest.fmt.pix.bytesperline * dest.fmt.pix.height;
        QImage rgb(int(dest.fmt.pix.width), int(dest.fmt.pix.height), QImage::Format_RGB888);
        // QImage pads rows to four bytes while the converter is told to write them packed. A width
        // of 642 needs 1926 bytes but gets 1928, and writing packed rows there would skew the
        // picture, so such sizes are refused.
        if (rgb.isNull() || rgb.bytesPerLine() != int(dest.fmt.pix.bytesperline)) {
            *error = QStringLiteral("unsupported frame size");
            return QImage();
        }
        const int r = v4lconvert_convert(m_convert, &m_format, &dest, static_cast<unsigned char *>(const_cast<void *>(data)),
                                         int(size), rgb.bits(), int(dest.fmt.pix.sizeimage));
        if (r < 0) {
            // A corrupt frame now and then is normal; only say why once asked.
            return QImage();
        }
        return rgb.convertToFormat(QImage::Format_RGB32);
    }

    QString m_path;
    int m_fd = -1;
    bool m_streaming = false;
    v4l2_format m_format{};
    v4lconvert_data *m_convert = nullptr;
    std::vector<Mapped> m_buffers;
};

}  // namespace

QList<CameraInfo> listV4l2Cameras(const QString &folder)
{
    QList<CameraInfo> out;
    QStringList nodes = QDir(folder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    // Orders by the number after the five letters of "video", so video2 comes before video10; a
    // plain text sort would reverse them.
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString &node : nodes) {
        const QString path = QDir(folder).filePath(node);
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        QString card;
        // A node without a card name is listed under its file name, so the entry still has
        // something to show.
        if (isCapture(fd, &card))
            out.append(CameraInfo{path, card.isEmpty() ? node : card});
        ::close(fd);
    }
    return out;
}

// Collects the distinct frame heights over the device's pixel formats, in ascending order. The
// list is empty when the device cannot be opened or reports no sizes.
QList<int> v4l2FrameHeights(const QString &path)
{
    QList<int> heights;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return heights;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends an enumeration by failing the ioctl for the first index past the end, which
    // is what stops both loops.
    for (format.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            const int h = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? int(size.discrete.height)
                                                                  : int(size.stepwise.max_height);
            if (h > 0 && !heights.contains(h))
                heights.append(h);
            // A stepwise or continuous answer describes the whole range in one entry, so its
            // maximum height is taken and there is no further index to ask for.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
    ::close(fd);
    std::sort(heights.begin(), heights.end());
    return heights;
}

std::unique_ptr<FrameSource> v4l2Source(const QString &path)
{
    return std::make_unique<V4l2Source>(path);
}

}  // namespace camera
