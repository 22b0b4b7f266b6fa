// Text search, links, the outline and the embedded signature records.

#include "pdf/pdfdocument.h"

#include "pdf/pdfium_internal.h"

#include <QHash>
#include <QMutexLocker>
#include <QReadLocker>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace pdfinternal;

namespace {

QRectF engineRect(double left, double top, double right, double bottom)
{
    return QRectF(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                  std::abs(top - bottom))
        .normalized();
}

// One rectangle around characters start .. start + count - 1.
QRectF searchResultRect(FPDF_TEXTPAGE textPage, int start, int count)
{
    const int rects = api().FPDFText_CountRects(textPage, start, count);
    QRectF result;
    for (int i = 0; i < rects; ++i) {
        double left = 0, top = 0, right = 0, bottom = 0;
        if (!api().FPDFText_GetRect(textPage, i, &left, &top, &right, &bottom))
            continue;
        const QRectF r = engineRect(left, top, right, bottom);
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        result = (result.width() == 0 && result.height() == 0) ? r : result.united(r);
    }
    return result;
}

bool usable(const QRectF &r) { return r.width() > 0 && r.height() > 0; }

// One hit with the engine index of its first character, for page order.
struct Hit {
    int first = 0;
    QRectF rect;
};

QList<Hit> engineSearch(FPDF_TEXTPAGE textPage, const QString &text, unsigned long flags)
{
    QList<Hit> hits;
    const QList<ushort> query = toPdfWide(text);
    SearchHolder search(api().FPDFText_FindStart(
        textPage, reinterpret_cast<FPDF_WIDESTRING>(query.constData()), flags, 0));
    if (!search)
        return hits;
    while (api().FPDFText_FindNext(search.get())) {
        const int first = api().FPDFText_GetSchResultIndex(search.get());
        const QRectF r = searchResultRect(textPage, first, api().FPDFText_GetSchCount(search.get()));
        if (usable(r))
            hits.append({first, r});
    }
    return hits;
}

// The box of the characters behind text[begin, end).
QRectF rangeRect(FPDF_TEXTPAGE textPage, const PageText &page, qsizetype begin,
                 qsizetype end)
{
    const int first = page.charAt[size_t(begin)];
    const int last = page.charAt[size_t(end - 1)];
    return searchResultRect(textPage, first, last - first + 1);
}

bool isWordBoundary(const QString &text, qsizetype begin, qsizetype end)
{
    return (begin == 0 || !text.at(begin - 1).isLetterOrNumber())
           && (end >= text.size() || !text.at(end).isLetterOrNumber());
}

// Hits that run over a word hyphenated at a line end, which the engine's own
// search cannot see because the hyphen stands between the two halves.
QList<Hit> hyphenatedHits(FPDF_TEXTPAGE textPage, const PageText &page, const QString &query,
                          unsigned long flags)
{
    QList<Hit> hits;
    if (page.joins.empty())
        return hits;
    const Qt::CaseSensitivity cs = (flags & MATCH_CASE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype length = query.size();
    for (const qsizetype join : page.joins) {
        qsizetype pos = page.text.indexOf(query, std::max<qsizetype>(0, join - length + 1), cs);
        for (; pos >= 0 && pos < join; pos = page.text.indexOf(query, pos + 1, cs)) {
            const qsizetype end = pos + length;
            if (end <= join || ((flags & MATCH_WHOLE_WORD) && !isWordBoundary(page.text, pos, end)))
                continue;
            const QRectF r = rangeRect(textPage, page, pos, end);
            if (usable(r))
                hits.append({page.charAt[size_t(pos)], r});
        }
    }
    return hits;
}

// Plain search: the engine's hits and those across hyphenated line ends, in
// page order.
QList<QRectF> plainSearch(FPDF_TEXTPAGE textPage, const PageText &page, const QString &query,
                          unsigned long flags)
{
    QList<Hit> hits = engineSearch(textPage, query, flags);
    const QList<Hit> more = hyphenatedHits(textPage, page, query, flags);
    if (!more.isEmpty()) {
        hits += more;
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit &a, const Hit &b) { return a.first < b.first; });
    }
    QList<QRectF> out;
    out.reserve(hits.size());
    for (const Hit &h : std::as_const(hits))
        out.append(h.rect);
    return out;
}

// A page's text as searching reads it, kept per page revision: searching
// again asks the engine only about pages that may hold a hit, and an
// expression runs over the kept text. Kept per document up to a budget; the
// entries go when the document's engine document is replaced or closed.
constexpr qint64 kSearchTextBudget = qint64(96) << 20;  // bytes per document

struct SearchTexts {
    QHash<int, std::shared_ptr<const SearchText>> pages;
    qint64 bytes = 0;
};

QMutex &searchTextLock()
{
    static QMutex lock;
    return lock;
}

QHash<const void *, SearchTexts> &searchTexts()
{
    static QHash<const void *, SearchTexts> texts;
    return texts;
}

qint64 searchTextBytes(const SearchText &kept)
{
    const PageText &text = kept.text;
    return qint64(text.text.size() + kept.folded.size()) * 2 + qint64(text.charAt.size()) * 4
           + qint64(text.joins.size()) * 8 + 128;
}

}  // namespace

namespace pdfinternal {

std::shared_ptr<const SearchText> keptSearchText(const void *document, FPDF_DOCUMENT doc, int page,
                                                 quint64 revision)
{
    QMutexLocker lock(&searchTextLock());
    const auto texts = searchTexts().constFind(document);
    if (texts == searchTexts().cend())
        return {};
    const auto it = texts->pages.constFind(page);
    if (it == texts->pages.cend() || !doc || (*it)->doc != doc || (*it)->revision != revision)
        return {};
    return *it;
}

std::shared_ptr<const SearchText> keepSearchText(const void *document, FPDF_DOCUMENT doc,
                                                 int page, quint64 revision, PageText text)
{
    QString folded = text.text.toLower();
    auto kept = std::make_shared<const SearchText>(
        SearchText{doc, revision, std::move(text), std::move(folded)});
    QMutexLocker lock(&searchTextLock());
    SearchTexts &texts = searchTexts()[document];
    const auto it = texts.pages.find(page);
    if (it != texts.pages.end()) {
        texts.bytes -= searchTextBytes(**it);
        texts.pages.erase(it);
    }
    const qint64 bytes = searchTextBytes(*kept);
    if (texts.bytes + bytes <= kSearchTextBudget) {
        texts.pages.insert(page, kept);
        texts.bytes += bytes;
    }
    return kept;
}

}  // namespace pdfinternal

namespace {

// Whether the engine's search may find `query` on a page with this text.
// The engine looks for each space-separated word of the query in the page's
// characters, so a page missing one of them holds no hit. Said only for
// words of characters the engine neither splits words at nor folds in ways
// of its own; otherwise, and on pages with hyphen-joined words, the answer
// is "maybe".
bool mayHold(const SearchText &kept, const QString &query, bool matchCase)
{
    const PageText &page = kept.text;
    if (!page.joins.empty())
        return true;
    for (const QChar c : query) {
        const char16_t u = c.unicode();
        const bool plain = u == u' ' || (u > 0x20 && u < 0x7F) || (u >= 0xA1 && u < 0xFF)
                           || (u >= 0x400 && u <= 0x52F);
        if (!plain)
            return true;
    }
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString &text = matchCase ? page.text : kept.folded;
    for (const QString &word : words) {
        if (!text.contains(matchCase ? word : word.toLower()))
            return false;
    }
    return true;
}

// Each match of the expression as a range of the searchable text. It runs
// with no engine lock held: an expression may take long on a large page.
std::vector<std::pair<qsizetype, qsizetype>> regexMatches(const QRegularExpression &re,
                                                          const QString &text)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype begin = m.capturedStart();
        const qsizetype end = m.capturedEnd();
        if (begin >= 0 && end > begin && end <= text.size())
            out.emplace_back(begin, end);
    }
    return out;
}

// Only these schemes are opened directly; anything else could start a
// program or reach local files and is handed back as a file for the view to
// confirm with the user.
bool isOfferedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
           || scheme == QLatin1String("mailto");
}

// A bare e-mail address ("name@host"): without a scheme it would be read as
// a web address with a user name.
bool isBareMailAddress(const QString &address)
{
    static const QRegularExpression mail(QStringLiteral("^[^\\s@/:?#]+@[^\\s@/:?#]+$"));
    return mail.match(address).hasMatch();
}

// A web host as people write one without a scheme ("www.example.org/a").
bool namesWebHost(const QString &address)
{
    return address.startsWith(QLatin1String("www."), Qt::CaseInsensitive) && address.size() > 4;
}

PdfDocument::LinkTarget targetForAddress(const QString &address)
{
    PdfDocument::LinkTarget t;
    if (address.isEmpty())
        return t;
    // An address with no scheme is a reference relative to the document: a
    // file beside it ("evil.sh" is no web host), which the view treats by
    // the rule for files. A drive letter ("C:\\…") is no scheme either.
    if (QUrl(address, QUrl::TolerantMode).scheme().size() <= 1 && !isBareMailAddress(address)
        && !namesWebHost(address)) {
        t.kind = 3;
        t.filePath = address;
        return t;
    }
    const QUrl url = isBareMailAddress(address)
                         ? QUrl(QStringLiteral("mailto:") + address, QUrl::TolerantMode)
                         : QUrl::fromUserInput(address);
    if (url.isValid() && isOfferedScheme(url)) {
        t.kind = 2;
        t.url = url;
        return t;
    }
    // Anything else (a local file, a script, a scheme we do not know such as
    // "CTAN:…") goes back as a file with the address as written, so the
    // view can show it when it asks before opening.
    t.kind = 3;
    t.filePath = url.isLocalFile() && !url.toLocalFile().isEmpty() ? url.toLocalFile() : address;
    return t;
}

QByteArray pdfActionUtf8(FPDF_ACTION action, FPDF_DOCUMENT doc, bool uri)
{
    const unsigned long size = uri ? api().FPDFAction_GetURIPath(doc, action, nullptr, 0)
                                   : api().FPDFAction_GetFilePath(action, nullptr, 0);
    if (size == 0 || size > (1ul << 24))
        return {};
    QByteArray bytes(qsizetype(size), '\0');
    const unsigned long got = uri ? api().FPDFAction_GetURIPath(doc, action, bytes.data(), size)
                                  : api().FPDFAction_GetFilePath(action, bytes.data(), size);
    if (got == 0)
        return {};
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

PdfDocument::LinkTarget fileTarget(FPDF_DOCUMENT doc, FPDF_ACTION action)
{
    PdfDocument::LinkTarget t;
    const QString path = QString::fromUtf8(pdfActionUtf8(action, doc, false)).trimmed();
    if (!path.isEmpty()) {
        t.kind = 3;
        t.filePath = path;
    }
    return t;
}

// The engine answers a link's or bookmark's destination from its action when
// it has none of its own, remote and embedded go-to actions included, whose
// page numbers belong to another file; such an action is the whole answer.
bool pointsIntoAnotherFile(FPDF_ACTION action)
{
    if (!action)
        return false;
    const unsigned long type = api().FPDFAction_GetType(action);
    return type == ACTION_REMOTEGOTO || type == ACTION_EMBEDDEDGOTO;
}

PdfDocument::LinkTarget pageTarget(FPDF_DOCUMENT doc, FPDF_DEST dest)
{
    PdfDocument::LinkTarget t;
    const int index = dest ? api().FPDFDest_GetDestPageIndex(doc, dest) : -1;
    if (index >= 0) {
        t.kind = 1;
        t.page = index;
    }
    return t;
}

PdfDocument::LinkTarget targetFromAction(FPDF_DOCUMENT doc, FPDF_ACTION action)
{
    PdfDocument::LinkTarget t;
    if (!action)
        return t;
    switch (api().FPDFAction_GetType(action)) {
    case ACTION_GOTO:
        return pageTarget(doc, api().FPDFAction_GetDest(doc, action));
    case ACTION_REMOTEGOTO:
    case ACTION_EMBEDDEDGOTO:
        // The destination lies in another file: its page numbers are not ours.
        return fileTarget(doc, action);
    case ACTION_URI:
        return targetForAddress(QString::fromUtf8(pdfActionUtf8(action, doc, true)).trimmed());
    case ACTION_LAUNCH:
        return fileTarget(doc, action);
    default:
        return t;
    }
}

PdfDocument::LinkTarget linkTarget(FPDF_DOCUMENT doc, FPDF_LINK link)
{
    FPDF_ACTION action = api().FPDFLink_GetAction(link);
    if (pointsIntoAnotherFile(action))
        return targetFromAction(doc, action);
    const PdfDocument::LinkTarget t = pageTarget(doc, api().FPDFLink_GetDest(doc, link));
    if (t.kind != 0)
        return t;
    return targetFromAction(doc, action);
}

QString webLinkAddress(FPDF_PAGELINK links, int index)
{
    const int size = api().FPDFLink_GetURL(links, index, nullptr, 0);
    if (size <= 0 || size > (1 << 20))
        return {};
    std::vector<unsigned short> buffer(size_t(size), 0);
    const int got = api().FPDFLink_GetURL(links, index, buffer.data(), size);
    if (got <= 0)
        return {};
    const auto end = std::find(buffer.begin(), buffer.begin() + std::min(got, size), 0);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()),
                              qsizetype(end - buffer.begin()))
        .trimmed();
}

QList<QRectF> webLinkRects(FPDF_PAGELINK links, int index)
{
    QList<QRectF> out;
    const int rects = api().FPDFLink_CountRects(links, index);
    for (int r = 0; r < rects; ++r) {
        double left = 0, top = 0, right = 0, bottom = 0;
        if (api().FPDFLink_GetRect(links, index, r, &left, &top, &right, &bottom))
            out.append(engineRect(left, top, right, bottom));
    }
    return out;
}

constexpr int kMaxOutlineDepth = 33;
constexpr int kMaxOutlineSiblings = 10000;

QString bookmarkTitle(FPDF_BOOKMARK bookmark)
{
    const unsigned long size = api().FPDFBookmark_GetTitle(bookmark, nullptr, 0);
    if (size == 0 || size > (1ul << 20))
        return {};
    std::vector<unsigned short> buffer(size / 2 + 1, 0);
    if (api().FPDFBookmark_GetTitle(bookmark, buffer.data(), size) == 0)
        return {};
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()),
                              qsizetype(end - buffer.begin()))
        .trimmed();
}

// The outline dictionaries of a damaged or hostile file may point back at
// each other; every bookmark is read once, so such loops end.
void appendOutlineItems(FPDF_DOCUMENT doc, FPDF_BOOKMARK parent,
                        QList<PdfDocument::OutlineItem> &out, int depth,
                        QSet<FPDF_BOOKMARK> &seen)
{
    if (depth >= kMaxOutlineDepth)
        return;
    FPDF_BOOKMARK bookmark = api().FPDFBookmark_GetFirstChild(doc, parent);
    for (int n = 0; bookmark && n < kMaxOutlineSiblings;
         ++n, bookmark = api().FPDFBookmark_GetNextSibling(doc, bookmark)) {
        if (seen.contains(bookmark))
            break;
        seen.insert(bookmark);
        PdfDocument::OutlineItem item;
        item.title = bookmarkTitle(bookmark);
        FPDF_ACTION action = api().FPDFBookmark_GetAction(bookmark);
        PdfDocument::LinkTarget t = targetFromAction(doc, action);
        if (t.kind == 0 && !pointsIntoAnotherFile(action))
            t = pageTarget(doc, api().FPDFBookmark_GetDest(doc, bookmark));
        item.page = t.kind == 1 ? t.page : -1;
        if (t.kind == 2)
            item.url = t.url;
        appendOutlineItems(doc, bookmark, item.children, depth + 1, seen);
        if (!item.title.isEmpty() || item.page >= 0 || item.url.isValid()
            || !item.children.isEmpty())
            out.append(std::move(item));
    }
}

constexpr unsigned kMaxSignatures = 128;
constexpr unsigned long kMaxSignatureContents = 16u << 20;
constexpr unsigned long kMaxByteRangeNumbers = 32;

}  // namespace

namespace {

// A walk over the pages asks with one expression page after page: it is
// compiled once per thread, not once per page.
const QRegularExpression &searchExpression(const QString &text, bool matchCase)
{
    thread_local QString pattern;
    thread_local bool caseSensitive = false;
    thread_local QRegularExpression re;
    if (pattern != text || caseSensitive != matchCase || pattern.isNull()) {
        re = QRegularExpression(text, matchCase ? QRegularExpression::NoPatternOption
                                                : QRegularExpression::CaseInsensitiveOption);
        pattern = text;
        caseSensitive = matchCase;
    }
    return re;
}

// Whether a kept text was read from this text page: a text another process
// read (a search in helper processes) is only believed while its
// character indices fit the page.
bool readFrom(const PageText &text, FPDF_TEXTPAGE textPage)
{
    const int chars = api().FPDFText_CountChars(textPage);
    return text.chars == std::max(0, chars)
        && (text.charAt.empty() || (text.charAt.front() >= 0 && text.charAt.back() < chars));
}

}  // namespace

bool PdfDocument::mayFindText(int page, const QString &text, const FindOptions &options) const
{
    if (text.isEmpty())
        return false;
    quint64 revision = 0;
    {
        QReadLocker metrics(&m_metricsLock);
        if (page < 0 || page >= m_pageRevisions.size())
            return false;
        revision = m_pageRevisions.at(page);
    }
    const auto kept
        = keptSearchText(this, reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), page, revision);
    if (!kept)
        return true;
    if (options.useRegex) {
        const QRegularExpression &re = searchExpression(text, options.caseSensitive);
        return re.isValid() && !regexMatches(re, kept->text.text).empty();
    }
    return mayHold(*kept, text, options.caseSensitive);
}

QList<QRectF> PdfDocument::findText(int page, const QString &text) const
{
    if (!isOpen())
        return {};
    return findTextWithOptions(page, text, FindOptions());
}

QList<QRectF> PdfDocument::findTextWithOptions(int page, const QString &text,
                                               const FindOptions &options) const
{
    if (text.isEmpty())
        return {};
    if (options.useRegex) {
        const QRegularExpression &re = searchExpression(text, options.caseSensitive);
        if (!re.isValid())
            return {};
        return regexSearch(page, re);
    }
    // A page whose kept text lacks a word of the query is not read again.
    {
        quint64 revision = 0;
        {
            QReadLocker metrics(&m_metricsLock);
            if (page < 0 || page >= m_pageRevisions.size())
                return {};
            revision = m_pageRevisions.at(page);
        }
        const auto kept = keptSearchText(this, reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()),
                                         page, revision);
        if (kept && !mayHold(*kept, text, options.caseSensitive))
            return {};
    }
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || page < 0 || page >= m_pageRevisions.size())
        return {};
    TextPageLoad loaded = loadTextPage(doc, page);
    if (!loaded)
        return {};
    const quint64 revision = m_pageRevisions.at(page);
    auto kept = keptSearchText(this, doc, page, revision);
    if (!kept || !readFrom(kept->text, loaded.text.get()))
        kept = keepSearchText(this, doc, page, revision,
                              pageText(loaded.text.get(), PageTextUse::Searching));
    const unsigned long flags
        = (options.wholeWord ? (unsigned long)MATCH_WHOLE_WORD : 0ul)
          | (options.caseSensitive ? (unsigned long)MATCH_CASE : 0ul);
    return plainSearch(loaded.text.get(), kept->text, text, flags);
}

namespace {

QList<QRectF> matchRects(FPDF_TEXTPAGE textPage, const PageText &text,
                         const std::vector<std::pair<qsizetype, qsizetype>> &matches)
{
    QList<QRectF> hits;
    for (const auto &[begin, end] : matches) {
        const QRectF r = rangeRect(textPage, text, begin, end);
        if (usable(r))
            hits.append(r);
    }
    return hits;
}

}  // namespace

QList<QRectF> PdfDocument::regexSearch(int page, const QRegularExpression &re) const
{
    // A kept page text is matched with no engine lock at all; the engine is
    // asked only to place the matches of a page that has some.
    {
        quint64 revision = 0;
        {
            QReadLocker metrics(&m_metricsLock);
            if (page < 0 || page >= m_pageRevisions.size())
                return {};
            revision = m_pageRevisions.at(page);
        }
        const auto kept = keptSearchText(this, reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()),
                                         page, revision);
        if (kept) {
            const auto matches = regexMatches(re, kept->text.text);
            if (matches.empty())
                return {};
            QMutexLocker lock(&m_mutex);
            auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
            if (doc && doc == kept->doc && page < m_pageRevisions.size()
                && m_pageRevisions.at(page) == kept->revision) {
                TextPageLoad loaded = loadTextPage(doc, page);
                if (!loaded)
                    return {};
                if (readFrom(kept->text, loaded.text.get()))
                    return matchRects(loaded.text.get(), kept->text, matches);
            }
            // Changed meanwhile: read again below.
        }
    }

    // The page text is taken under the engine lock and matched without it,
    // so renders and reads of other documents never wait for the expression.
    // The page stays loaded meanwhile to locate the matches under the lock
    // again: loading it is most of the work. A page changed meanwhile, or a
    // document closed or replaced, is read again.
    constexpr int kAttempts = 3;
    QMutexLocker lock(&m_mutex);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
        if (!doc || page < 0 || page >= m_pageRevisions.size())
            return {};
        TextPageLoad loaded = loadTextPage(doc, page);
        if (!loaded)
            return {};
        const quint64 pageRevision = m_pageRevisions.at(page);
        const auto kept = keepSearchText(this, doc, page, pageRevision,
                                         pageText(loaded.text.get(), PageTextUse::Searching));
        // Declared after the locker: it is closed with the lock held.
        const LentTextPage lent(doc, std::move(loaded));
        lock.unlock();
        const auto matches = regexMatches(re, kept->text.text);
        lock.relock();
        if (matches.empty())
            return {};
        if (!lent.text() || reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()) != lent.document()
            || page >= m_pageRevisions.size() || m_pageRevisions.at(page) != pageRevision)
            continue;
        return matchRects(lent.text(), kept->text, matches);
    }
    return {};
}

PdfDocument::LinkTarget PdfDocument::linkAtPoint(int page, QPointF point) const
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || page < 0 || page >= api().FPDF_GetPageCount(doc))
        return {};
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return {};
    if (FPDF_LINK link = api().FPDFLink_GetLinkAtPoint(pdfPage.get(), point.x(), point.y())) {
        const LinkTarget t = linkTarget(doc, link);
        if (t.kind != 0)
            return t;
    }
    TextPageHolder textPage(api().FPDFText_LoadPage(pdfPage.get()));
    if (!textPage)
        return {};
    WebLinksHolder links(api().FPDFLink_LoadWebLinks(textPage.get()));
    if (!links)
        return {};
    const int count = api().FPDFLink_CountWebLinks(links.get());
    for (int i = 0; i < count; ++i) {
        bool hit = false;
        for (const QRectF &r : webLinkRects(links.get(), i)) {
            const QRectF grown = r.adjusted(-1.5, -1.5, 1.5, 1.5);
            if (point.x() >= grown.left() && point.x() <= grown.right()
                && point.y() >= grown.top() && point.y() <= grown.bottom()) {
                hit = true;
                break;
            }
        }
        if (!hit)
            continue;
        const LinkTarget t = targetForAddress(webLinkAddress(links.get(), i));
        if (t.kind != 0)
            return t;
    }
    return {};
}

QList<PdfDocument::PageLink> PdfDocument::pageLinks(int page) const
{
    QList<PageLink> out;
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || page < 0 || page >= api().FPDF_GetPageCount(doc))
        return out;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return out;
    int position = 0;
    FPDF_LINK link = nullptr;
    while (api().FPDFLink_Enumerate(pdfPage.get(), &position, &link)) {
        FS_RECTF r{};
        if (!link || !api().FPDFLink_GetAnnotRect(link, &r))
            continue;
        PageLink item;
        item.rect = engineRect(r.left, r.top, r.right, r.bottom);
        item.target = linkTarget(doc, link);
        if (item.target.kind != 0)
            out.append(item);
    }
    TextPageHolder textPage(api().FPDFText_LoadPage(pdfPage.get()));
    if (!textPage)
        return out;
    WebLinksHolder links(api().FPDFLink_LoadWebLinks(textPage.get()));
    if (!links)
        return out;
    const int count = api().FPDFLink_CountWebLinks(links.get());
    for (int i = 0; i < count; ++i) {
        PageLink item;
        item.fromText = true;
        item.target = targetForAddress(webLinkAddress(links.get(), i));
        if (item.target.kind == 0)
            continue;
        for (const QRectF &r : webLinkRects(links.get(), i))
            item.rect = item.rect.isNull() ? r : item.rect.united(r);
        out.append(item);
    }
    return out;
}

QList<PdfDocument::OutlineItem> PdfDocument::outline() const
{
    QList<OutlineItem> out;
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return out;
    QSet<FPDF_BOOKMARK> seen;
    appendOutlineItems(doc, nullptr, out, 0, seen);
    return out;
}

QList<PdfDocument::EmbeddedSignature> PdfDocument::embeddedSignatures() const
{
    QList<EmbeddedSignature> out;
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return out;
    const int n = api().FPDF_GetSignatureCount(doc);
    if (unsigned(n) > kMaxSignatures) {
        EmbeddedSignature marker;
        marker.subFilter = QStringLiteral("unsupported");
        out.append(marker);
        return out;
    }
    for (int i = 0; i < n; ++i) {
        FPDF_SIGNATURE sig = api().FPDF_GetSignatureObject(doc, i);
        if (!sig)
            continue;
        const unsigned long contentsSize = api().FPDFSignatureObj_GetContents(sig, nullptr, 0);
        const unsigned long rangeSize = api().FPDFSignatureObj_GetByteRange(sig, nullptr, 0);
        if (contentsSize == 0 && rangeSize == 0)
            continue;
        EmbeddedSignature record;
        if (contentsSize > kMaxSignatureContents || rangeSize > kMaxByteRangeNumbers) {
            out.append(record);
            continue;
        }
        if (contentsSize > 0) {
            record.contents.resize(qsizetype(contentsSize));
            if (api().FPDFSignatureObj_GetContents(sig, record.contents.data(), contentsSize)
                != contentsSize)
                record.contents.clear();
        }
        if (rangeSize > 0) {
            std::vector<int> range(rangeSize, 0);
            if (api().FPDFSignatureObj_GetByteRange(sig, range.data(), rangeSize) == rangeSize)
                record.byteRange = QList<int>(range.begin(), range.end());
        }
        const unsigned long filterSize = api().FPDFSignatureObj_GetSubFilter(sig, nullptr, 0);
        if (filterSize >= 1 && filterSize <= 255) {
            QByteArray filter(qsizetype(filterSize), '\0');
            if (api().FPDFSignatureObj_GetSubFilter(sig, filter.data(), filterSize) != 0) {
                const int zero = filter.indexOf('\0');
                if (zero >= 0)
                    filter.truncate(zero);
                record.subFilter = QString::fromLatin1(filter);
            }
        }
        out.append(record);
    }
    return out;
}

namespace pdfinternal {

void forgetSearchTexts(const void *document)
{
    QMutexLocker lock(&searchTextLock());
    searchTexts().remove(document);
}

}  // namespace pdfinternal
