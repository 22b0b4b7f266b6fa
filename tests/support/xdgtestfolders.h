#pragma once
// Private XDG folders for tests of the desktop's applications: while the
// object lives, this process's XDG variables point at one temporary root
// (data home "data", system data "local-data" and "system-data", config home
// "config", system config "system-config"), the current desktop is
// "Test:GNOME" and "bin" under the root leads the search path.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iterator>

class XdgTestFolders
{
public:
    XdgTestFolders()
    {
        for (const char *name : kVariables)
            m_saved.append(qgetenv(name));
        const QByteArray r = QFile::encodeName(m_root.path());
        qputenv("XDG_DATA_HOME", r + "/data");
        qputenv("XDG_DATA_DIRS", r + "/local-data:" + r + "/system-data");
        qputenv("XDG_CONFIG_HOME", r + "/config");
        qputenv("XDG_CONFIG_DIRS", r + "/system-config");
        qputenv("XDG_CURRENT_DESKTOP", "Test:GNOME");
        qputenv("PATH", r + "/bin:" + m_saved.last());
    }
    ~XdgTestFolders()
    {
        for (int i = 0; i < int(std::size(kVariables)); ++i) {
            if (m_saved.at(i).isNull())
                qunsetenv(kVariables[i]);
            else
                qputenv(kVariables[i], m_saved.at(i));
        }
    }
    XdgTestFolders(const XdgTestFolders &) = delete;
    XdgTestFolders &operator=(const XdgTestFolders &) = delete;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Writes a file below the root, made executable when asked; its path.
    QString write(const QString &relative, const QByteArray &bytes, bool executable = false) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning("cannot write %s", qPrintable(file));
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return file;
    }

    // A launcher entry of an application; `extra` lines go at the end.
    static QByteArray entry(
        const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
    }

    // Three PNG editors, listed Cyrillic first: a hidden one, and one whose
    // id the system folder repeats under another name. The desktop offers
    // "Paint" (the user's entry, returned) and "Кисть".
    QString writePngEditors() const
    {
        write(QStringLiteral("bin/qorl-test-editor"), "#!/bin/sh\n", true);
        const QByteArray exec = "qorl-test-editor %f";
        const QByteArray png = "MimeType=image/png;\n";
        write(QStringLiteral("data/applications/a-brush.desktop"), entry("Кисть", exec, png));
        const QString paint
            = write(QStringLiteral("data/applications/b-paint.desktop"), entry("Paint", exec, png));
        write(QStringLiteral("data/applications/c-hidden.desktop"),
            entry("Hidden", exec, png + "Hidden=true\n"));
        write(QStringLiteral("system-data/applications/b-paint.desktop"),
            entry("Old Paint", exec, png));
        return paint;
    }

private:
    static constexpr const char *kVariables[] = { "XDG_DATA_HOME", "XDG_DATA_DIRS",
        "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "PATH" };
    QTemporaryDir m_root;
    QList<QByteArray> m_saved;
};
