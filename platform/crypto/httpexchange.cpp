/*
 * Finds the network module's entry function on first use, remembers it and passes each request
 * through it. The remembered pointer and the test path share one mutex, which is released before
 * the exchange itself, so slow requests do not hold each other up.
 */
#include "platform/crypto/httpexchange.h"

#include "platform/modules/programmodule.h"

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
    return ProgramModule::besideProgram(QStringLiteral("libqorl-http.so"));
}

ExchangeFunction entry(QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_exchange)
        return g_exchange;
    const QString path = modulePath();
    QString why;
    auto exchange = reinterpret_cast<ExchangeFunction>(ProgramModule::openEntry(path, kEntryPoint, &why));
    // A failure is not remembered, so the next exchange tries to open the module again.
    if (!exchange) {
        *error = QStringLiteral("the network module %1 cannot be opened: %2").arg(path, why);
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
        // Marked finished so that a module that cannot be opened reads as a network error and not
        // as a timeout.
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
    // Forgetting the function makes the next exchange open the new path; an empty path goes back
    // to the file beside the program.
    g_exchange = nullptr;
}

} // namespace Crypto::Http
