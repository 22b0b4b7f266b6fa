#include "platform/crypto/httpexchange.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>

namespace Crypto::Http {

namespace {

std::mutex g_mutex;
QString g_testPath;
ExchangeFunction g_exchange = nullptr; // the module stays open once found

QString modulePath()
{
    if (!g_testPath.isEmpty())
        return g_testPath;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
        + QStringLiteral("/libqorl-http.so");
}

ExchangeFunction entry(QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_exchange)
        return g_exchange;
    const QString path = modulePath();
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("the network module %1 cannot be opened: %2")
                     .arg(path, QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    auto exchange = reinterpret_cast<ExchangeFunction>(dlsym(handle, kEntryPoint));
    if (!exchange) {
        *error = QStringLiteral("the network module %1 has no %2")
                     .arg(path, QString::fromLatin1(kEntryPoint));
        dlclose(handle);
        return nullptr;
    }
    g_exchange = exchange;
    return g_exchange;
}

} // namespace

Reply exchange(const Request &request)
{
    Reply reply;
    QString error;
    const ExchangeFunction function = entry(&error);
    if (!function) {
        reply.finished = true;
        reply.networkError = true;
        reply.moduleError = error;
        reply.errorString = error;
        return reply;
    }
    function(kInterfaceVersion, &request, &reply);
    return reply;
}

void setModulePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_testPath = path;
    g_exchange = nullptr;
}

} // namespace Crypto::Http
