#pragma once
// Where this program's per-user registration for PDF files lives, seen as the
// two things the repair at start-up reads and mends: the program's own
// launcher entry (a group of string values) and the user's choice of
// applications per file type. The rules that decide what to mend live with
// the application; a store only reads, changes and writes back.

#include <QString>
#include <QStringList>
#include <optional>

class PdfAssociationStore
{
public:
    virtual ~PdfAssociationStore() = default;

    // The desktop-file id under which the user's choices name this program.
    virtual QString desktopId() const = 0;

    // The keys of the launcher entry's main group in file order; empty when
    // the user has no entry for the program (or it cannot be mended).
    virtual QStringList entryKeys() const = 0;
    virtual std::optional<QString> entryValue(const QString &key) const = 0;
    virtual void setEntryValue(const QString &key, const QString &value) = 0;
    virtual void removeEntryKey(const QString &key) = 0;

    // The desktop-file ids one section of the user's application choices
    // lists for a file type ("Default Applications", "Added Associations",
    // "Removed Associations"), in order. An empty list removes the line.
    virtual QStringList mimeApplications(const QString &section, const QString &mimeType) const = 0;
    virtual void setMimeApplications(
        const QString &section, const QString &mimeType, const QStringList &desktopIds)
        = 0;

    // Writes every change back. False when a file could not be written; the
    // files that were written stay written, a failed one stays as it was.
    virtual bool sync() = 0;

    // Tells the desktop that associations changed.
    virtual void notifyChanged() = 0;
};
