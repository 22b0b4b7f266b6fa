#pragma once
// Outside PNG editors: the applications the desktop offers for PNG files and
// programs the user picks, and opening one PNG file in either.

#include <QList>
#include <QMetaType>
#include <QString>

// An outside program offered for editing a page picture.
struct ImageEditorApplication {
    // The name shown to the user: the application's name, or for a picked
    // program its file name without folder and last suffix.
    QString displayName;
    // The application's launcher entry, or the picked program's full path.
    QString path;
    // True for a picked program, which is started with the file as its one
    // argument; false for a desktop application, started by its own
    // command line.
    bool runDirectly = false;
};
Q_DECLARE_METATYPE(ImageEditorApplication)

// The desktop's applications for PNG files, each once, sorted by display
// name in the user's locale. Empty when there are none.
QList<ImageEditorApplication> pngApplications();

// Opens the file in the application; the process is not waited for. False
// with a text for the user in *errorText (never null) when it did not start.
bool launchImageEditor(
    const ImageEditorApplication &application, const QString &filePath, QString *errorText);

// The record for a program the user picked ("Выбрать программу..."): only
// an executable file is taken. False with a text for the user otherwise.
bool imageEditorFromProgram(
    const QString &programPath, ImageEditorApplication *application, QString *errorText);
