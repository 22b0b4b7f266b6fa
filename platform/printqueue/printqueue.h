#pragma once
// A CUPS queue as the printing run needs it: a finished PDF file handed
// over whole with the job's options, as `lp` does, so the scheduler and the
// printer's own filters do the drawing. The CUPS library is opened at run
// time; where it is missing the caller draws the pages itself.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace printqueue {

using Option = QPair<QByteArray, QByteArray>; // IPP name and value, e.g. "copies", "2"

// Whether the CUPS library could be opened (once per process).
bool available(QString *detail = nullptr);

struct Submitted {
    bool ok = false;
    int jobId = 0;
    QString error; // the scheduler's or the library's words when !ok
};

// Sends `file` to `queue` as one job titled `title`. Blocks until the
// scheduler has taken the whole file (it reads a local file quickly; a
// remote server takes as long as the upload).
Submitted submitFile(
    const QString &queue, const QString &file, const QString &title, const QList<Option> &options);

} // namespace printqueue
