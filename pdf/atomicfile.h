#pragma once
// Writes a file beside its target and moves it into place only once every
// byte is written and synced, so a failed write never harms the target.

#include <QFile>
#include <QString>
#include <memory>

class AtomicFile
{
public:
    // tempPath empty: a fresh uniquely named sibling of target.
    explicit AtomicFile(const QString &target, const QString &tempPath = QString());
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open(QString *error);
    QIODevice *device() const;
    // Flushes, syncs and closes the sibling, then renames it over the target.
    // On failure the sibling is removed and the target is left as it was.
    bool commit(QString *error);
    void discard();
    QString tempPath() const { return m_tempPath; }

    // Text of a rename that could not replace the target.
    static QString replaceError(const QString &target);

private:
    QString m_target;
    QString m_tempPath;
    std::unique_ptr<QFile> m_file;
    bool m_done = false;
};
