#pragma once
// A desktop-entry style key file (launcher entries, mimeapps.list) edited in
// place: groups, keys, comments, blank lines and the order of everything are
// kept as they were; only the lines that change are rewritten.

#include <QString>
#include <QStringList>
#include <optional>

class XdgKeyFile
{
public:
    // Reads the file. A missing file is an empty one; a file that cannot be
    // read, is not a regular file (a link to a device or a pipe), is not
    // UTF-8 or is implausibly large stays unloaded, and an unloaded file is
    // never written back (nothing of it may be lost).
    bool load(const QString &path);

    bool exists() const { return m_exists; }
    bool isLoaded() const { return m_loaded; }
    bool isModified() const { return m_modified; }

    bool hasGroup(const QString &group) const;
    // The keys of a group in file order (localised keys such as "Name[de]"
    // are keys of their own).
    QStringList keys(const QString &group) const;
    // The value as written in the file, without the separator's spaces; of a
    // repeated key the last one, which is the one desktops use.
    std::optional<QString> rawValue(const QString &group, const QString &key) const;
    // Replaces the key's first line (later duplicates go) or appends the key
    // at the end of the group, making the group when it is missing.
    void setRawValue(const QString &group, const QString &key, const QString &raw);
    void remove(const QString &group, const QString &key);

    // Writes the text back atomically. True when it was written.
    bool save(const QString &path);
    QString errorString() const { return m_error; }

    // Escapes of string values: "\s", "\n", "\t", "\r" and "\\". A backslash
    // before ";" belongs to the list syntax and is kept as written.
    static QString unescapeValue(const QString &raw);
    static QString escapeValue(const QString &value);

    // The items of a ";"-separated list value, empty items dropped, and the
    // list written back with the trailing ";" the format asks for.
    static QStringList splitList(const QString &raw);
    static QString joinList(const QStringList &items);

private:
    int groupHeader(const QString &group) const;
    int groupEnd(int header) const;
    static bool keyLine(const QString &line, QString *key, QString *value);

    QStringList m_lines;
    bool m_exists = false;
    bool m_loaded = false;
    bool m_modified = false;
    QString m_error;
};
