#include "pdf/atomicfile.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

AtomicFile::AtomicFile(const QString &target, const QString &tempPath)
    : m_target(target), m_tempPath(tempPath)
{
}

AtomicFile::~AtomicFile()
{
    if (!m_done)
        discard();
}

QString AtomicFile::replaceError(const QString &target)
{
    return QStringLiteral("Cannot replace file: %1").arg(target);
}

bool AtomicFile::open(QString *error)
{
    const QFileInfo targetInfo(m_target);
    if (targetInfo.exists() && !targetInfo.isFile() && !targetInfo.isDir()) {
        // Devices and pipes are never replaced (opening one could block).
        if (error)
            *error = QStringLiteral("Not a regular file: %1").arg(m_target);
        return false;
    }
    if (targetInfo.isDir()) {
        // Let the system say why a folder cannot be written as a file.
        QFile probe(m_target);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (error)
                *error = probe.errorString();
            return false;
        }
        probe.close();
    }
    if (m_tempPath.isEmpty()) {
        auto tmp = std::make_unique<QTemporaryFile>(m_target + QStringLiteral(".XXXXXX.~tmp"));
        tmp->setAutoRemove(false);
        if (!tmp->open()) {
            if (error)
                *error = tmp->errorString();
            return false;
        }
        m_tempPath = tmp->fileName();
        // Unique siblings are created private; give the result ordinary rights.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                   | QFile::WriteUser;
        if (!(mask & S_IRGRP))
            perms |= QFile::ReadGroup;
        if (!(mask & S_IROTH))
            perms |= QFile::ReadOther;
        tmp->setPermissions(perms);
        m_file = std::move(tmp);
    } else {
        m_file = std::make_unique<QFile>(m_tempPath);
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = m_file->errorString();
            m_file.reset();
            return false;
        }
    }
    if (targetInfo.isFile())
        m_file->setPermissions(QFile(m_target).permissions());
    return true;
}

QIODevice *AtomicFile::device() const
{
    return m_file.get();
}

bool AtomicFile::commit(QString *error)
{
    if (!m_file || m_done) {
        if (error)
            *error = QStringLiteral("No file is being written");
        return false;
    }
    bool ok = m_file->flush();
    if (ok && ::fsync(m_file->handle()) != 0)
        ok = false;
    QString why = m_file->errorString();
    if (!ok && why.isEmpty())
        why = QString::fromLocal8Bit(strerror(errno));
    m_file->close();
    if (ok && m_file->error() != QFileDevice::NoError) {
        ok = false;
        why = m_file->errorString();
    }
    if (!ok) {
        if (error)
            *error = why;
        discard();
        return false;
    }
    if (::rename(QFile::encodeName(m_tempPath).constData(),
                 QFile::encodeName(m_target).constData())
        != 0) {
        if (error)
            *error = replaceError(m_target);
        discard();
        return false;
    }
    m_done = true;
    m_file.reset();
    return true;
}

void AtomicFile::discard()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    if (!m_tempPath.isEmpty() && !m_done)
        QFile::remove(m_tempPath);
    m_done = true;
}
