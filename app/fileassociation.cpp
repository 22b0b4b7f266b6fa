#include "app/fileassociation.h"

#include "app/startup.h"
#include "platform/association/xdgassociationstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kPdfType = QStringLiteral("application/pdf");
const QString kDefaultSection = QStringLiteral("Default Applications");
const QString kAddedSection = QStringLiteral("Added Associations");
const QString kRemovedSection = QStringLiteral("Removed Associations");
const QString kIconName = QStringLiteral("qorl-quillop");

// Keys that take the launch away from the command line or hide the entry:
// a hidden entry counts as deleted, a D-Bus activatable one is started over
// the session bus instead of Exec, and a stale TryExec (an old install path)
// makes the whole entry disappear.
const QStringList kOverridingKeys
    = { QStringLiteral("Hidden"), QStringLiteral("DBusActivatable"), QStringLiteral("TryExec") };

bool canQuote(const QString &path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('"')))
        return false;
    // A line break would end the launcher's Exec line and start a new key.
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// The repair is for this program only: a copy under another file name, or a
// path that cannot be written into a launcher command, is left out.
bool isProgramFile(const QString &executablePath)
{
    const QString fileName = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    return fileName.compare(QLatin1String("qorl-quillop"), Qt::CaseInsensitive) == 0
        && canQuote(executablePath);
}

QStringList mimeList(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    }
    return items;
}

bool repairEntry(PdfAssociationStore &store, const QString &executablePath)
{
    if (store.entryKeys().isEmpty())
        return false; // no entry of ours: nothing to mend, nothing to create
    bool changed = false;
    const QList<QPair<QString, QString>> wanted = {
        { QStringLiteral("Type"), QStringLiteral("Application") },
        { QStringLiteral("Name"), QStringLiteral("КОРЛ PDF Редактор") },
        { QStringLiteral("Exec"), PdfFileAssociations::execCommand(executablePath) },
    };
    for (const auto &[key, value] : wanted) {
        if (store.entryValue(key) != value) {
            store.setEntryValue(key, value);
            changed = true;
        }
    }
    // An icon the installer chose is kept; only a missing one is filled in.
    if (!store.entryValue(QStringLiteral("Icon"))) {
        store.setEntryValue(QStringLiteral("Icon"), kIconName);
        changed = true;
    }
    const std::optional<QString> mime = store.entryValue(QStringLiteral("MimeType"));
    QStringList types = mimeList(mime.value_or(QString()));
    if (!types.contains(kPdfType)) {
        types << kPdfType;
        store.setEntryValue(
            QStringLiteral("MimeType"), types.join(QLatin1Char(';')) + QLatin1Char(';'));
        changed = true;
    }
    for (const QString &key : kOverridingKeys) {
        if (store.entryValue(key)) {
            store.removeEntryKey(key);
            changed = true;
        }
    }
    return changed;
}

// The user's own choice of this program for PDF files stays in force: an
// entry under "Removed Associations" would silently cancel it.
bool repairChoices(PdfAssociationStore &store)
{
    const QString id = store.desktopId();
    const bool chosen = store.mimeApplications(kDefaultSection, kPdfType).contains(id)
        || store.mimeApplications(kAddedSection, kPdfType).contains(id);
    if (!chosen)
        return false;
    QStringList removed = store.mimeApplications(kRemovedSection, kPdfType);
    if (removed.removeAll(id) == 0)
        return false;
    store.setMimeApplications(kRemovedSection, kPdfType, removed);
    return true;
}

} // namespace

namespace PdfFileAssociations {

QString desktopId()
{
    return QStringLiteral("qorl-quillop.desktop");
}

QString execCommand(const QString &executablePath)
{
    // Inside a quoted argument of Exec, ", `, $ and \ take a backslash; a
    // literal percent sign is written twice.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    return QLatin1Char('"') + quoted + QStringLiteral("\" %F");
}

bool repairOverrides(PdfAssociationStore &store, const QString &executablePath)
{
    if (!isProgramFile(executablePath))
        return false;
    bool changed = repairEntry(store, executablePath);
    changed = repairChoices(store) || changed;
    if (!changed)
        return false;
    return store.sync();
}

bool installIcon(const PdfAssociationStore &store, const QString &dataHome)
{
    if (store.entryValue(QStringLiteral("Icon")) != kIconName || dataHome.isEmpty())
        return false;
    QFile source(Startup::applicationIconPath());
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray icon = source.readAll();
    const QString folder = dataHome + QStringLiteral("/icons/hicolor/scalable/apps");
    const QString path = folder + QLatin1Char('/') + kIconName + QStringLiteral(".svg");
    if (QFileInfo(path).isSymLink())
        return false;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == icon)
        return false;
    existing.close();
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(icon) != icon.size())
        return false;
    return out.commit();
}

void repairCurrentUser()
{
    XdgAssociationStore store(XdgAssociationStore::userApplicationsDir(),
        XdgAssociationStore::userMimeAppsList(), desktopId());
    const QString executable = QCoreApplication::applicationFilePath();
    if (repairOverrides(store, executable))
        store.notifyChanged();
    if (isProgramFile(executable))
        installIcon(store, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

} // namespace PdfFileAssociations
