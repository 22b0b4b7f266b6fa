#pragma once
// Hands a verified update package to the installer so that the file checked
// is the file that runs: the package is copied into a fresh folder that only
// this user can write, the copy is made read-only, and the digest of exactly
// the bytes copied is returned for the caller to compare again. The installer
// is then started on the copy, never on the downloaded file, which other
// processes could replace between the check and the start.

#include <QByteArray>
#include <QString>

struct PreparedSource {
    QString path; // the private read-only copy of the package
    QString folder; // its folder (created by prepareSource, mode 0700)
    QByteArray sha256; // lower-case hexadecimal SHA-256 of the copied bytes
};

namespace WindowsInstallerAccess {

// Copies `path` (a regular file, not a symbolic link) into a new folder
// "run-XXXXXX" beside it and fills `prepared`. On failure the text
// "Не удалось предоставить службе Windows Installer доступ к установщику. Код
// Windows: %1. Установка не запущена." goes to `error` (when given), nothing is
// left behind, and the result is false.
bool prepareSource(const QString &path, PreparedSource *prepared, QString *error = nullptr);

// The Windows error code that stands for a POSIX errno value.
unsigned long windowsErrorFromErrno(int error);

} // namespace WindowsInstallerAccess
