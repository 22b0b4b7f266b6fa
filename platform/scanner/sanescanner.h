#pragma once
// Scanners through SANE. The library is opened at run time, so a machine
// without it (or with it broken) still runs; QORL_SANE_LIBRARY names another
// library file to open instead of the system's.
//
// A scan goes to a FrameSink, which takes its lines as the device delivers
// them: a picture in memory (scanpicture.h, what the scan panel uses), a
// file written while the device scans (pnmsink.h), or anything else. This
// header and the streaming scan need Qt Core only.

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>

namespace scanner {

struct Device {
    QString name;  // the SANE device name, the key to open it
    QString vendor;
    QString model;
    QString type;
};

struct Request {
    int dpi = 300;
    int colorMode = 0;  // 0 colour, 1 greyscale, 2 black and white
    int brightness = 0; // -100..100, 0 leaves the device's own setting
    int contrast = 0;   // -100..100, 0 leaves the device's own setting
    bool feeder = false;
    bool duplex = false;
};

// Sink: the sink refused the scan or could not take its lines.
enum class Failure { None, NotOpen, Options, Start, Read, Unreadable, Cancelled, Sink };

// The lines a sink receives: 8-bit grey or 8-bit RGB samples, the pixels
// alone (a device's padding cut off, other depths brought to 8 bits).
struct FrameLayout {
    bool colour = false;
    int width = 0;
    int lines = -1;  // the lines the device announced; -1 when it does not say
    double dpi = 0;  // the resolution the device applied
    qsizetype lineBytes() const { return qsizetype(width) * (colour ? 3 : 1); }
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before the first line; false refuses the scan, with the reason.
    virtual bool begin(const FrameLayout &layout, QString *detail) = 0;
    // `count` whole lines of `lineBytes` each, back to back; false stops the
    // scan, with the reason. More lines than announced may come.
    virtual bool take(const uchar *lines, int count, QString *detail) = 0;
    // After the last line of a complete scan, with how many came in all;
    // false when the sink could not finish, with the reason.
    virtual bool finish(int lines, QString *detail) = 0;
    // After begin, the scan failed or was cancelled: nothing of it may stay.
    virtual void abandon() = 0;
    // Where the lines from `line` on may be read straight in, with room for
    // *count of them: take() then gets this same address. Null where the
    // sink has no such place (the lines come through a buffer of the layer).
    virtual uchar *place(qint64 line, int *count)
    {
        Q_UNUSED(line);
        *count = 0;
        return nullptr;
    }
};

struct ScanResult {
    Failure failure = Failure::None;
    QString detail;  // the library's (or the sink's) own words for a failure
    double dpi = 0;  // the resolution the device applied
};

struct Outcome;  // a scan as a picture: scanpicture.h

class SaneScanner {
public:
    struct Library;

    SaneScanner();
    ~SaneScanner();
    SaneScanner(const SaneScanner &) = delete;
    SaneScanner &operator=(const SaneScanner &) = delete;

    // Opens and initialises the library; false with the reason otherwise.
    bool load(QString *detail);
    bool isLoaded() const;

    QList<Device> devices();
    bool open(const QString &name, QString *detail);
    void close();
    bool isOpen() const;
    bool hasFeeder() const;
    bool hasDuplex() const;

    // One page, its lines handed to `sink` as they arrive. `cancel`, when it
    // becomes true on any thread, ends the transfer within one read.
    ScanResult scan(const Request &request, FrameSink &sink, const std::atomic<bool> *cancel = nullptr);
    // One page as a picture in memory (scanpicture.h; needs Qt Gui).
    Outcome scan(const Request &request, const std::atomic<bool> *cancel = nullptr);

private:
    Library *m_lib = nullptr;
    mutable QMutex m_mutex;
    void *m_handle = nullptr;
    QString m_feederSource;
    QString m_duplexSource;
    QString m_flatbedSource;
};

}  // namespace scanner
