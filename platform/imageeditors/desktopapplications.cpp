/*
 * Builds the list of applications for a file type and starts one of them. A Collector first
 * indexes the launcher entries of the data folders, then gathers desktop ids from the association
 * lists and after that from the folders themselves. Each id passes through add(), which drops
 * repeats and removed ids and lets readEntry() judge the entry. The order of the calls is the
 * order of preference, since an id keeps the place of its first acceptance. launch() later works
 * from the stored fields without reading the entry again.
 */
#include "platform/imageeditors/desktopapplications.h"

#include "platform/association/xdgkeyfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace DesktopApplications {

namespace {

const QString kEntryGroup = QStringLiteral("Desktop Entry");

// Folders from an XDG variable: absolute paths only, each once.
QStringList folderList(const QByteArray &variable, const QStringList &fallback)
{
    QStringList folders
        = qEnvironmentVariable(variable.constData()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The fallback stands in only for an unset or empty variable. One that holds nothing but
    // relative paths gives an empty list.
    if (folders.isEmpty())
        folders = fallback;
    QStringList out;
    for (const QString &folder : std::as_const(folders)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        // Cleaning comes before the comparison, so "/usr/share/" and "/usr/share" count as one
        // folder.
        const QString clean = QDir::cleanPath(folder);
        if (!out.contains(clean))
            out << clean;
    }
    return out;
}

QString homeFolder(const QByteArray &variable, const QString &underHome)
{
    const QString value = qEnvironmentVariable(variable.constData());
    // An unset variable reads as empty text, which is not absolute, so it takes the folder under
    // home just as a relative value does.
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + underHome);
}

QStringList currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// An executable file by absolute path, or a bare name found on the search
// path; an empty text otherwise.
QString resolveProgram(const QString &name)
{
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo info(name);
        // A relative path with a slash is refused, because what it names would depend on the
        // current working folder.
        return QDir::isAbsolutePath(name) && info.isFile() && info.isExecutable()
            ? info.absoluteFilePath()
            : QString();
    }
    const QString found = QStandardPaths::findExecutable(name);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

std::optional<QString> value(const XdgKeyFile &file, const QString &key)
{
    const std::optional<QString> raw = file.rawValue(kEntryGroup, key);
    if (!raw)
        return std::nullopt;
    return XdgKeyFile::unescapeValue(*raw);
}

bool isTrue(const XdgKeyFile &file, const QString &key)
{
    // Only the exact word "true" counts, apart from spaces around it; "True", "1" and a missing
    // key are all false.
    return value(file, key).value_or(QString()).trimmed() == QLatin1String("true");
}

QStringList listValue(const XdgKeyFile &file, const QString &group, const QString &key)
{
    return XdgKeyFile::splitList(file.rawValue(group, key).value_or(QString()));
}

// The keys to try for a localised value, most specific first:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
QStringList localeKeys(const QString &key, const QString &locale)
{
    // The modifier is cut off before the encoding because it stands behind it. From
    // "sr_RS.UTF-8@latin" come modifier "latin", country "RS" and language "sr", and for Name the
    // keys Name[sr_RS@latin], Name[sr_RS], Name[sr@latin] and Name[sr]. Cutting at the dot first
    // would lose the modifier.
    QString rest = locale;
    QString modifier;
    const int at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    const int dot = rest.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        rest.truncate(dot);
    QString country;
    const int underscore = rest.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        country = rest.mid(underscore + 1);
        rest.truncate(underscore);
    }
    const QString lang = rest;
    QStringList keys;
    // These locales have no translations to look for, so the caller falls through to the plain
    // key.
    if (lang.isEmpty() || lang == QLatin1String("C") || lang == QLatin1String("POSIX"))
        return keys;
    const auto add = [&](const QString &suffix) {
        keys << key + QLatin1Char('[') + suffix + QLatin1Char(']');
    };
    if (!country.isEmpty() && !modifier.isEmpty())
        add(lang + QLatin1Char('_') + country + QLatin1Char('@') + modifier);
    if (!country.isEmpty())
        add(lang + QLatin1Char('_') + country);
    if (!modifier.isEmpty())
        add(lang + QLatin1Char('@') + modifier);
    add(lang);
    return keys;
}

QString localizedValue(const XdgKeyFile &file, const QString &key, const QString &locale)
{
    for (const QString &localized : localeKeys(key, locale)) {
        const QString text = value(file, localized).value_or(QString());
        // A translation that is present but empty is passed over for the next, less specific key.
        if (!text.isEmpty())
            return text;
    }
    return value(file, key).value_or(QString());
}

bool shownInCurrentDesktop(const XdgKeyFile &file)
{
    const QStringList desktops = currentDesktops();
    const auto anyCurrent = [&desktops](const QStringList &listed) {
        for (const QString &desktop : desktops) {
            if (listed.contains(desktop))
                return true;
        }
        return false;
    };
    const std::optional<QString> only = file.rawValue(kEntryGroup, QStringLiteral("OnlyShowIn"));
    // A present OnlyShowIn must name a current desktop. With XDG_CURRENT_DESKTOP unset nothing
    // matches, so such an entry is hidden, while NotShowIn then hides nothing.
    if (only && !anyCurrent(XdgKeyFile::splitList(*only)))
        return false;
    return !anyCurrent(listValue(file, kEntryGroup, QStringLiteral("NotShowIn")));
}

// Every launcher entry of one data folder by desktop id: the path below
// "applications" with "/" turned into "-".
QHash<QString, QString> entriesOf(const QString &applicationsDir)
{
    QHash<QString, QString> entries;
    const QString root = QDir(applicationsDir).absolutePath();
    QDirIterator it(
        root, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 drops the slash after the root: "/usr/share/applications/kde/paint.desktop"
        // becomes "kde-paint.desktop". The same id can come from two files, and the one met last
        // then stays.
        QString id = path.mid(root.size() + 1);
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        entries.insert(id, path);
    }
    return entries;
}

// The association lists in precedence order, desktop-specific ones first in
// each folder.
QStringList mimeAppsLists()
{
    QStringList prefixes;
    for (const QString &desktop : currentDesktops())
        prefixes << desktop.toLower() + QLatin1Char('-');
    // The empty prefix comes last and stands for the plain mimeapps.list. For "ubuntu:GNOME" each
    // folder gives ubuntu-mimeapps.list, gnome-mimeapps.list and mimeapps.list, in that order.
    prefixes << QString();
    QStringList folders;
    folders << configDirectories();
    for (const QString &data : dataDirectories())
        folders << data + QStringLiteral("/applications");
    QStringList lists;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &prefix : std::as_const(prefixes))
            lists << folder + QLatin1Char('/') + prefix + QStringLiteral("mimeapps.list");
    }
    return lists;
}

// One lookup of the applications for a type: desktop ids resolve to the
// entry of the first data folder that has them, each entry is read once.
class Collector
{
public:
    Collector(const QString &mimeType, const QString &locale)
        : m_mimeType(mimeType)
        , m_locale(locale)
    {
        // A folder without entries still gets its empty table, so positions in m_folders match
        // those in dataDirectories(). addFromFolders() relies on that when it pairs the two by
        // index.
        for (const QString &data : dataDirectories())
            m_folders.append(entriesOf(data + QStringLiteral("/applications")));
    }

    // Has to run before addFromFolders(): it fills m_removed, which add() consults at the moment
    // of each call. An application already accepted is not withdrawn by a later removal.
    void addFromLists()
    {
        const QStringList groups
            = { QStringLiteral("Default Applications"), QStringLiteral("Added Associations") };
        for (const QString &path : mimeAppsLists()) {
            XdgKeyFile list;
            if (!list.load(path) || !list.exists())
                continue;
            for (const QString &group : groups) {
                for (const QString &id : listValue(list, group, m_mimeType))
                    add(id);
            }
            for (const QString &id :
                listValue(list, QStringLiteral("Removed Associations"), m_mimeType))
                m_removed.insert(id);
        }
    }

    void addFromFolders()
    {
        const QStringList data = dataDirectories();
        for (int f = 0; f < m_folders.size(); ++f) {
            XdgKeyFile cache;
            // An id from this cache still resolves through all the folders, so a system cache can
            // bring in the user's own entry of the same id.
            if (cache.load(data.at(f) + QStringLiteral("/applications/mimeinfo.cache")))
                for (const QString &id : listValue(cache, QStringLiteral("MIME Cache"), m_mimeType))
                    add(id);
            QStringList ids = m_folders.at(f).keys();
            // A hash returns its keys in no fixed order; sorting keeps the list the same from run
            // to run.
            ids.sort();
            for (const QString &id : std::as_const(ids)) {
                // Only the folder whose entry wins for this id may offer it here. If the user's
                // paint.desktop leaves the type out, the system's paint.desktop is not asked in
                // its place.
                if (resolve(id) == m_folders.at(f).value(id) && listsType(id))
                    add(id);
            }
        }
    }

    QList<DesktopApplication> result() const { return m_result; }

private:
    QString resolve(const QString &id) const
    {
        for (const QHash<QString, QString> &folder : m_folders) {
            const auto it = folder.constFind(id);
            if (it != folder.constEnd())
                return it.value();
        }
        return QString();
    }

    bool listsType(const QString &id) const
    {
        XdgKeyFile entry;
        if (!entry.load(resolve(id)))
            return false;
        for (const QString &type : listValue(entry, kEntryGroup, QStringLiteral("MimeType"))) {
            if (type.compare(m_mimeType, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    void add(const QString &id)
    {
        if (m_removed.contains(id) || m_seen.contains(id))
            return;
        // Marked before the entry is looked up and read, so an id that is missing or rejected is
        // not tried again from a later list.
        m_seen.insert(id);
        const QString path = resolve(id);
        if (path.isEmpty())
            return;
        if (std::optional<DesktopApplication> app = readEntry(path, id, m_locale))
            m_result.append(*app);
    }

    QString m_mimeType;
    QString m_locale;
    QList<QHash<QString, QString>> m_folders; // data folders in precedence order
    QSet<QString> m_removed;
    QSet<QString> m_seen;
    QList<DesktopApplication> m_result;
};

} // namespace

QStringList dataDirectories()
{
    QStringList dirs { homeFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) };
    for (const QString &dir : folderList("XDG_DATA_DIRS",
             { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") })) {
        // folderList() has already dropped its own repeats; this check catches a system folder
        // that is also the home folder, which keeps its first place.
        if (!dirs.contains(dir))
            dirs << dir;
    }
    return dirs;
}

QStringList configDirectories()
{
    QStringList dirs { homeFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) };
    for (const QString &dir : folderList("XDG_CONFIG_DIRS", { QStringLiteral("/etc/xdg") })) {
        if (!dirs.contains(dir))
            dirs << dir;
    }
    return dirs;
}

QString messagesLocale()
{
    for (const char *variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        // An empty variable counts as unset. LC_ALL=C does count, and it hides a translated LANG,
        // so names then come from the plain Name key.
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

std::optional<DesktopApplication> readEntry(
    const QString &path, const QString &desktopId, const QString &locale)
{
    XdgKeyFile file;
    if (!file.load(path) || !file.exists() || !file.hasGroup(kEntryGroup))
        return std::nullopt;
    if (value(file, QStringLiteral("Type")).value_or(QString()) != QLatin1String("Application"))
        return std::nullopt;
    // A terminal program cannot be shown without a terminal emulator, which
    // is not ours to pick.
    if (isTrue(file, QStringLiteral("Hidden")) || isTrue(file, QStringLiteral("Terminal"))
        || !shownInCurrentDesktop(file))
        return std::nullopt;
    const std::optional<QString> tryExec = value(file, QStringLiteral("TryExec"));
    // An empty TryExec is ignored; one that names a program not found here rejects the entry.
    if (tryExec && !tryExec->isEmpty() && resolveProgram(*tryExec).isEmpty())
        return std::nullopt;

    DesktopApplication app;
    // A missing Exec becomes empty text, which split() refuses because it holds no program name.
    if (!DesktopExec::split(value(file, QStringLiteral("Exec")).value_or(QString()), &app.exec)
        || !DesktopExec::takesFiles(app.exec))
        return std::nullopt;
    // The program is stored as the resolved path, so launch() starts the very file that was
    // checked here and does no search of its own.
    app.program = resolveProgram(DesktopExec::programName(app.exec));
    app.name = localizedValue(file, QStringLiteral("Name"), locale).trimmed();
    if (app.program.isEmpty() || app.name.isEmpty())
        return std::nullopt;
    app.desktopId = desktopId;
    app.entryPath = path;
    app.icon = value(file, QStringLiteral("Icon")).value_or(QString());
    app.workingDirectory = value(file, QStringLiteral("Path")).value_or(QString());
    return app;
}

QList<DesktopApplication> forMimeType(const QString &mimeType, const QString &locale)
{
    Collector collector(mimeType, locale);
    // The lists go first: their choices take the front places, and their removals must be known
    // before the folders are scanned.
    collector.addFromLists();
    collector.addFromFolders();
    return collector.result();
}

bool launch(const DesktopApplication &application, const QString &filePath, int *error)
{
    // Checked again because the program may have been removed since the entry was read. On success
    // *error is left as it was.
    const QFileInfo program(application.program);
    if (!program.isFile() || !program.isExecutable()) {
        *error = ProgramMissing;
        return false;
    }
    DesktopExec::Fields fields;
    fields.file = filePath;
    fields.name = application.name;
    fields.icon = application.icon;
    fields.entryPath = application.entryPath;

    QProcess process;
    process.setProgram(application.program);
    // The arguments go to the process as a list, so a file path with spaces or quotes stays one
    // argument.
    process.setArguments(DesktopExec::arguments(application.exec, fields));
    // A working folder that no longer exists is skipped and the program inherits the current one,
    // so a stale Path does not stop the start.
    if (!application.workingDirectory.isEmpty() && QDir(application.workingDirectory).exists())
        process.setWorkingDirectory(application.workingDirectory);
    if (!process.startDetached()) {
        *error = NotStarted;
        return false;
    }
    return true;
}

} // namespace DesktopApplications
