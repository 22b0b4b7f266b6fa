/*
 * Edits two key files in memory, the launcher entry and the user's application choices. The
 * constructor loads both, the getters and setters work on the loaded text, and nothing reaches the
 * disk until sync() saves whichever file was modified. Entry values are unescaped on reading and
 * escaped on writing, and application lists are split and joined the same way. notifyChanged()
 * belongs after sync(), since the tool it runs reads the folder from disk.
 */
#include "platform/association/xdgassociationstore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString kEntryGroup = QStringLiteral("Desktop Entry");

} // namespace

XdgAssociationStore::XdgAssociationStore(
    const QString &applicationsDir, const QString &mimeAppsList, const QString &desktopId)
    : m_applicationsDir(applicationsDir)
    , m_entryPath(QDir(applicationsDir).filePath(desktopId))
    , m_mimeAppsList(mimeAppsList)
    , m_desktopId(desktopId)
{
    // An entry that is a link points at a file someone else placed (often a
    // system-wide one); it is not ours to rewrite.
    const QFileInfo entryInfo(m_entryPath);
    // A missing file loads successfully as an empty one, so exists() is asked too; otherwise the
    // setters would create an entry the user does not have. For a link the load is skipped, so
    // m_entry stays unmodified and sync() passes it by.
    m_entryEditable = !entryInfo.isSymLink() && m_entry.load(m_entryPath) && m_entry.exists();
    // The result is not needed here: after a failed load the list reads as empty, and XdgKeyFile
    // ignores edits while it is unloaded.
    m_mimeApps.load(m_mimeAppsList);
}

QString XdgAssociationStore::userApplicationsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString XdgAssociationStore::userMimeAppsList()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("mimeapps.list"));
}

QStringList XdgAssociationStore::entryKeys() const
{
    return m_entryEditable ? m_entry.keys(kEntryGroup) : QStringList();
}

std::optional<QString> XdgAssociationStore::entryValue(const QString &key) const
{
    if (!m_entryEditable)
        return std::nullopt;
    const std::optional<QString> raw = m_entry.rawValue(kEntryGroup, key);
    // An absent key gives nullopt; a key with nothing after its "=" gives an empty string.
    if (!raw)
        return std::nullopt;
    return XdgKeyFile::unescapeValue(*raw);
}

void XdgAssociationStore::setEntryValue(const QString &key, const QString &value)
{
    if (m_entryEditable)
        m_entry.setRawValue(kEntryGroup, key, XdgKeyFile::escapeValue(value));
}

void XdgAssociationStore::removeEntryKey(const QString &key)
{
    if (m_entryEditable)
        m_entry.remove(kEntryGroup, key);
}

QStringList XdgAssociationStore::mimeApplications(
    const QString &section, const QString &mimeType) const
{
    if (!m_mimeApps.isLoaded())
        return {};
    return XdgKeyFile::splitList(m_mimeApps.rawValue(section, mimeType).value_or(QString()));
}

void XdgAssociationStore::setMimeApplications(
    const QString &section, const QString &mimeType, const QStringList &desktopIds)
{
    if (desktopIds.isEmpty())
        m_mimeApps.remove(section, mimeType);
    else
        m_mimeApps.setRawValue(section, mimeType, XdgKeyFile::joinList(desktopIds));
}

bool XdgAssociationStore::sync()
{
    bool ok = true;
    m_error.clear();
    // Each file is saved on its own, so a failure of the first does not keep the second from being
    // written; m_error collects both messages.
    if (m_entry.isModified() && !m_entry.save(m_entryPath)) {
        m_error = m_entryPath + QStringLiteral(": ") + m_entry.errorString();
        ok = false;
    }
    if (m_mimeApps.isModified() && !m_mimeApps.save(m_mimeAppsList)) {
        if (!m_error.isEmpty())
            m_error += QLatin1Char('\n');
        m_error += m_mimeAppsList + QStringLiteral(": ") + m_mimeApps.errorString();
        ok = false;
    }
    return ok;
}

// Blocks the caller until the tool ends or the waits run out: 5 s to start, 10 s to finish, 1 s
// after a kill.
void XdgAssociationStore::notifyChanged()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty() || !QFileInfo(m_applicationsDir).isDir())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, { QStringLiteral("-q"), m_applicationsDir });
    if (!process.waitForStarted(5000))
        return;
    // The cache only speeds up lookups; a tool that hangs must not hold up
    // the start of the program.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}
