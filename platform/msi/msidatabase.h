#pragma once
// Read-only access to the database of a Windows Installer package, so that a
// downloaded update can be identified (upgrade code, version) before it runs.

#include <QString>

#include <memory>

class MsiDatabase
{
public:
    MsiDatabase();
    ~MsiDatabase();
    MsiDatabase(const MsiDatabase &) = delete;
    MsiDatabase &operator=(const MsiDatabase &) = delete;

    // Opens the package read-only; false (with lastError) when the file is not
    // a readable installer database.
    bool open(const QString &path);
    void close();
    bool isOpen() const;
    QString lastError() const { return m_lastError; }
    // Whether the last open() failed because the package reader (our module
    // beside the program) could not be loaded: the program's fault, not the
    // file's.
    bool readerMissing() const { return m_readerMissing; }
    // The reader module's file name.
    static QString moduleFileName();
    // Tests: the reader is looked for at `path` instead (empty: beside the
    // program again).
    static void setModulePathForTests(const QString &path);

    // The first column of the first row of an SQL query, as text; empty when
    // the query cannot be prepared, run or fetched.
    QString firstValue(const QString &query, QString *error = nullptr) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_lastError;
    bool m_readerMissing = false;
};

// Installer property values are read into a fixed buffer of this many
// characters with its terminator; a longer value reads as empty.
inline constexpr int kMsiPropertyBufferChars = 255;

// The value of the first column of a query's first row, or empty when the
// query fails, yields no row or the value does not fit the property buffer.
QString msiProperty(const MsiDatabase &database, const QString &query);

// "SELECT `Value` FROM `Property` WHERE `Property`='<name>'"; the name must be
// a plain identifier (letters, digits, underscores, dots).
QString msiPropertyQuery(const QString &name);
