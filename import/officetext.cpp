/*
 * Turns one plain text, HTML or Markdown file into a single HTML file with its pictures inlined as
 * PNG data. prepareText decodes the bytes, loads them into a QTextDocument, then sends pictures,
 * frame and cell backgrounds, paragraph backgrounds and remaining formats through one
 * PictureVetting, in that order. That object carries the running byte total and the accepted
 * names, so it must serve the whole document. A refusal ends the run with the error set, and the
 * target is opened only after vetting has passed.
 */
#include "import/officetext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>

namespace PageImport {

namespace {

// Limits for source bytes, picture file bytes, pixels per picture and summed PNG bytes per
// document. The last is counted before base64, which adds a third: a full 64 MiB becomes about 85
// MiB in the HTML.
constexpr qint64 kMaxSource = 8LL * 1024 * 1024;
constexpr qint64 kMaxPicture = 32LL * 1024 * 1024;
constexpr qint64 kMaxPixels = 40000000;
constexpr qint64 kMaxEmbedded = 64LL * 1024 * 1024;

// "Notes.v2.HTML" gives html and ".md" gives md; a name with no dot, or ending in one, gives an
// empty suffix.
QString suffixOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The UTF-16 decoder passes half of a surrogate pair through as it is.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high half followed by a low half is a whole pair, and the extra step skips both. D83D
        // DE00 passes, while DE00 D83D fails at once because the low half comes first.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Turns every picture name the document holds into a data URL, under one
// set of rules whether the name sits in an image fragment or is the
// background of the body, a frame, a table, a cell or a paragraph.
class PictureVetting
{
public:
    explicit PictureVetting(const QString &baseFolder)
        : m_base(baseFolder)
    {
    }

    // The data URL for a name as written, or empty with `error` set.
    QString embedded(const QString &name, QString &error)
    {
        const QString canonical = localCanonicalPath(name);
        // The base ends in a slash, so with /docs/a/ a picture in /docs/ab/ does not match. The
        // canonical path has links and ".." resolved, so the prefix is compared with the real
        // location.
        if (canonical.isEmpty() || !canonical.startsWith(m_base)
            || QFileInfo(canonical).size() > kMaxPicture) {
            error = QStringLiteral("Изображение HTML/Markdown должно быть локальным и находиться рядом с "
                                   "документом (не более 32 МБ): %1")
                        .arg(name);
            return {};
        }
        QImageReader reader(canonical);
        reader.setAutoTransform(true);
        // Asked for before the pixels are decoded; negative when the reader cannot tell. The
        // product is taken in 64 bits to avoid overflow: 8000 by 5000 is exactly the limit and
        // passes, 8001 by 5000 does not.
        const QSize size = reader.size();
        if (size.width() < 0 || size.height() < 0
            || qint64(size.width()) * qint64(size.height()) > kMaxPixels) {
            error = QStringLiteral("Изображение HTML/Markdown повреждено или слишком велико.");
            return {};
        }
        const QImage image = reader.read();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const bool encoded = !image.isNull() && image.save(&buffer, "PNG");
        // Counted per call, so a picture used twice adds its bytes twice, as it does in the
        // output.
        m_total += png.size();
        if (!encoded || m_total > kMaxEmbedded) {
            error = QStringLiteral("Не удалось подготовить изображения HTML/Markdown (лимит 64 МБ).");
            return {};
        }
        m_accepted.insert(name);
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }

    bool accepted(const QString &name) const { return m_accepted.contains(name); }

private:
    QString localCanonicalPath(const QString &name) const
    {
        // Percent escapes are decoded, so my%20pic.png finds "my pic.png". A scheme other than
        // file, such as http or data, leaves the path empty, and a missing file has an empty
        // canonical path; embedded() refuses both.
        const QUrl url(name, QUrl::TolerantMode);
        QString path;
        if (url.isLocalFile())
            path = url.toLocalFile();
        else if (url.isRelative() && url.scheme().isEmpty())
            path = m_base + url.path(QUrl::FullyDecoded);
        if (path.isEmpty())
            return {};
        return QFileInfo(path).canonicalFilePath();
    }

    QString m_base;
    qint64 m_total = 0;
    QSet<QString> m_accepted;
};

// Visits a parent before its children. Tables are frames in Qt, so nested ones are reached too.
void forEachFrame(QTextFrame *frame, const std::function<void(QTextFrame *)> &visit)
{
    visit(frame);
    for (QTextFrame *child : frame->childFrames())
        forEachFrame(child, visit);
}

} // namespace

bool prepareText(const QString &source, const QString &target, QString &error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    if (in.size() > kMaxSource) {
        error = QStringLiteral("Текстовый файл превышает 8 МБ.");
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();

    // A byte order mark picks the encoding; without one the bytes must be valid UTF-8.
    const auto bom = QStringConverter::encodingForData(bytes);
    // Stateless: a sequence cut off at the end of the file is an error too.
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || hasLoneSurrogate(text)) {
        error = QStringLiteral("Сохраните текст в UTF-8 или UTF-16 и повторите импорт.");
        return false;
    }

    QTextDocument document;
    const QString suffix = suffixOf(source);
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")
        || suffix == QLatin1String("xhtml"))
        document.setHtml(text);
    else if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown"))
        document.setMarkdown(text, QTextDocument::MarkdownFeatures(0x104F0C));
    else
        document.setPlainText(text);

    PictureVetting vetting(QFileInfo(QFileInfo(source).absolutePath()).canonicalFilePath()
        + QLatin1Char('/'));

    // Pictures in the text, in document order; written back after the walk
    // so the fragments being visited do not change under it.
    struct Replacement {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Replacement> replacements;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            QTextImageFormat image = format.toImageFormat();
            const QString data = vetting.embedded(image.name(), error);
            if (data.isEmpty())
                return false;
            image.setName(data);
            replacements.push_back({fragment.position(), fragment.length(), image});
        }
    }

    // Backgrounds: the HTML writer emits them again, so they pass the same
    // gate as pictures. Each distinct name is vetted once per carrier.
    const auto background = [&](const QTextFormat &format, QString &replacement) {
        // Three outcomes: true with an empty replacement when there is no background, true with a
        // data URL to write back, or false when the picture is refused and error is set.
        if (!format.hasProperty(QTextFormat::BackgroundImageUrl))
            return true;
        replacement = vetting.embedded(format.stringProperty(QTextFormat::BackgroundImageUrl), error);
        return !replacement.isEmpty();
    };
    // The walk cannot be stopped from inside, so this flag makes the remaining visits return at
    // once and keeps the first error.
    bool refused = false;
    forEachFrame(document.rootFrame(), [&](QTextFrame *frame) {
        if (refused)
            return;
        QString data;
        QTextFrameFormat frameFormat = frame->frameFormat();
        if (!background(frameFormat, data)) {
            refused = true;
            return;
        }
        if (!data.isEmpty()) {
            frameFormat.setProperty(QTextFormat::BackgroundImageUrl, data);
            frame->setFrameFormat(frameFormat);
        }
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            for (int row = 0; row < table->rows() && !refused; ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    // cellAt returns the same cell for each slot it spans: a cell at column 0
                    // spanning two columns also answers for column 1. Handling it again would pass
                    // its new data URL to embedded(), which refuses that scheme.
                    if (cell.row() != row || cell.column() != column)
                        continue; // the covered part of a spanning cell
                    QTextCharFormat cellFormat = cell.format();
                    QString cellData;
                    if (!background(cellFormat, cellData)) {
                        refused = true;
                        break;
                    }
                    if (!cellData.isEmpty()) {
                        cellFormat.setProperty(QTextFormat::BackgroundImageUrl, cellData);
                        cell.setFormat(cellFormat);
                    }
                }
            }
        }
    });
    if (refused)
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString data;
        if (!background(block.blockFormat(), data))
            return false;
        if (!data.isEmpty()) {
            QTextBlockFormat blockFormat = block.blockFormat();
            blockFormat.setProperty(QTextFormat::BackgroundImageUrl, data);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
    }
    // Any other format still naming a picture (a span's background, say) is
    // vetted too; a refused one stops the preparation like any picture.
    for (const QTextFormat &format : document.allFormats()) {
        if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
            const QString name = format.stringProperty(QTextFormat::BackgroundImageUrl);
            // Formats replaced above may still be listed under their old names; accepted() lets
            // those through without counting their bytes again. Data URLs written above would fail
            // embedded(), so they are passed over by prefix.
            if (!name.startsWith(QLatin1String("data:image/png;base64,")) && !vetting.accepted(name)
                && vetting.embedded(name, error).isEmpty())
                return false;
        }
    }

    // Changing a character format leaves the text length alone, so the recorded positions hold
    // through the loop. A fragment can cover several adjacent pictures of equal format, hence the
    // stored length.
    for (const Replacement &r : replacements) {
        QTextCursor cursor(&document);
        cursor.setPosition(r.position);
        cursor.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(r.format);
    }

    const QByteArray html = document.toHtml().toUtf8();
    QFile out(target);
    // Flushing here brings out a failed write, such as a full disk, while it can still be
    // reported.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(html) != html.size()
        || !out.flush()) {
        error = out.errorString();
        return false;
    }
    return true;
}

} // namespace PageImport
