#pragma once
// A scan written as binary PGM (grey) or PPM (colour) while the device
// delivers it, as scanimage writes its file: no picture of the whole page in
// memory. The lines go to a new file of a unique name beside the output,
// which takes the output's name only after a complete, successful scan; a
// failed or cancelled scan removes the new file and leaves whatever the
// output held untouched. Qt Core only.

#include "platform/scanner/sanescanner.h"

#include <QByteArray>

namespace scanner {

class PnmFileSink : public FrameSink {
public:
    explicit PnmFileSink(const QString &path);
    ~PnmFileSink() override;  // abandons a file not finished
    PnmFileSink(const PnmFileSink &) = delete;
    PnmFileSink &operator=(const PnmFileSink &) = delete;

    // Makes the new file, so that a folder that cannot take it fails before
    // the device moves; begin() makes it when this was not called.
    bool prepare(QString *detail);

    bool begin(const FrameLayout &layout, QString *detail) override;
    bool take(const uchar *lines, int count, QString *detail) override;
    bool finish(int lines, QString *detail) override;
    void abandon() override;

    // The new file's name while it is written (empty before and after).
    QString temporaryPath() const;

private:
    bool failed(QString *detail, const QString &what);

    QByteArray m_path;
    QByteArray m_temporary;
    int m_fd = -1;
    FrameLayout m_layout;
    qsizetype m_heightAt = 0;    // where the height stands in the header
    qsizetype m_heightRoom = 0;  // the characters kept for it, its space before included
    qsizetype m_headerSize = 0;
};

}  // namespace scanner
