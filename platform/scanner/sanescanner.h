#pragma once
// Scanners through SANE. The library is opened at run time, so a machine
// without it (or with it broken) still runs; QORL_SANE_LIBRARY names another
// library file to open instead of the system's.

#include <QImage>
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

enum class Failure { None, NotOpen, Options, Start, Read, Unreadable, Cancelled };

struct Outcome {
    QImage image;        // 8-bit grey or 24-bit colour, with its resolution set
    Failure failure = Failure::None;
    QString detail;      // the library's own words for a failed call
};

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

    // One page into memory. `cancel`, when it becomes true on any thread,
    // ends the transfer within one read.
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
