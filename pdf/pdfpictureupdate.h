#pragma once
// A picture laid over one page of a PDF file, written as a copy of the file
// that keeps its bytes untouched and appends an update: the page with its
// new content, the picture and a cross-reference section of the kind the
// file ends with. Nothing else of the file is read or written again, so the
// copy costs little more than copying the bytes, and what was there stays
// exactly as it was (a signature over the original bytes still covers them).
//
// Only for files that take such an update safely: not encrypted, starting
// with their header, their cross-reference data read as written (no
// repair), their page tree whole and not empty. open() says why not otherwise, and the
// caller writes a full copy through the engine instead.

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

class PdfPictureUpdate
{
public:
    PdfPictureUpdate();
    ~PdfPictureUpdate();
    PdfPictureUpdate(const PdfPictureUpdate &) = delete;
    PdfPictureUpdate &operator=(const PdfPictureUpdate &) = delete;

    // Reads the file's structure (cross-reference data, trailer and page
    // tree, not the pages' content). False, with the reason, when the file
    // cannot take an update safely.
    bool open(const QString &path, QString *why = nullptr);
    // The same, with the structure read and the copy to `outputPath`
    // started (as startCopy() does) on a helper thread. Returns once the
    // file is open and its size and date are taken, which write() checks it
    // against at the end, with the path still naming that very file:
    // whatever the caller reads of the file meanwhile (its hash, say) is
    // covered by that check. False when the file is
    // plainly no PDF that takes an update; ready() waits for the rest.
    bool openAndCopy(const QString &path, const QString &outputPath, QString *why = nullptr);
    // Waits for what openAndCopy() started; false, with the reason, when
    // the file cannot take an update after all or its copy did not start.
    bool ready(QString *why = nullptr);
    // After openAndCopy(), these wait for its structure read.
    int pageCount() const;
    // A page's size in points as the engine gives it: its crop box within
    // its media box, width and height swapped by a quarter turn.
    QSizeF pageSize(int page) const;
    // Starts the new file at `outputPath` with the source's bytes, a large
    // source copied on a thread of its own while the caller goes on (drawing
    // the picture, say); write() to the same path finishes it. Optional: write() starts the
    // copy itself when it was not started. Without a write, the started file
    // is dropped with this object and `outputPath` stays as it was.
    bool startCopy(const QString &outputPath, QString *error = nullptr);
    // Writes `outputPath` (replacing it only once complete and synced): the
    // source's bytes followed by an update drawing `picture` into `box`
    // (points in the page's space, origin lower left) over `page`. The
    // written file is read back before this returns true; on false nothing
    // was left at `outputPath` that was not there before.
    bool write(const QString &outputPath, int page, const QRectF &box, const QImage &picture,
        QString *error = nullptr);
    // Packs `picture` for the write() that follows, so the packing can run
    // while openAndCopy()'s work goes on; write() packs a picture itself
    // when it is another one. Needs no open file.
    bool preparePicture(const QImage &picture);
    // The same, told that `picture` equals the picture of cache key
    // `previous` outside the `changed` rectangles: when that was the last
    // picture packed in this process, only the rows of those rectangles
    // are compared with it to find what to pack again.
    bool preparePicture(const QImage &picture, qint64 previous, const QList<QRect> &changed);

private:
    struct State;
    struct Packed;
    bool openFile(const QString &path, QString *why);
    bool readStructure(QString *why);
    // startCopy() without waiting for the background opening: for that
    // opening itself.
    bool beginCopy(const QString &outputPath, QString *error);
    std::unique_ptr<State> d;
    std::unique_ptr<Packed> m_packed;
};
