#pragma once
// The character lists of the special-characters palette.

#include <QStringList>

class QFont;

namespace specialcharacters {

// The fixed tabs in their order: caption (Russian source) and characters.
struct Group {
    const char *caption;
    QStringList characters;
};
const QList<Group> &groups();

// The "Все" tab for a font: the fixed lists, then the symbol blocks of
// Unicode, each character once, leaving out what the font cannot draw and
// what would show as an empty button (spaces, invisible format characters,
// unassigned code points).
QStringList allCharacters(const QFont &font);

} // namespace specialcharacters
