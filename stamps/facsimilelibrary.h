#pragma once
// The user's facsimile library: PNG pictures of signatures, seals and labels
// in the folder "facsimiles" of the application data folder, named by their
// path relative to it ('pen.png', 'old/seal.png'), with the saved groups in
// its "groups" subfolder. Nothing here creates a folder; the commands that
// save create what they need.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QListWidget;
class QWidget;

// Data roles of the picker's list entries.
namespace FacsimileRole {
enum : int {
    Name = 0x0100, // Qt::UserRole: picture name, or "groups/FILE.json"
    Kind, // "image" or "group"
    Members, // a group's existing pictures (QStringList)
    DisplayName, // a group's shown name
};
}

// The library folder: the application data folder followed by "/facsimiles".
QString facsimileDir();
QString facsimileGroupDir(const QString &libraryFolder);
// Every "*.png" (any letter case) below the folder, relative to it, sorted
// without regard to case; empty for a missing folder.
QStringList facsimileFiles(const QString &libraryFolder);
QStringList facsimileFiles();

// The safe base name for a typed name; never empty ("факсимиле").
QString normalizeFacsimileName(const QString &text);
// The modal name question; on acceptance the normalised name goes into
// `name` and the result is true, on cancel `name` is left alone.
bool requestFacsimileName(
    QWidget *parent, const QString &title, const QString &initialName, QString *name);
// The picture names behind the list's selection (a group entry stands for
// its members), each once, only those whose file still exists.
QStringList selectedFacsimileImageItems(const QListWidget *list, const QString &libraryFolder);

// The style sheet the facsimile dialogs share.
QString facsimileDialogStyleSheet();

// Writes the picture as PNG beside `path` and puts it in place only when it
// is complete, so a failed save keeps the earlier picture whole.
bool saveFacsimilePicture(const QImage &picture, const QString &path, QString *error = nullptr);
// The picture decoded straight at a size that fits `box` (aspect ratio kept,
// never enlarged), so a large scan is not decoded in full; null when the
// file cannot be read.
QImage readFacsimilePreview(const QString &path, const QSize &box);
