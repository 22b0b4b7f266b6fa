/*
 * Finds a shared module in the real folder of the running executable, with links resolved, and
 * loads it to look up one symbol.
 */
#include "platform/modules/programmodule.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace ProgramModule {

QString besideProgram(const QString &fileName)
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/')
        + fileName;
}

void *openEntry(const QString &path, const char *symbol, QString *why)
{
    // RTLD_NOW makes unresolved functions fail here, with a message, instead of at their first
    // call.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (why)
            *why = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void *entry = ::dlsym(handle, symbol);
    if (!entry) {
        if (why)
            *why = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(symbol));
        ::dlclose(handle);
    }
    return entry;
}

}  // namespace ProgramModule
