#pragma once
// The per-user PDF registration on a freedesktop system: the program's
// launcher entry in the user's applications folder and the user's
// mimeapps.list. The change notice refreshes the MIME cache of that
// applications folder with update-desktop-database when the tool exists.

#include "platform/association/pdfassociationstore.h"
#include "platform/association/xdgkeyfile.h"

class XdgAssociationStore : public PdfAssociationStore
{
public:
    // applicationsDir holds the entry named desktopId; mimeAppsList is the
    // path of the user's mimeapps.list.
    XdgAssociationStore(
        const QString &applicationsDir, const QString &mimeAppsList, const QString &desktopId);

    // The current user's folders ($XDG_DATA_HOME/applications and
    // $XDG_CONFIG_HOME/mimeapps.list).
    static QString userApplicationsDir();
    static QString userMimeAppsList();

    QString entryPath() const { return m_entryPath; }
    QString errorString() const { return m_error; }

    QString desktopId() const override { return m_desktopId; }
    QStringList entryKeys() const override;
    std::optional<QString> entryValue(const QString &key) const override;
    void setEntryValue(const QString &key, const QString &value) override;
    void removeEntryKey(const QString &key) override;
    QStringList mimeApplications(const QString &section, const QString &mimeType) const override;
    void setMimeApplications(
        const QString &section, const QString &mimeType, const QStringList &desktopIds) override;
    bool sync() override;
    void notifyChanged() override;

private:
    QString m_applicationsDir;
    QString m_entryPath;
    QString m_mimeAppsList;
    QString m_desktopId;
    XdgKeyFile m_entry;
    XdgKeyFile m_mimeApps;
    bool m_entryEditable = false;
    QString m_error;
};
