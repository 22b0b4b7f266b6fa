/*
 * Builds a font from an ordered list of families, the wanted one first and similar ones after it,
 * so Qt moves on to the next name when one is not installed.
 */
#include "stamps/stampfonts.h"

#include <QStringList>

namespace SignatureStamps {

QFont stampFont(const QString &family)
{
    const QString name
        = family.trimmed().isEmpty() ? QStringLiteral("Times New Roman") : family;
    QStringList families{name};
    QFont::StyleHint hint = QFont::AnyStyle;
    const QString key = name.trimmed().toLower();
    if (key == QLatin1String("times new roman") || key == QLatin1String("times")) {
        families << QStringLiteral("Liberation Serif") << QStringLiteral("DejaVu Serif");
        hint = QFont::Serif;
    } else if (key == QLatin1String("consolas") || key == QLatin1String("courier new")) {
        families << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Liberation Mono");
        hint = QFont::Monospace;
    } else if (key == QLatin1String("arial")) {
        families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");
        hint = QFont::SansSerif;
    } else if (key == QLatin1String("segoe ui")) {
        families << QStringLiteral("DejaVu Sans") << QStringLiteral("Liberation Sans");
        hint = QFont::SansSerif;
    }
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    return font;
}

}  // namespace SignatureStamps
