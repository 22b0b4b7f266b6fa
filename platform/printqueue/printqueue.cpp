/*
 * Submits files to a print queue through the CUPS library, which is loaded at run time on first
 * use, so the program also starts without it. available() and submitFile() share one Library
 * record, filled by library() and guarded by g_mutex. A non-null printFile is the sign that
 * printing works; otherwise detail says why.
 */
#include "platform/printqueue/printqueue.h"

#include <QMutex>

#include <dlfcn.h>

#include <vector>

namespace printqueue {

namespace {

// The two fields of the library's cups_option_t, whose layout is part of
// its stable interface.
struct CupsOption {
    char *name;
    char *value;
};

struct Library {
    void *dl = nullptr;
    int (*printFile)(const char *, const char *, const char *, int, CupsOption *) = nullptr;
    const char *(*lastErrorString)() = nullptr;
    QString detail;
};

QMutex g_mutex;

// Callers must hold g_mutex, which protects both statics. The first attempt is final: after a
// failure the library is not looked for again in this process.
Library &library()
{
    static Library lib;
    static bool tried = false;
    if (tried)
        return lib;
    tried = true;
    void *dl = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        lib.detail = QString::fromLocal8Bit(dlerror());
        return lib;
    }
    lib.printFile = reinterpret_cast<decltype(lib.printFile)>(dlsym(dl, "cupsPrintFile"));
    lib.lastErrorString
        = reinterpret_cast<decltype(lib.lastErrorString)>(dlsym(dl, "cupsLastErrorString"));
    if (!lib.printFile || !lib.lastErrorString) {
        lib.detail = QStringLiteral("libcups.so.2 lacks cupsPrintFile");
        // Both functions are needed; clearing this one marks the library unusable and drops a
        // pointer that dlclose() would leave dangling.
        lib.printFile = nullptr;
        dlclose(dl);
        return lib;
    }
    lib.dl = dl;
    return lib;
}

} // namespace

bool available(QString *detail)
{
    QMutexLocker lock(&g_mutex);
    Library &lib = library();
    if (detail)
        *detail = lib.detail;
    return lib.printFile != nullptr;
}

Submitted submitFile(
    const QString &queue, const QString &file, const QString &title, const QList<Option> &options)
{
    Submitted result;
    // The library keeps its last error per thread, but its default
    // connection is shared: one job at a time.
    QMutexLocker lock(&g_mutex);
    Library &lib = library();
    if (!lib.printFile) {
        result.error = lib.detail;
        return result;
    }
    // Owns the bytes that the entries of `list` point into, so it must live until printFile()
    // returns.
    std::vector<QByteArray> texts;
    texts.reserve(size_t(options.size()) * 2);
    std::vector<CupsOption> list;
    list.reserve(size_t(options.size()));
    for (const Option &option : options) {
        texts.push_back(option.first);
        texts.push_back(option.second);
        // data() detaches from the caller's option, giving the library writable memory of its own.
        list.push_back({ texts[texts.size() - 2].data(), texts.back().data() });
    }
    const QByteArray queueName = queue.toUtf8();
    const QByteArray fileName = file.toLocal8Bit();
    const QByteArray titleText = title.toUtf8();
    // Returns the job number, or 0 on failure.
    result.jobId = lib.printFile(queueName.constData(), fileName.constData(), titleText.constData(),
        int(list.size()), list.empty() ? nullptr : list.data());
    result.ok = result.jobId > 0;
    if (!result.ok) {
        // Read before the lock is released and on the same thread, so it belongs to the job that
        // just failed.
        const char *why = lib.lastErrorString();
        result.error = why ? QString::fromUtf8(why) : QString();
    }
    return result;
}

} // namespace printqueue
