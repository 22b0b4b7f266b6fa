/*
 * Opens the recognition module on first need and creates recognisers through its entry point.
 * entry() picks the path and caches the function in g_create, which createRecognizer then calls
 * with the interface version. g_mutex guards both the cached function and the path override.
 */
#include "ocr/ocrmodule.h"

#include "app/translation.h"
#include "platform/modules/programmodule.h"

#include <QDebug>
#include <QFileInfo>
#include <mutex>

namespace OcrModule {

namespace {

std::mutex g_mutex;
QString g_testPath;
// Opened for good once found: its recognisers may live until the process ends.
OcrRecognition::CreateFunction g_create = nullptr;

// The executable's own folder, known without an application object.
QString besideExecutable()
{
    return ProgramModule::besideProgram(QStringLiteral("libqorl-ocrengine.so"));
}

QString unavailable(const QString &path)
{
    const QString text = QStringLiteral("Распознавание текста недоступно: не удалось загрузить "
                                        "модуль %1. Переустановите программу.");
    return uiTranslate(text).arg(QFileInfo(path).fileName());
}

// The module's entry point, opening the module when it is not yet; null
// with the reason in *error.
OcrRecognition::CreateFunction entry(QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_create)
        return g_create;
    // The path is worked out here because libraryPath() would lock g_mutex a second time, which a
    // std::mutex does not allow.
    const QString path = g_testPath.isEmpty() ? besideExecutable() : g_testPath;
    QString why;
    auto create = reinterpret_cast<OcrRecognition::CreateFunction>(
        ProgramModule::openEntry(path, OcrRecognition::kEntryPoint, &why));
    // A failure is not remembered, so the next call tries again.
    if (!create) {
        qWarning().noquote() << "cannot open the OCR module:" << why;
        *error = unavailable(path);
        return nullptr;
    }
    g_create = create;
    return g_create;
}

} // namespace

QString libraryPath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_testPath.isEmpty() ? besideExecutable() : g_testPath;
}

// Once the module is open, a new path changes what libraryPath() reports but not the function in
// use.
void setLibraryPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_testPath = path;
}

std::unique_ptr<OcrRecognition::Recognizer> createRecognizer(QString *error)
{
    QString reason;
    const OcrRecognition::CreateFunction create = entry(&reason);
    std::unique_ptr<OcrRecognition::Recognizer> recognizer(
        create ? create(OcrRecognition::kInterfaceVersion) : nullptr);
    // The module opened but returned null, so entry() left no reason and one is set here.
    // libraryPath() may lock because entry() has already released the mutex.
    if (create && !recognizer) {
        qWarning() << "the OCR module was built for another interface version";
        reason = unavailable(libraryPath());
    }
    if (!recognizer && error)
        *error = reason;
    return recognizer;
}

bool isLoaded()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_create != nullptr;
}

} // namespace OcrModule
