#pragma once
// The applications a freedesktop system offers for a file type: launcher
// entries in the XDG data folders, the association lists (mimeapps.list) of
// the XDG config and data folders and the desktop database caches
// (mimeinfo.cache), read the way the desktop's own file managers read them,
// and an application started for one local file without a shell.

#include "platform/imageeditors/desktopexec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct DesktopApplication {
    QString desktopId; // "org.example.Paint.desktop"
    QString entryPath; // the launcher entry that defines it
    QString name; // Name in the asked locale, else Name
    QString program; // absolute path of the program its Exec line starts
    QString workingDirectory; // the entry's Path; empty: inherited
    QString icon;
    QList<DesktopExec::Token> exec;
};

namespace DesktopApplications {

// The XDG folders in precedence order ($XDG_DATA_HOME then $XDG_DATA_DIRS,
// $XDG_CONFIG_HOME then $XDG_CONFIG_DIRS, with the standard defaults);
// relative paths are ignored, repeats kept once.
QStringList dataDirectories();
QStringList configDirectories();

// The locale launcher names are looked up for: the first of $LC_ALL,
// $LC_MESSAGES and $LANG that is set.
QString messagesLocale();

// The applications associated with mimeType that can open a local file,
// most preferred first: defaults and added associations of every
// mimeapps.list in precedence order (minus the associations a list of the
// same or higher precedence removed), then the entries each applications
// folder lists in its mimeinfo.cache or whose MimeType names the type.
// A desktop id stands for the entry of the first data folder holding it,
// so a user's entry (a hidden one too) masks the system's.
// Kept are applications that are not hidden, are shown in the current
// desktop (OnlyShowIn, NotShowIn), need no terminal, whose TryExec and Exec
// programs exist and are executable, and whose Exec line takes a file.
// Entries marked NoDisplay stay: that key keeps an application out of menus
// while it still opens files of its types.
QList<DesktopApplication> forMimeType(
    const QString &mimeType, const QString &locale = messagesLocale());

// One launcher entry as forMimeType judges it; nothing when it is not an
// application that can open a local file here.
std::optional<DesktopApplication> readEntry(
    const QString &path, const QString &desktopId, const QString &locale);

// Errors of launch, as errno values.
enum LaunchError {
    ProgramMissing = 2, // ENOENT: the program is no longer an executable file
    NotStarted = 10, // ECHILD: no process could be started
};

// Starts the application for one local file, its Exec line filled in, as a
// process of its own that is not waited for. False with *error set when it
// did not start.
bool launch(const DesktopApplication &application, const QString &filePath, int *error);

} // namespace DesktopApplications
