#pragma once
// Reading the window's stored preferences ("ui/", "doc/", "window/" and
// "recentFiles") with their defaults and ranges. Every reader takes a value
// that is not of its kind (a word where a number belongs, say) as the
// default, and a number outside its range as the nearest end of the range,
// so a damaged settings file never reaches the widgets or goes back into the
// file as it was.

#include <QString>
#include <QStringList>

class QSettings;

namespace StoredSettings {

// "ui/density": 0 compact, 1 normal (default), 2 large.
int density(const QSettings &settings);
// "ui/theme": true only for the exact word "dark".
bool darkTheme(const QSettings &settings);
// "doc/autoSave" (default off) and "doc/autoSaveMinutes" (1..120, default 5).
bool autoSave(const QSettings &settings);
int autoSaveMinutes(const QSettings &settings);

// "ui/lastRibbonTab": the ribbon page shown last (0 when none is stored);
// the caller checks it against the pages it has.
int lastRibbonTab(const QSettings &settings);

// "recentFiles", most recent first, at most kMaxRecentFiles entries.
inline constexpr int kMaxRecentFiles = 8;
QStringList recentFiles(const QSettings &settings);
// Puts the file at the front of "recentFiles" while "doc/rememberRecent"
// is on; another spelling of a file already listed (a link, "..") replaces
// that entry instead of listing the file twice.
void rememberRecentFile(QSettings &settings, const QString &absolutePath);

} // namespace StoredSettings
