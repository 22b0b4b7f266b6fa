#pragma once
// The scan-image command's arguments, and its streaming road: a SANE
// scanner's page written as PNM while the device delivers it, with no
// picture in memory and nothing of Qt Gui. Qt Core only, so the scan probe
// (qorl-devtool-scan) can take this road without loading Gui; the picture
// road (filters, other formats, cameras, the demonstration scanner) is in
// cmd_scan.cpp.

#include "scan/scanbackend.h"

#include <QString>
#include <QStringList>

namespace devtool {

struct ScanImageRequest {
    QString device;
    QString output;
    ScanParams params;
    bool preview = false;
};

// Reads `scan-image ID OUT [options]`; false (with a printed error) for
// arguments it does not understand.
bool parseScanImage(const QStringList &args, ScanImageRequest *request);

// Scans on the streaming road when the request needs nothing else: a SANE
// device (SANE loads), no filter, a PNM name whose kind fits the mode.
// Returns false, having printed and written nothing, when the picture road
// must do it; else prints the command's answer and stores its exit code.
bool streamScanImage(const ScanImageRequest &request, int *code);

}  // namespace devtool
