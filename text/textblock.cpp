/*
 * Answers questions about a text block from its lines and spans, without changing it: which font
 * it is set in, how its lines join, and whether it reads as a list item, a listing or a changed
 * block. Some answers build on others: isCodeBlock asks dominantFamily and isMonospaceFamily,
 * isChanged asks joinedLineText.
 */
#include "text/textblock.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace TextBlockRules {

QString effectiveFamily(const TextBlock &block, const TextBlock::Line &line)
{
    if (!line.fontFamily.isEmpty())
        return line.fontFamily;
    if (!block.fontFamily.isEmpty())
        return block.fontFamily;
    return QStringLiteral("Times New Roman");
}

bool isInserted(const TextBlock &block)
{
    // One zero side is enough; a default-constructed rectangle counts.
    return block.originalRect.width() == 0 || block.originalRect.height() == 0;
}

QString joinedLineText(const TextBlock &block)
{
    QString out;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        if (i)
            out += block.softBreaks ? softBreakAfter(block.lines[i - 1].text) : QStringLiteral("\n");
        out += block.lines[i].text;
    }
    return out;
}

QString softBreakAfter(const QString &lineText)
{
    return lineText.endsWith(QChar(0x00AD)) ? QString() : QStringLiteral(" ");
}

bool isMonospaceFamily(const QString &family)
{
    static const QRegularExpression mono(QStringLiteral(
        "courier|mono(?!type)|typewriter|consol|inconsolata|menlo|fixed|cmtt|lmtt|sftt|ectt|nimbusmon|"
        "lucidaconsole|andale|code|terminal"),
        QRegularExpression::CaseInsensitiveOption);
    QString name = family;
    // Lets names written with spaces, such as Lucida Console, meet the pattern; the look-ahead in
    // it leaves out Monotype as a match for mono.
    name.remove(QLatin1Char(' '));
    return mono.match(name).hasMatch();
}

bool brokenShortOf(const TextBlock::Line &upper, const TextBlock::Line &lower, double measure)
{
    if (lower.words.empty() || !(upper.rect.width() > 0))
        return false;
    const double size = upper.fontSize > 0 ? upper.fontSize : upper.rect.height() / 1.2;
    // A quarter of the size stands for the space. Right edge 400, size 12 and a word 30 wide make
    // 433: with measure 450 the word would have fitted, with 430 not.
    return upper.rect.normalized().right() + 0.25 * size + lower.words.front().rect.width() <= measure;
}

bool startsListItem(const QString &lineText)
{
    // The white space after the marker is required, so 3.14 is no list item.
    static const QRegularExpression item(QStringLiteral(
        "^\\s*(?:[0-9]{1,3}[.)]|[a-z][.)]|\\([0-9a-z]{1,3}\\)|[-*\\x{2022}\\x{2023}\\x{25E6}"
        "\\x{25AA}\\x{25CF}\\x{2013}\\x{2014}\\x{00B7}\\x{2219}\\x{25A0}\\x{25A1}])\\s"));
    return item.match(lineText).hasMatch();
}

namespace {

// The span value most characters of the line carry.
template <typename Key, typename Get>
Key dominant(const TextBlock::Line &line, Key fallback, Get get)
{
    QHash<Key, qsizetype> weight;
    Key best = fallback;
    qsizetype bestWeight = 0;
    for (const TextBlock::Line::Span &span : line.spans) {
        const Key key = get(span);
        const qsizetype w = weight[key] += span.text.trimmed().size();
        // Only a strictly larger count wins, so the first value to reach a tie stays. Lines
        // without spans, or with blank ones alone, keep the fallback.
        if (w > bestWeight) {
            bestWeight = w;
            best = key;
        }
    }
    return best;
}

} // namespace

QString dominantFamily(const TextBlock::Line &line)
{
    return dominant<QString>(line, line.fontFamily, [&line](const TextBlock::Line::Span &s) {
        return s.fontFamily.isEmpty() ? line.fontFamily : s.fontFamily;
    });
}

double dominantSize(const TextBlock::Line &line)
{
    // Sizes in hundredths of a point: a key a hash can hold exactly.
    const qint64 size = dominant<qint64>(line, qint64(std::llround(line.fontSize * 100.0)),
        [&line](const TextBlock::Line::Span &s) {
            return qint64(std::llround((s.fontSize > 0 ? s.fontSize : line.fontSize) * 100.0));
        });
    return double(size) / 100.0;
}

bool isCodeBlock(const TextBlock &block)
{
    if (block.lines.empty())
        return false;
    for (const TextBlock::Line &line : block.lines) {
        if (!isMonospaceFamily(dominantFamily(line)))
            return false;
    }
    return true;
}

bool isChanged(const TextBlock &block)
{
    if (block.isImage)
        return false;
    // The flags come before the line check, so an edited block left without lines still counts as
    // changed.
    if (block.edited || block.richEdited)
        return true;
    if (block.lines.empty())
        return false;
    if (std::abs(block.rotation) > kRotationEpsilon)
        return true;
    return block.text != joinedLineText(block);
}

}  // namespace TextBlockRules
