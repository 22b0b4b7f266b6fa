/*
 * Looks the folder up afresh on each call; an answer of only spaces counts as none.
 */
#include "app/appdata.h"

#include <QDir>
#include <QStandardPaths>

QString appDataDirectory()
{
    const QString location
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).trimmed();
    if (!location.isEmpty())
        return location;
    return QDir::homePath() + QStringLiteral("/.qorl-pdf-reader");
}
