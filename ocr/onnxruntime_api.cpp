/*
 * Loads ONNX Runtime from beside the executable and copies the entries the program uses into one
 * typed table. The first call to onnxRuntimeApi does the work under a once flag; later callers
 * share its outcome, whether table or error text. A failure is not retried within the process.
 */
#include "ocr/onnxruntime_api.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace {

// The library's one exported entry point hands out this pair.
extern "C" {
// Entries are held as untyped function pointers and must be cast to their real signature before a
// call.
typedef void (*OrtSlot)();
// The member order mirrors the runtime's own structure and must not change.
struct OrtApiBase {
    const OrtSlot *(*GetApi)(uint32_t version);
    const char *(*GetVersionString)();
};
typedef const OrtApiBase *(*OrtGetApiBaseFn)();
}

const OrtApiTable *g_api = nullptr;
QString g_loadError;
std::once_flag g_once;

void openRuntime()
{
    const QString path = onnxRuntimeLibraryPath();
    // The library is opened for good: sessions may live until the process ends.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        g_loadError
            = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
        return;
    }
    auto getBase = reinterpret_cast<OrtGetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase *base = getBase ? getBase() : nullptr;
    if (!base || !base->GetApi) {
        g_loadError = QStringLiteral("%1 has no OrtGetApiBase").arg(path);
        return;
    }
    // The runtime answers null for a table version it does not support.
    const OrtSlot *entries = base->GetApi(ort::kApiVersion);
    if (!entries) {
        g_loadError
            = QStringLiteral("%1 (version %2) lacks API version %3")
                  .arg(path,
                      QString::fromUtf8(base->GetVersionString ? base->GetVersionString() : "?"))
                  .arg(ort::kApiVersion);
        return;
    }
    // Static, because g_api points to it after this function returns.
    static OrtApiTable table;
#define QORL_ORT_FILL(slot, ret, name, args)                                                       \
    table.name = reinterpret_cast<ret(*) args>(entries[slot]);
    // Each list entry becomes one assignment: Run, for example, takes entries[9]. A wrong slot
    // number would still compile.
    QORL_ORT_FUNCTIONS(QORL_ORT_FILL)
#undef QORL_ORT_FILL
    g_api = &table;
}

} // namespace

QString onnxRuntimeLibraryPath()
{
    // The executable's own folder, known without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
        + QStringLiteral("/libonnxruntime.so.1");
}

const OrtApiTable *onnxRuntimeApi(QString *error)
{
    std::call_once(g_once, openRuntime);
    if (!g_api && error)
        *error = g_loadError;
    return g_api;
}
