/*
 * Lists programs that can open a PNG file and starts one of them. Records come from the desktop's
 * list or from a program file the user picked, and runDirectly tells launchImageEditor which way
 * to start them: as a plain detached process, or through the desktop entry looked up afresh by its
 * path. Failures return false with a translated or system text in errorText.
 */
#include "paint/imageeditors.h"

#include "app/translation.h"
#include "platform/imageeditors/desktopapplications.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {

const QString kPngType = QStringLiteral("image/png");

QString launchFailed(quint32 code)
{
    // The code is written as eight hexadecimal digits padded with zeros: 2 becomes 00000002.
    return uiTranslate(QStringLiteral("Не удалось запустить приложение для PNG (код %1)."))
        .arg(code, 8, 16, QLatin1Char('0'));
}

bool runProgram(const QString &program, const QString &filePath, QString *errorText)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({ filePath });
    // Started detached, so the editor lives on after the local QProcess is destroyed.
    if (process.startDetached())
        return true;
    *errorText = process.errorString();
    return false;
}

} // namespace

QList<ImageEditorApplication> pngApplications()
{
    QList<ImageEditorApplication> list;
    for (const DesktopApplication &app : DesktopApplications::forMimeType(kPngType))
        list.append(ImageEditorApplication { app.name, app.entryPath, false });
    // A stable sort, so applications with equal names keep the order the desktop gave them.
    std::stable_sort(list.begin(), list.end(),
        [](const ImageEditorApplication &a, const ImageEditorApplication &b) {
            return QString::localeAwareCompare(a.displayName, b.displayName) < 0;
        });
    return list;
}

bool launchImageEditor(
    const ImageEditorApplication &application, const QString &filePath, QString *errorText)
{
    if (application.runDirectly)
        return runProgram(application.path, filePath, errorText);

    // The record may be older than the desktop's list: only an application
    // still offered for PNG files is started.
    for (const DesktopApplication &app : DesktopApplications::forMimeType(kPngType)) {
        if (app.entryPath != application.path)
            continue;
        int error = 0;
        if (DesktopApplications::launch(app, filePath, &error))
            return true;
        *errorText = launchFailed(quint32(error));
        return false;
    }
    *errorText = launchFailed(0);
    // No entry matched the record, so nothing was tried and the text shows code 00000000.
    return false;
}

bool imageEditorFromProgram(
    const QString &programPath, ImageEditorApplication *application, QString *errorText)
{
    const QFileInfo info(programPath);
    // An empty path, a folder, a missing file and a file without execute permission all end here,
    // with the application record left unwritten.
    if (programPath.isEmpty() || !info.isFile() || !info.isExecutable()) {
        *errorText = uiTranslate(QStringLiteral("Выбранный файл не является программой."));
        return false;
    }
    application->displayName = info.completeBaseName();
    application->path = info.absoluteFilePath();
    application->runDirectly = true;
    return true;
}
