// Reading the stored preferences with their defaults and ranges.

#include "mainwindow/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

// The number stored under `key` when there is one, else `fallback`.
int storedInt(const QSettings &settings, const QString &key, int fallback)
{
    // A stored word such as "abc" makes toInt return 0 and clear `ok`; without the flag that 0
    // would pass for a real setting.
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

// Two spellings of one file give the same key while it exists.
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a missing file is keyed by its
    // cleaned absolute path: "/a/../b.pdf" becomes "/b.pdf", with links left unresolved.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

namespace StoredSettings {

int density(const QSettings &settings)
{
    return std::clamp(storedInt(settings, QStringLiteral("ui/density"), 1), 0, 2);
}

bool darkTheme(const QSettings &settings)
{
    return settings.value(QStringLiteral("ui/theme"), QStringLiteral("light")).toString()
        == QLatin1String("dark");
}

bool autoSave(const QSettings &settings)
{
    return settings.value(QStringLiteral("doc/autoSave"), false).toBool();
}

int autoSaveMinutes(const QSettings &settings)
{
    // The default replaces only what is not a number; a number is clamped afterwards, so "abc"
    // gives 5, 0 gives 1 and 500 gives 120.
    return std::clamp(storedInt(settings, QStringLiteral("doc/autoSaveMinutes"), 5), 1, 120);
}

QStringList recentFiles(const QSettings &settings)
{
    QStringList out;
    QStringList keys;
    const QStringList stored = settings.value(QStringLiteral("recentFiles")).toStringList();
    for (const QString &path : stored) {
        if (path.trimmed().isEmpty())
            continue;
        const QString key = fileKey(path);
        // The first spelling met wins, which keeps the most recent position of a file listed
        // twice.
        if (keys.contains(key))
            continue;
        keys << key;
        out << path;
        // Only accepted entries count towards the limit, so blanks and duplicates do not use up
        // places.
        if (out.size() == kMaxRecentFiles)
            break;
    }
    return out;
}

void rememberRecentFile(QSettings &settings, const QString &absolutePath)
{
    // With remembering off the stored list is left as it is, not cleared.
    if (!settings.value(QStringLiteral("doc/rememberRecent"), true).toBool())
        return;
    const QString key = fileKey(absolutePath);
    QStringList recent = recentFiles(settings);
    // Must come before the prepend, or the new entry would match its own key and be removed too.
    // With eight other files listed, the prepend makes nine and the oldest is dropped; if the file
    // was among the eight, the count stays eight.
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                     [&key](const QString &path) { return fileKey(path) == key; }),
        recent.end());
    recent.prepend(absolutePath);
    while (recent.size() > kMaxRecentFiles)
        recent.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), recent);
}

int lastRibbonTab(const QSettings &settings)
{
    return storedInt(settings, QStringLiteral("ui/lastRibbonTab"), 0);
}

} // namespace StoredSettings
