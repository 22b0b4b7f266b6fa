/*
 * Gathers the lines of a scan into one QImage, and wraps the streaming scan in a call that returns
 * that picture. begin() must come first, as it sets the layout and allocates the announced rows.
 * place() and take() then work through the lines, with m_taken as the next row to fill. finish()
 * settles the result and its resolution, while abandon() drops everything gathered.
 */
#include "platform/scanner/scanpicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scanner {

bool PictureSink::begin(const FrameLayout &layout, QString *detail)
{
    m_layout = layout;
    m_taken = 0;
    m_beyond.clear();
    m_done = QImage();
    m_picture = QImage();
    // A count of -1 or 0 leaves the picture null: place() then offers no room and take() gathers
    // every line in m_beyond.
    if (layout.lines > 0) {
        m_picture = QImage(layout.width, layout.lines,
                           layout.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        if (m_picture.isNull()) {
            *detail = QStringLiteral("no memory for %1 x %2 pixels").arg(layout.width).arg(layout.lines);
            return false;
        }
    }
    return true;
}

uchar *PictureSink::place(qint64 line, int *count)
{
    *count = 0;
    // QImage pads its rows to four bytes: 100 RGB pixels fill 300 bytes and match, but 101 need
    // 303 in a row of 304, so such lines must be copied one at a time.
    if (m_picture.isNull() || line >= m_picture.height() || m_picture.bytesPerLine() != m_layout.lineBytes())
        return nullptr;
    *count = int(m_picture.height() - line);
    return m_picture.bits() + line * m_picture.bytesPerLine();
}

bool PictureSink::take(const uchar *lines, int count, QString *)
{
    const qsizetype row = m_layout.lineBytes();
    int y = 0;
    // Lines read in place are already where they belong.
    if (!m_picture.isNull() && m_taken < m_picture.height()
        && lines == m_picture.constBits() + m_taken * m_picture.bytesPerLine()) {
        y = int(std::min<qint64>(count, m_picture.height() - m_taken));
        m_taken += y;
    }
    // A block may cross the announced end: with 4 rows left, a buffered block of 10 lines puts 4
    // into the picture and 6 into m_beyond.
    for (; y < count; ++y, ++m_taken) {
        const uchar *line = lines + qsizetype(y) * row;
        if (m_taken < m_picture.height())
            std::memcpy(m_picture.scanLine(int(m_taken)), line, size_t(row));
        else
            m_beyond.append(reinterpret_cast<const char *>(line), row);
    }
    return true;
}

bool PictureSink::finish(int lines, QString *detail)
{
    const QImage::Format format = m_layout.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    const qsizetype row = m_layout.lineBytes();
    const int known = m_picture.isNull() ? 0 : m_picture.height();
    const int extra = int(m_beyond.size() / std::max<qsizetype>(row, 1));
    Q_UNUSED(lines);
    if (extra == 0) {
        m_done = m_picture;
    } else {
        // With 100 rows announced and 8 beyond them, the joined picture has 108.
        m_done = QImage(m_layout.width, known + extra, format);
        if (m_done.isNull()) {
            *detail = QStringLiteral("no memory for %1 x %2 pixels").arg(m_layout.width).arg(known + extra);
            return false;
        }
        for (int y = 0; y < known; ++y)
            std::memcpy(m_done.scanLine(y), m_picture.constScanLine(y), size_t(row));
        for (int y = 0; y < extra; ++y)
            std::memcpy(m_done.scanLine(known + y), m_beyond.constData() + qsizetype(y) * row, size_t(row));
    }
    m_picture = QImage();
    m_beyond.clear();
    // Dots per inch become dots per metre: 300 / 0.0254 rounds to 11811.
    const int dpm = int(std::lround(m_layout.dpi / 0.0254));
    m_done.setDotsPerMeterX(dpm);
    m_done.setDotsPerMeterY(dpm);
    return true;
}

void PictureSink::abandon()
{
    m_picture = QImage();
    m_beyond = QByteArray();
    m_done = QImage();
}

Outcome SaneScanner::scan(const Request &request, const std::atomic<bool> *cancel)
{
    PictureSink sink;
    const ScanResult result = scan(request, sink, cancel);
    Outcome outcome;
    outcome.failure = result.failure;
    outcome.detail = result.detail;
    if (result.failure == Failure::None)
        outcome.image = sink.picture();
    return outcome;
}

}  // namespace scanner
