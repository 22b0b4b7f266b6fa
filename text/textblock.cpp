#include "text/textblock.h"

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

bool isChanged(const TextBlock &block)
{
    if (block.isImage)
        return false;
    if (block.edited || block.richEdited)
        return true;
    if (block.lines.empty())
        return false;
    if (std::abs(block.rotation) > kRotationEpsilon)
        return true;
    return block.text != joinedLineText(block);
}

}  // namespace TextBlockRules
