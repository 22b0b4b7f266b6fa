// Document object, engine start, locking, revisions, page metrics, opening,
// saving, copies and working copies.

#include "pdf/pdfdocument.h"

#include "pdf/atomicfile.h"
#include "pdf/lostkerning.h"
#include "pdf/pdfcompact.h"
#include "pdf/pdffonts.h"
#include "pdf/pdfium_internal.h"
#include "text/coretranslation.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>
#include <map>
#include <mutex>
#include <sys/stat.h>

using namespace pdfinternal;

// Keeps one engine document per object together with the bytes it was loaded from, and takes it
// through opening, changing, saving and copying. This mutex is shared by all documents and guards
// calls into the engine; methods ending in Unlocked expect it to be held. Two inner locks are
// taken after it: m_stateLock for paths, errors and damage flags, m_metricsLock for page counts,
// sizes and revisions. Loading stores the handle, resets the metrics, raises the revision and then
// records the source, in that order. Saving writes a packed copy through AtomicFile and may reload
// it, while workingCopy and adoptWorkingCopy hand a changed duplicate back by swapping.
QMutex PdfDocument::m_mutex;

namespace {

// Files are read whole into memory; beyond this size opening is refused.
constexpr qint64 kMaxOpenBytes = qint64(4) << 30;
// The engine's reason for refusing a protected file without its password.
constexpr unsigned long kEnginePasswordError = 4;

// Filled when the engine fails to load and reported by later attempts to open or create a
// document.
QString g_engineError;

// A page's size in points without loading the page; A4 when unreadable.
QSizeF enginePageSize(FPDF_DOCUMENT doc, int page)
{
    FS_SIZEF size{};
    if (doc && api().FPDF_GetPageSizeByIndexF(doc, page, &size))
        return QSizeF(double(size.width), double(size.height));
    return QSizeF(595, 842);
}

// Starts the engine once per process; called with the engine mutex held.
bool ensurePdfium()
{
    static std::once_flag once;
    // A failed load returns normally, so call_once counts it as done and does not try again:
    // g_pdfium stays null for the rest of the process.
    std::call_once(once, [] {
        QString error;
        if (!loadPdfiumApi(&error)) {
            g_engineError = error;
            qWarning().noquote() << error;
            return;
        }
        FPDF_LIBRARY_CONFIG config{};
        config.version = 3;
        api().FPDF_InitLibraryWithConfig(&config);
    });
    return g_pdfium != nullptr;
}

}  // namespace

namespace pdfinternal {

// Gives UTF-16 units with a closing zero, which the engine uses to find the end. "A" becomes 0x41,
// 0; empty text becomes a single 0; a character outside the basic plane stays as its two
// surrogates.
QList<ushort> toPdfWide(const QString &text)
{
    QList<ushort> out;
    out.reserve(text.size() + 1);
    for (QChar c : text)
        out.append(c.unicode());
    out.append(0);
    return out;
}

namespace {
// Every lent page; read and changed only under the engine mutex.
std::vector<LentTextPage *> &lentTextPages()
{
    // The list does not own its entries: the constructor adds an object's address and the
    // destructor takes it out. Being local to the function, it is built on first use, whatever the
    // start-up order of other globals.
    static std::vector<LentTextPage *> pages;
    return pages;
}
}  // namespace

LentTextPage::LentTextPage(FPDF_DOCUMENT doc, TextPageLoad loaded)
    : m_doc(doc), m_loaded(std::move(loaded))
{
    lentTextPages().push_back(this);
}

// Leaves the list before the members are destroyed, so closeAllOf cannot reach an object that is
// half gone. The engine mutex must be held here as well.
LentTextPage::~LentTextPage()
{
    auto &pages = lentTextPages();
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

// Empties the loans of one document while their holders still exist. The objects stay listed with
// a null document until their own destructors run, so a holder may outlive the document it
// borrowed from.
void LentTextPage::closeAllOf(FPDF_DOCUMENT doc)
{
    for (LentTextPage *lent : lentTextPages()) {
        if (lent->m_doc != doc)
            continue;
        lent->m_loaded.text.reset();  // before its page
        lent->m_loaded.page.reset();
        lent->m_doc = nullptr;
    }
}

namespace {
// Read and changed only under the engine mutex, like the handles it is keyed by.
std::map<FPDF_DOCUMENT, QByteArray> &documentPasswords()
{
    static std::map<FPDF_DOCUMENT, QByteArray> passwords;
    return passwords;
}
}  // namespace

// A null handle or an empty password adds no entry, so a failed load can be passed in without a
// check.
void noteDocumentPassword(FPDF_DOCUMENT doc, const QByteArray &password)
{
    if (doc && !password.isEmpty())
        documentPasswords()[doc] = password;
}

// An empty result means either that the document needs no password or that none was noted for it.
QByteArray documentPassword(FPDF_DOCUMENT doc)
{
    const auto known = documentPasswords().find(doc);
    return known == documentPasswords().end() ? QByteArray() : known->second;
}

// Loads bytes saved from `source`, which may still be protected, with the password `source` was
// opened with. The engine goes on reading from `bytes` while the result is open, so the caller
// must keep that buffer alive and unchanged. Gives null when loading fails.
FPDF_DOCUMENT loadCopyOf(FPDF_DOCUMENT source, const QByteArray &bytes)
{
    const auto known = documentPasswords().find(source);
    const QByteArray password
        = known == documentPasswords().end() ? QByteArray() : known->second;
    FPDF_DOCUMENT doc = api().FPDF_LoadMemDocument64(
        bytes.constData(), size_t(bytes.size()), password.isEmpty() ? nullptr : password.constData());
    noteDocumentPassword(doc, password);
    return doc;
}

// The order matters: lent pages and fonts belong to the document and have to go before it is
// closed. The password entry is erased too, since a later document may get the same address as its
// handle and would inherit the password. The engine mutex must be held.
void closeDocument(FPDF_DOCUMENT doc)
{
    if (!doc)
        return;
    documentPasswords().erase(doc);
    LentTextPage::closeAllOf(doc);
    releaseDocumentFonts(doc);
    api().FPDF_CloseDocument(doc);
}

QString pdfiumErrorString(unsigned long code)
{
    switch (code) {
    case 0: return coreTranslate(QStringLiteral("Ошибок нет"));
    case 2: return coreTranslate(QStringLiteral("Не удалось прочитать файл"));
    case 3: return coreTranslate(QStringLiteral("Файл повреждён или не является документом PDF"));
    case 4: return coreTranslate(QStringLiteral("Документ защищён паролем"));
    case 5: return coreTranslate(QStringLiteral("Защита документа не позволяет это сделать"));
    case 6: return coreTranslate(QStringLiteral("Страница повреждена"));
    default: return coreTranslate(QStringLiteral("Внутренняя ошибка обработки PDF"));
    }
}

// Reads the engine's last error, so it has to be called before another engine call replaces that
// value.
QString pdfiumErrorString()
{
    return pdfiumErrorString(api().FPDF_GetLastError());
}

namespace {
int writePdfBlock(FPDF_FILEWRITE *self, const void *data, unsigned long size)
{
    // The engine passes back the address of `base`, which is also the address of the whole writer
    // as long as `base` stays its first member.
    auto *writer = reinterpret_cast<PdfWriter *>(self);
    if (!writer || !writer->device)
        return 0;
    const qint64 n = writer->device->write(static_cast<const char *>(data), qint64(size));
    // A short write counts as failure, and the zero makes the engine give up the save.
    return n == qint64(size) ? 1 : 0;
}
}  // namespace

// The writer keeps plain pointers, so the device must stay open and the writer alive until the
// save returns.
void initPdfWriter(PdfWriter &writer, QIODevice *device)
{
    writer.base.version = 1;
    writer.base.WriteBlock = &writePdfBlock;
    writer.device = device;
}

bool saveDocumentTo(FPDF_DOCUMENT doc, QIODevice *device, FPDF_DWORD flags)
{
    PdfWriter writer;
    initPdfWriter(writer, device);
    return api().FPDF_SaveAsCopy(doc, &writer.base, flags) != 0;
}

// Writes the document to memory first, because packing needs the whole file, and then puts one
// finished version on the device. EngineFailed comes from the first stage and WriteFailed from the
// device, which lets callers tell the two apart. A failure to pack is logged and does not fail the
// write.
PackedWrite writePackedCopy(FPDF_DOCUMENT doc, QIODevice *device, FPDF_DWORD flags)
{
    QByteArray written;
    {
        QBuffer buffer(&written);
        if (!buffer.open(QIODevice::WriteOnly) || !saveDocumentTo(doc, &buffer, flags))
            return PackedWrite::EngineFailed;
    }
    // An older file is raised to 1.5 to hold object streams (the engine
    // writes a regenerated page in more words than most producers, and the
    // streams pack them back), unless it claims PDF/A or PDF/X, whose
    // versions are fixed: that one stays as the engine wrote it.
    pdfcompact::Options options;
    // An encrypted document is written encrypted, so qpdf needs the password to read it back.
    options.password = documentPassword(doc);
    // The claim is checked only for old headers. A 1.4 file without a claim is packed, a 1.4 file
    // with one is written as it is, and a 1.7 file is packed without being asked.
    if (!pdfcompact::versionAllowsObjectStreams(written)
        && pdfcompact::claimsFixedVersion(written, options.password))
        return device->write(written) == written.size() ? PackedWrite::Written
                                                        : PackedWrite::WriteFailed;
    QString why;
    const QByteArray packed = pdfcompact::compact(written, options, &why);
    if (packed.isEmpty())
        qWarning().noquote() << "Saved without packing:" << why;
    // The engine's own file is whole and valid: it stands whenever packing
    // failed. A packed file is taken even when no smaller, so that saving the
    // same content gives the same file whatever it was read from.
    const QByteArray &chosen = packed.isEmpty() ? written : packed;
    return device->write(chosen) == chosen.size() ? PackedWrite::Written
                                                   : PackedWrite::WriteFailed;
}

}  // namespace pdfinternal

// A failed engine start is not reported here; it shows up as the error of the first open or
// create.
PdfDocument::PdfDocument()
{
    QMutexLocker lock(&m_mutex);
    ensurePdfium();
}

PdfDocument::~PdfDocument()
{
    // Called before the lock is taken: the engine mutex is not recursive, so a listener that locks
    // it would hang if this line stood below the next.
    notifyDocumentClosed(this);
    QMutexLocker lock(&m_mutex);
    forgetSearchTexts(this);
    // The exchange takes the handle out of m_doc before it is closed, so a reader of the atomic
    // does not pick up a closed document. The bytes are cleared afterwards, because the engine
    // reads from them until the close.
    if (DocHandle d = m_doc.exchange(nullptr))
        closeDocument(reinterpret_cast<FPDF_DOCUMENT>(d));
    m_bytes.clear();
    {
        QWriteLocker lock(&m_metricsLock);
        m_sourceDoc = nullptr;
    }
    clearPageMetrics();
}

QString PdfDocument::lastError() const
{
    QMutexLocker lock(&m_stateLock);
    return m_lastError;
}

QString PdfDocument::filePath() const
{
    QMutexLocker lock(&m_stateLock);
    return m_filePath;
}

void PdfDocument::setLastError(const QString &text)
{
    QMutexLocker lock(&m_stateLock);
    m_lastError = text;
}

void PdfDocument::setFilePath(const QString &path)
{
    QMutexLocker lock(&m_stateLock);
    m_filePath = path;
}

void PdfDocument::close()
{
    notifyDocumentClosed(this);
    QMutexLocker lock(&m_mutex);
    dropDoc();
    setFilePath(QString());
    m_modified = false;
    // With no document left this gives a new revision and an empty list of page revisions, so that
    // holders of the old revision notice the change.
    touchUnlocked(-1);
}

PdfDocument::Revision PdfDocument::revision() const
{
    // Not the engine lock: the window asks while a search or a recognition
    // holds the engine for a whole page. Revisions are written with both
    // locks held, so either one is enough to read them.
    QReadLocker lock(&m_metricsLock);
    return Revision{m_revision, m_pageRevisions};
}

int PdfDocument::pageCount() const
{
    QReadLocker lock(&m_metricsLock);
    return m_pageCount;
}

QSizeF PdfDocument::cachedPageSize(int page, bool *known) const
{
    QReadLocker lock(&m_metricsLock);
    *known = true;
    // A page outside the range has a final answer, the invalid size, and counts as known so that
    // callers do not turn to the engine for it. Inside the range, an invalid entry means the size
    // has not been read yet.
    if (page < 0 || page >= m_pageSizes.size())
        return QSizeF(-1, -1);
    *known = m_pageSizes.at(page).isValid();
    return m_pageSizes.at(page);
}

// Sizes already read are served without the engine mutex, so a caller does not wait behind long
// engine work for them.
QSizeF PdfDocument::pageSize(int page) const
{
    bool known = false;
    const QSizeF size = cachedPageSize(page, &known);
    if (known)
        return size;
    QMutexLocker lock(&m_mutex);
    return pageSizeUnlocked(page);
}

QSizeF PdfDocument::pageSizeUnlocked(int page) const
{
    // Asked again because another thread may have read the size while this one waited for the
    // engine mutex.
    bool known = false;
    const QSizeF size = cachedPageSize(page, &known);
    if (known)
        return size;
    // Sizes are read when first asked for, a run of pages at a time: opening
    // a long document does not wait for all of them, and a caller walking
    // every page takes the engine lock only now and then.
    constexpr int kRun = 128;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    QList<QSizeF> sizes;
    // For page 200 of 300 the end is min(328, 300) = 300, so 200 to 299 are read. The list can be
    // looked at without the metrics lock because its length changes only under the engine mutex,
    // which is held.
    const int end = std::min<int>(page + kRun, int(m_pageSizes.size()));
    for (int i = page; i < end; ++i)
        sizes.append(enginePageSize(doc, i));
    // Taken after the engine calls, so readers of cached sizes are blocked just for the copying.
    QWriteLocker lock(&m_metricsLock);
    for (int i = page; i < end; ++i)
        if (!m_pageSizes.at(i).isValid())
            m_pageSizes[i] = sizes.at(i - page);
    return m_pageSizes.at(page);
}

// Does nothing without a document. A valid page index marks that page, and any other value marks
// the whole document.
void PdfDocument::markModified(int page)
{
    QMutexLocker lock(&m_mutex);
    if (!m_doc.load())
        return;
    m_modified = true;
    touchUnlocked(page);
}

void PdfDocument::markDiffersFromFile()
{
    QMutexLocker lock(&m_mutex);
    if (!m_doc.load())
        return;
    // Only the flag is set; revisions stay as they are, so views of the pages remain current.
    m_modified = true;
    // The file was just written by this program (a working copy saved over
    // it): later saves replace that file.
    const QString path = filePath();
    if (!path.isEmpty())
        noteOwnFileUnlocked(path);
}

// Call it after m_doc and m_bytes are set, since both are read here. A valid page with an
// unchanged count clears one entry: with 10 pages and page 3 changed, the other nine sizes stay.
// If the count is now 11, indices may have moved and the whole list starts afresh.
void PdfDocument::refreshPageMetricsUnlocked(int page)
{
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    // The face map learns the file a newly loaded document came from (it
    // keeps the first one it is told for an engine document).
    noteDocumentSource(doc, m_bytes);
    const int count = doc ? std::max(0, api().FPDF_GetPageCount(doc)) : 0;
    QWriteLocker lock(&m_metricsLock);
    if (page >= 0 && count == m_pageCount && page < m_pageSizes.size()) {
        // One page changed: only its size is read again, when asked for.
        m_pageSizes[page] = QSizeF();
        return;
    }
    m_pageCount = count;
    m_pageSizes = QList<QSizeF>(count, QSizeF());  // not read yet
}

// Records which document m_bytes stands for and the revision at which they matched. It has to
// follow touchUnlocked: pages stamped 5 at loading match a source revision of 5, while a page
// edited later is stamped 6 and no longer counts as unchanged.
void PdfDocument::noteSourceUnlocked()
{
    QWriteLocker lock(&m_metricsLock);
    m_sourceDoc = m_doc.load();
    m_sourceRevision = m_revision;
}

void PdfDocument::touchUnlocked(int page)
{
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    // From revision 7, touching page 2 makes the document's revision 8 and stamps that page 8,
    // while the others keep their older numbers. An index out of range falls through, and every
    // page gets the new number.
    if (page >= 0 && page < m_pageRevisions.size()) {
        {
            QWriteLocker lock(&m_metricsLock);
            ++m_revision;
            m_pageRevisions[page] = m_revision;
        }
        notePageWritten(doc, page);
        return;
    }
    const int count = doc ? std::max(0, api().FPDF_GetPageCount(doc)) : 0;
    QWriteLocker lock(&m_metricsLock);
    ++m_revision;
    m_pageRevisions = QList<quint64>(count, m_revision);
}

// The closing step of a change in the engine document, run with the mutex held. A negative page
// stands for a change to the whole document. The metrics are refreshed before the revision rises,
// so whoever sees the new revision finds the new page count.
void PdfDocument::finishChangeUnlocked(int page)
{
    if (page < 0)
        notePagesChanged(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), false);
    refreshPageMetricsUnlocked(page);
    m_modified = true;
    touchUnlocked(page);
}

void PdfDocument::clearPageMetrics()
{
    QWriteLocker lock(&m_metricsLock);
    m_pageCount = 0;
    m_pageSizes.clear();
}

QString PdfDocument::damageWarning() const
{
    QMutexLocker lock(&m_stateLock);
    return m_damageWarning;
}

// The permission lasts until the next successful save or until the document is replaced.
void PdfDocument::allowSavingOverDamagedFile()
{
    QMutexLocker lock(&m_stateLock);
    m_damagedOverwriteAllowed = true;
}

// Brings the object to a state without a document but leaves the path, the modified flag and the
// revisions to the caller. As in the destructor, the bytes are cleared after the engine has closed
// the document that reads them.
void PdfDocument::dropDoc()
{
    {
        QMutexLocker lock(&m_stateLock);
        m_damageWarning.clear();
        m_damagedOverwriteAllowed = false;
    }
    m_passwordRequired = false;
    m_fileKnown = false;
    forgetSearchTexts(this);
    if (DocHandle d = m_doc.exchange(nullptr))
        closeDocument(reinterpret_cast<FPDF_DOCUMENT>(d));
    m_bytes.clear();
    clearPageMetrics();
}

bool PdfDocument::open(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    return loadFromFileUnlocked(path);
}

bool PdfDocument::open(const QString &path, const QString &password)
{
    QMutexLocker lock(&m_mutex);
    return loadFromFileUnlocked(path, password.toUtf8());
}

PdfDocument::FileFacts PdfDocument::fileFacts() const
{
    QMutexLocker lock(&m_mutex);
    FileFacts facts;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return facts;
    int version = 0;
    // A document without a readable version leaves the default in place.
    if (api().FPDF_GetFileVersion(doc, &version) && version > 0)
        facts.version = version;
    facts.securityRevision = api().FPDF_GetSecurityHandlerRevision(doc);
    // The engine gives -1 for a document without protection, so zero and above mean it is
    // encrypted.
    facts.encrypted = facts.securityRevision >= 0;
    const unsigned long permissions = api().FPDF_GetDocPermissions(doc);
    facts.canPrint = (permissions & PERMIT_PRINT) != 0;
    facts.canCopy = (permissions & PERMIT_COPY) != 0;
    facts.canModify = (permissions & PERMIT_MODIFY) != 0;
    return facts;
}

// The previous document is dropped first, so after a failure nothing is open. Needs the engine
// mutex.
bool PdfDocument::loadFromFileUnlocked(const QString &path, const QByteArray &password)
{
    dropDoc();
    setLastError(QString());
    if (!g_pdfium) {
        setLastError(g_engineError);
        return false;
    }

    // Only regular files are read: a pipe or device could block or never end.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // A failing stat is no error yet: opening the file below fails for the same reason and
    // supplies the system's message.
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            setLastError(coreTranslate(QStringLiteral("Это не обычный файл: %1")).arg(path));
            return false;
        }
        if (st.st_size > kMaxOpenBytes) {
            setLastError(
                coreTranslate(QStringLiteral("Файл слишком большой для открытия: %1")).arg(path));
            return false;
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(file.errorString());
        return false;
    }
    struct stat opened {};
    // The identity is taken from the open handle and not from the path, so it belongs to the file
    // being read even if another one takes over the name meanwhile.
    const bool identified = ::fstat(file.handle(), &opened) == 0;
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        setLastError(coreTranslate(QStringLiteral("Файл пуст или не удалось прочитать данные.")));
        return false;
    }
    // Stored in the member before loading because the engine keeps a pointer into this buffer for
    // as long as the document is open. m_bytes must not be altered while m_doc is set.
    m_bytes = std::move(bytes);
    FPDF_DOCUMENT doc = api().FPDF_LoadMemDocument64(
        m_bytes.constData(), size_t(m_bytes.size()),
        password.isEmpty() ? nullptr : password.constData());
    if (!doc) {
        const unsigned long code = api().FPDF_GetLastError();
        const QString error = pdfiumErrorString(code);
        setLastError(error);
        m_bytes.clear();
        // Lets the caller tell a missing or wrong password from other failures and ask for one.
        m_passwordRequired = code == kEnginePasswordError;
        qWarning().noquote() << "Cannot open document:" << error;
        return false;
    }
    // Kept for later, when saved copies of this document have to be opened again.
    noteDocumentPassword(doc, password);
    m_doc = reinterpret_cast<DocHandle>(doc);
    setFilePath(path);
    // The device and inode tell a later save which file it expects to replace.
    m_fileKnown = identified;
    m_fileDevice = quint64(opened.st_dev);
    m_fileInode = quint64(opened.st_ino);
    m_modified = false;
    refreshPageMetricsUnlocked();
    touchUnlocked(-1);
    noteSourceUnlocked();
    // Has to come last: it reads the path, the page count and the bytes set above.
    noteDamageUnlocked(password);
    return true;
}

void PdfDocument::noteDamageUnlocked(const QByteArray &password)
{
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    const int pages = pageCount();
    const QString name = QFileInfo(filePath()).fileName();
    QString warning;
    if (pages == 0) {
        warning = coreTranslate(QStringLiteral(
            "В файле «%1» не найдено ни одной страницы: вероятно, он повреждён. "
            "Сохранение поверх него может уничтожить то, что в нём осталось."))
                      .arg(name);
    } else if (!api().FPDF_DocumentHasValidCrossReferenceTable(doc)) {
        // The engine rebuilt the file's table of objects; what another
        // reader makes of it tells whether the rebuild lost pages.
        const int found = pdfcompact::pageCountOfAnotherReader(m_bytes, password);
        if (found > pages)
            warning = coreTranslate(QStringLiteral(
                "Файл «%1» повреждён: прочитано страниц — %2 из %3. "
                "Сохранение поверх него может уничтожить остальные."))
                          .arg(name)
                          .arg(pages)
                          .arg(found);
    }
    QMutexLocker lock(&m_stateLock);
    m_damageWarning = warning;
    m_damagedOverwriteAllowed = false;
}

bool PdfDocument::openBytes(const QByteArray &data)
{
    notifyDocumentClosed(this);
    QMutexLocker lock(&m_mutex);
    dropDoc();
    setFilePath(QString());
    if (!g_pdfium) {
        setLastError(g_engineError);
        return false;
    }
    // Shares the caller's buffer, and the member's reference keeps it alive for the engine.
    m_bytes = data;
    FPDF_DOCUMENT doc = api().FPDF_LoadMemDocument64(m_bytes.constData(),
                                                     size_t(m_bytes.size()), nullptr);
    if (!doc) {
        setLastError(pdfiumErrorString());
        m_bytes.clear();
        return false;
    }
    m_doc = reinterpret_cast<DocHandle>(doc);
    m_modified = false;
    refreshPageMetricsUnlocked();
    touchUnlocked(-1);
    noteSourceUnlocked();
    return true;
}

bool PdfDocument::createEmpty()
{
    QMutexLocker lock(&m_mutex);
    dropDoc();
    if (!g_pdfium) {
        setLastError(g_engineError);
        return false;
    }
    FPDF_DOCUMENT doc = api().FPDF_CreateNewDocument();
    if (!doc) {
        setLastError(pdfiumErrorString());
        return false;
    }
    m_doc = reinterpret_cast<DocHandle>(doc);
    refreshPageMetricsUnlocked();
    setFilePath(QString());
    // No file holds this document yet, so it counts as modified from the start.
    m_modified = true;
    touchUnlocked(-1);
    return true;
}

// Writes to `path` without changing the document, its path or its modified flag. The optional flag
// is set only when the engine itself could not write; other failures give a plain false.
bool PdfDocument::writeCopyUnlocked(const QString &path, unsigned long flags,
                                    bool *engineFailed) const
{
    // Shared by the const writers; reports nothing through m_lastError.
    if (engineFailed)
        *engineFailed = false;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    AtomicFile out(path);
    const bool ownFile = isOwnFile(path);
    // When the target is the document's own file, the known identity goes along so that a
    // different file under that name can be noticed.
    if (ownFile && m_fileKnown)
        out.setExpectedFile(m_fileDevice, m_fileInode);
    if (!out.open(nullptr))
        return false;
    const PackedWrite written = writePackedCopy(doc, out.device(), flags);
    if (written != PackedWrite::Written) {
        if (engineFailed)
            *engineFailed = written == PackedWrite::EngineFailed;
        return false;
    }
    if (!out.commit(nullptr))
        return false;
    // The replaced file has a new inode, so the stored identity is renewed for the next save.
    if (ownFile)
        noteOwnFileUnlocked(path);
    return true;
}

namespace {
// A save's failure names the file unless its reason already does.
QString saveFailure(const QString &path, const QString &reason)
{
    // Both values go into one arg call, so a path that itself contains "%2" is not filled in a
    // second time.
    return reason.contains(path) ? reason : QStringLiteral("%1: %2").arg(path, reason);
}
}  // namespace

// Writes the whole document to `path` and makes that its file. When the path is the current one,
// the document is also reloaded from the result, so that memory and disk match. Up to the commit a
// failure leaves the open document as it was and sets the last error.
bool PdfDocument::save(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    setLastError(QString());
    const QList<quint64> pageRevisions = m_pageRevisions;
    const QString currentPath = filePath();
    // QFileInfo compares the files behind the names, so two spellings of one path count as the
    // same file.
    const bool replacing = !currentPath.isEmpty() && QFileInfo(currentPath) == QFileInfo(path);
    {
        QMutexLocker state(&m_stateLock);
        // Only writing over the damaged file is refused; another name is accepted without
        // permission.
        if (replacing && !m_damageWarning.isEmpty() && !m_damagedOverwriteAllowed) {
            m_lastError = coreTranslate(QStringLiteral(
                "Файл «%1» повреждён, и документ не записан поверх него. "
                "Сохраните его под другим именем."))
                              .arg(QFileInfo(path).fileName());
            return false;
        }
    }

    // The new file is complete and synced before it takes the target's name;
    // until then the file on disk is untouched.
    AtomicFile out(path);
    if (replacing && m_fileKnown)
        out.setExpectedFile(m_fileDevice, m_fileInode);
    QString error;
    if (!out.open(&error)) {
        setLastError(saveFailure(path, error));
        return false;
    }
    if (writePackedCopy(doc, out.device(), SAVE_NONE) != PackedWrite::Written) {
        // Fetched before the discard. An empty text means the device reported nothing, so the
        // engine's error is used instead.
        const QString writeError = out.writeError();
        out.discard();
        setLastError(saveFailure(path, writeError.isEmpty() ? pdfiumErrorString() : writeError));
        return false;
    }
    if (!out.commit(&error)) {
        setLastError(saveFailure(path, error));
        return false;
    }

    if (replacing) {
        // Read the document back from the file just written; should that fail
        // the in-memory document (identical content) stays open.
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        FPDF_DOCUMENT fresh = bytes.isEmpty() ? nullptr : loadCopyOf(doc, bytes);
        if (fresh) {
            // Both documents must be open here, as knowledge passes from the old one to the new;
            // closing `doc` has to wait until after it.
            carryFaceKnowledge(doc, fresh);
            forgetSearchTexts(this);
            closeDocument(doc);
            m_doc = reinterpret_cast<DocHandle>(fresh);
            // Moving the array keeps its memory where it is, so `fresh` goes on reading from a
            // valid buffer. The old bytes are freed here, after the document that used them was
            // closed.
            m_bytes = std::move(bytes);
            refreshPageMetricsUnlocked();
        }
    }
    setFilePath(path);
    noteOwnFileUnlocked(path);
    m_modified = false;
    {
        // The document's file is now one this program wrote whole.
        QMutexLocker state(&m_stateLock);
        m_damageWarning.clear();
        m_damagedOverwriteAllowed = false;
    }
    QWriteLocker revisions(&m_metricsLock);
    // Saving does not alter what the pages show, so they keep their numbers while the document's
    // own revision rises: from 5 to 7 when replacing, to 6 under another name.
    m_pageRevisions = pageRevisions;
    // One step for the write, one more when the file was read back.
    m_revision += replacing ? 2 : 1;
    // The source revision is now above each page's number, so the pages count as unchanged from
    // m_bytes until they are next edited. After a save under another name the older source stays
    // valid, because m_bytes were not replaced.
    if (replacing && reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()) != doc) {
        // Read back from the file just written: m_bytes load this document.
        m_sourceDoc = m_doc.load();
        m_sourceRevision = m_revision;
    }
    return true;
}

bool PdfDocument::isOwnFile(const QString &path) const
{
    const QString current = filePath();
    // A document without a path has no own file, so the comparison is not even tried.
    return !current.isEmpty() && QFileInfo(current) == QFileInfo(path);
}

// If stat fails the identity is marked unknown, and the next save goes ahead without an expected
// file.
void PdfDocument::noteOwnFileUnlocked(const QString &path) const
{
    struct stat written {};
    m_fileKnown = ::stat(QFile::encodeName(path).constData(), &written) == 0;
    m_fileDevice = quint64(written.st_dev);
    m_fileInode = quint64(written.st_ino);
}

bool PdfDocument::saveAs(const QString &path)
{
    return save(path);
}

// Leaves the last error alone as well, so the result is the only sign of failure.
bool PdfDocument::saveCopy(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return writeCopyUnlocked(path, SAVE_NO_INCREMENTAL, nullptr);
}

std::shared_ptr<PdfDocument> PdfDocument::workingCopy() const
{
    // Created before the lock is taken, because the constructor locks the same static mutex and
    // would otherwise wait for itself. The declaration order also serves the early returns: the
    // lock is released first, then the copy's destructor can take it.
    auto copy = std::make_shared<PdfDocument>();
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return {};
    {
        QBuffer buffer(&copy->m_bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return {};
        // Written by the engine without packing, since these bytes stay in memory.
        if (!saveDocumentTo(doc, &buffer, SAVE_NO_INCREMENTAL))
            return {};
    }
    copy->setFilePath(filePath());
    copy->m_fileKnown = m_fileKnown;
    copy->m_fileDevice = m_fileDevice;
    copy->m_fileInode = m_fileInode;
    copy->m_modified = m_modified.load();
    // The copy starts from the same revision, which lets adoptWorkingCopy judge later whether the
    // original moved on.
    copy->m_revision = m_revision;
    copy->m_pageRevisions = m_pageRevisions;
    // From here on the copy's bytes belong to the loaded document and must stay as they are.
    FPDF_DOCUMENT loaded = loadCopyOf(doc, copy->m_bytes);
    if (!loaded)
        return {};
    copy->m_doc = reinterpret_cast<DocHandle>(loaded);
    carryFaceKnowledge(doc, loaded);
    copy->refreshPageMetricsUnlocked();
    return copy;
}

// Exchanges the two documents instead of copying, so it costs no engine work. The former document
// ends up in `copy` and is closed when that object goes. It refuses when the paths differ or when
// the revision is not the expected one, as the changes would then land on another state; without
// an expected revision that last check is skipped.
bool PdfDocument::adoptWorkingCopy(PdfDocument &copy, std::optional<quint64> expectedRevision)
{
    if (&copy == this)
        return false;
    QMutexLocker lock(&m_mutex);
    if (!copy.m_doc.load() || copy.filePath() != filePath())
        return false;
    if (expectedRevision && *expectedRevision != m_revision)
        return false;
    forgetSearchTexts(this);
    forgetSearchTexts(&copy);
    {
        // Both locks are held for the whole exchange, so no reader sees a new page count with old
        // sizes.
        QWriteLocker mine(&m_metricsLock);
        QWriteLocker theirs(&copy.m_metricsLock);
        DocHandle ours = m_doc.load();
        m_doc = copy.m_doc.load();
        copy.m_doc = ours;
        // The bytes travel with their document; swapping exchanges the buffers without moving
        // them, so both engine documents keep valid pointers.
        m_bytes.swap(copy.m_bytes);
        const bool modified = m_modified.load();
        m_modified = copy.m_modified.load();
        copy.m_modified = modified;
        std::swap(m_pageCount, copy.m_pageCount);
        m_pageSizes.swap(copy.m_pageSizes);
        m_pageRevisions.swap(copy.m_pageRevisions);
        const quint64 oldRevision = m_revision;
        // The new number exceeds both old ones, so neither side's earlier revision can be mistaken
        // for it: 12 here and 15 in the copy give 16, and the copy is left with 12.
        m_revision = std::max(oldRevision, copy.m_revision) + 1;
        copy.m_revision = oldRevision;
    }
    setLastError(QString());
    return true;
}

// Copies the listed pages, counted from 0 and in the order given, into a new document and writes
// that to `path`. The open document is not changed, and failures are reported by the result alone.
bool PdfDocument::extractPageSubset(const QList<int> &pages, const QString &path)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || pages.isEmpty())
        return false;
    DocumentHolder subset(api().FPDF_CreateNewDocument());
    if (!subset)
        return false;
    const std::vector<int> indices(pages.begin(), pages.end());
    if (!api().FPDF_ImportPagesByIndex(subset.get(), doc, indices.data(),
                                       static_cast<unsigned long>(indices.size()), 0))
        return false;
    AtomicFile out(path);
    if (!out.open(nullptr))
        return false;
    if (!saveDocumentTo(subset.get(), out.device(), SAVE_NONE))
        return false;
    return out.commit(nullptr);
}

// Shifts the text objects of a loaded page to where the source bytes place them. It changes the
// given page object in memory and does nothing unless m_bytes still describe that page. Needs the
// engine mutex.
void PdfDocument::restoreLostKerningUnlocked(FPDF_PAGE pdfPage, int page) const
{
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || !pdfPage || m_bytes.isEmpty())
        return;
    {
        QReadLocker lock(&m_metricsLock);
        // A page stamped later than the source was changed since loading, so the bytes no longer
        // describe it. With a source revision of 5, a page at 5 passes and one at 6 is left alone.
        // Changes to the whole document stamp every page, so `page` still means the same page in
        // the bytes.
        if (m_sourceDoc != m_doc.load() || page < 0 || page >= m_pageRevisions.size()
            || m_pageRevisions.at(page) > m_sourceRevision)
            return;
    }
    const std::vector<QPointF> shifts = pdfinternal::lostKerningShifts(m_bytes, documentPassword(doc), page);
    if (shifts.empty())
        return;
    std::vector<FPDF_PAGEOBJECT> texts;
    const int objects = api().FPDFPage_CountObjects(pdfPage);
    // Forms are not entered, which matches the top-level text objects that the shifts are listed
    // for.
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage, i);
        if (obj && api().FPDFPageObj_GetType(obj) == PAGEOBJ_TEXT)
            texts.push_back(obj);
    }
    // Objects that do not pair up one for one with the content's text are
    // left as the engine read them.
    if (texts.size() != shifts.size())
        return;
    // The matrix 1 0 0 1 x y is a pure move, so size and slant stay. Objects with no shift are not
    // touched.
    for (size_t i = 0; i < texts.size(); ++i)
        if (!shifts[i].isNull())
            api().FPDFPageObj_Transform(texts[i], 1, 0, 0, 1, shifts[i].x(), shifts[i].y());
}
