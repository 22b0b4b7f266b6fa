#pragma once
// A scan as a picture in memory: the sink the scan panel's scans go to.

#include "platform/scanner/sanescanner.h"

#include <QByteArray>
#include <QImage>

namespace scanner {

struct Outcome {
    QImage image;        // 8-bit grey or 24-bit colour, with its resolution set
    Failure failure = Failure::None;
    QString detail;      // the library's own words for a failed call
};

// Builds the picture as the lines come. With the line count announced the
// picture is made at once and the lines are read straight into it where
// its lines are as long as the device's; lines beyond the count (or all of
// them when none was announced) are gathered and joined at the end.
class PictureSink : public FrameSink {
public:
    bool begin(const FrameLayout &layout, QString *detail) override;
    bool take(const uchar *lines, int count, QString *detail) override;
    bool finish(int lines, QString *detail) override;
    void abandon() override;
    uchar *place(qint64 line, int *count) override;

    // The whole picture after finish, else a null one.
    QImage picture() const { return m_done; }

private:
    FrameLayout m_layout;
    QImage m_picture;  // the announced lines
    qint64 m_taken = 0;
    QByteArray m_beyond;
    QImage m_done;
};

}  // namespace scanner
