// Comic archives (a ZIP of pictures) become one page per picture frame, in
// the natural order of the pictures' names. The archive is read in place,
// one picture entry at a time; every limit is checked while the entries are
// listed, so an archive that breaks one fails before any page is drawn.

#include "import/pagewriter.h"

#include "app/translation.h"

#include <QBuffer>
#include <QCollator>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <zip.h>

#include <algorithm>
#include <vector>

namespace PageImport {

namespace {

// Counts every entry, folders and other files included, and is checked before the listing loop
// starts.
constexpr zip_int64_t kMaxEntries = 10000;
constexpr zip_uint64_t kMaxEntryBytes = 64ull << 20;
// Limits the sum of the unpacked sizes of the pictures alone; skipped entries do not count towards
// it.
constexpr zip_uint64_t kMaxPictureBytes = 512ull << 20;

// index is the position in the archive and stays with the entry through sorting. Reading goes by
// it, so two entries of the same name remain distinct.
struct Entry {
    QString name;
    zip_uint64_t index = 0;
    zip_uint64_t size = 0;
};

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back, which suits one opened only
    // for reading.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

bool listPictures(zip_t *archive, std::vector<Entry> &entries, QString &error)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > kMaxEntries) {
        error = count < 0 ? uiTranslate(QStringLiteral("Повреждённый CBZ-архив."))
                          : uiTranslate(QStringLiteral("В архиве слишком много файлов."));
        return false;
    }
    const QStringList pictures = imageExtensions();
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A successful call may still leave fields unset, so the valid bits are tested too.
        // Without a size neither the limits nor the buffer in readEntry would have a basis.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !stat.name || !(stat.valid & ZIP_STAT_SIZE)) {
            error = uiTranslate(QStringLiteral("Повреждённый CBZ-архив."));
            return false;
        }
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // The extension is looked for in the last path part only, so a dot in a folder name does
        // not count: "v1.2/cover" has no extension and is skipped.
        const QString last = name.section(QLatin1Char('/'), -1);
        const int dot = last.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || !pictures.contains(last.mid(dot + 1).toLower()))
            continue;
        total += stat.size;
        // An oversized entry is refused by the first test, even if adding it made total wrap
        // round. The page limit is tested before the entry is added, so exactly kMaxPages pictures
        // still pass.
        if (stat.size > kMaxEntryBytes || total > kMaxPictureBytes
            || entries.size() >= size_t(kMaxPages)) {
            error = uiTranslate(QStringLiteral("CBZ-архив превышает ограничения размера или числа страниц."));
            return false;
        }
        entries.push_back({ name, zip_uint64_t(i), stat.size });
    }
    return true;
}

// Exactly the declared size: a shorter entry is damaged, and the bytes of a
// longer one past the declared size are never read.
bool readEntry(zip_t *archive, const Entry &entry, QByteArray &bytes, QString &error)
{
    zip_file_t *file = zip_fopen_index(archive, entry.index, 0);
    if (!file) {
        error = uiTranslate(QStringLiteral("Не удалось прочитать изображение CBZ."));
        return false;
    }
    // Sized from the declared length, which listPictures has already held to 64 MiB. The bytes
    // start uninitialised, so they may be used only once the loop has filled them all.
    bytes = QByteArray(qsizetype(entry.size), Qt::Uninitialized);
    zip_uint64_t filled = 0;
    while (filled < entry.size) {
        const zip_int64_t got = zip_fread(file, bytes.data() + filled, entry.size - filled);
        // zip_fread gives 0 at the end and -1 on an error; both stop the loop, and the shortfall
        // is judged below.
        if (got < 1)
            break;
        filled += zip_uint64_t(got);
    }
    // Closed before the check, so the handle is released on the failing path as well.
    const int closed = zip_fclose(file);
    if (filled < entry.size || closed != 0) {
        error = uiTranslate(QStringLiteral("Повреждено изображение CBZ."));
        return false;
    }
    return true;
}

// The archive's picture entries in the natural order of their names; null
// with the reason when it cannot be opened or breaks a limit.
Archive openPictures(const QString &path, std::vector<Entry> &entries, QString &error)
{
    int zipError = 0;
    Archive archive(zip_open(path.toUtf8().constData(), ZIP_RDONLY, &zipError));
    if (!archive) {
        error = uiTranslate(QStringLiteral("Не удалось открыть CBZ-архив."));
        return nullptr;
    }
    if (!listPictures(archive.get(), entries, error))
        return nullptr;
    QCollator collator { QLocale(QLocale::English) };
    // Numeric mode compares runs of digits as numbers, so "page2" comes before "page10". The fixed
    // English locale keeps the page order independent of the user's language.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as "A.jpg" and "a.jpg", keep their order in the archive.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const Entry &a, const Entry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return archive;
}

} // namespace

// Tries to build the PDF straight from the pictures' bytes without drawing them. The first page
// that is not Written ends the attempt, and its result is passed on, so NotPlain can come after
// earlier pages were added.
JpegPage writeComicPlain(const QString &path, const QString &pdfPath, const Options &options,
    QString &error)
{
    std::vector<Entry> entries;
    // Kept apart from error, so a fallback to the drawing path starts without a message already
    // set.
    QString reason;
    Archive archive = openPictures(path, entries, reason);
    if (!archive || entries.empty())
        return JpegPage::NotPlain; // the drawing path says why
    PlainJpegPdf pdf(pdfPath);
    for (const Entry &entry : entries) {
        // Cancelling returns Failed and leaves error as it was.
        if (isCancelled(options))
            return JpegPage::Failed;
        QByteArray bytes;
        if (!readEntry(archive.get(), entry, bytes, error))
            return JpegPage::Failed;
        const JpegPage page = pdf.addPage(bytes, error);
        if (page != JpegPage::Written)
            return page;
    }
    return pdf.finish() ? JpegPage::Written : JpegPage::Failed;
}

bool writeComic(const QString &path, QPdfWriter &writer, const Options &options, QString &error)
{
    std::vector<Entry> entries;
    Archive archive = openPictures(path, entries, error);
    if (!archive)
        return false;

    // One painter and one page counter serve all entries, since every picture adds its pages to
    // the same writer.
    QPainter painter;
    int pageCount = 0;
    bool ok = true;
    for (const Entry &entry : entries) {
        if (isCancelled(options)) {
            ok = false;
            break;
        }
        QByteArray bytes;
        if (!readEntry(archive.get(), entry, bytes, error)) {
            ok = false;
            break;
        }
        // The buffer reads bytes in place, so bytes must outlive both the buffer and the reader;
        // the order of declaration ensures it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!writeImagePages(reader, writer, painter, pageCount, options, error)) {
            ok = false;
            break;
        }
    }
    // Ends the painter after a failure too, but its own failure is reported only if all went well
    // before, so an earlier message is kept. Without any entries the painter was never started.
    if (painter.isActive() && !painter.end() && ok) {
        error = uiTranslate(QStringLiteral("Не удалось создать страницу PDF."));
        return false;
    }
    if (!ok)
        return false;
    // An archive without a single picture entry opens normally and skips the loop, so it is caught
    // here.
    if (pageCount == 0) {
        error = uiTranslate(QStringLiteral("В архиве нет поддерживаемых изображений."));
        return false;
    }
    return true;
}

} // namespace PageImport
