// The probe's command registry and the answers every command prints, shared
// by the whole probe and the scan probe.

#include "tools/devtool/devtool.h"

#include <QJsonDocument>
#include <cstdio>

namespace devtool {
namespace {
// Compact JSON holds no line breaks, so each answer is exactly one line; the flush hands it over
// even if the process then ends abruptly.
void print(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

std::map<QString, Command> &registry()
{
    // Created on the first call, so Registrar objects at namespace scope can use it whatever order
    // the source files' statics are initialised in.
    static std::map<QString, Command> r;
    return r;
}

Registrar::Registrar(const char *name, const char *usage, Handler handler, Ending ending)
{
    // A name registered twice keeps the later command.
    registry()[QString::fromLatin1(name)] = Command{QString::fromUtf8(usage), std::move(handler), ending};
}

int ok(QJsonObject fields)
{
    fields.insert(QStringLiteral("ok"), true);
    print(fields);
    return 0;
}

int fail(const QString &text)
{
    print(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}});
    return 1;
}

bool parseInt(const QString &text, int *out)
{
    // On failure toInt yields 0, so the target is overwritten even when false is returned.
    bool good = false;
    *out = text.toInt(&good);
    if (!good)
        fail(QStringLiteral("not a whole number: %1").arg(text));
    return good;
}

bool parseDouble(const QString &text, double *out)
{
    bool good = false;
    *out = text.toDouble(&good);
    if (!good)
        fail(QStringLiteral("not a number: %1").arg(text));
    return good;
}

QString usageOf(const char *program)
{
    QString usage = QStringLiteral("usage: %1 COMMAND ARGS…\n").arg(QString::fromLatin1(program));
    // The map is ordered by name, so the commands are listed sorted, not in order of registration.
    for (const auto &[name, command] : registry())
        usage += QStringLiteral("  %1 %2\n").arg(name, command.usage);
    return usage;
}

}  // namespace devtool
