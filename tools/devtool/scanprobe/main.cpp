// qorl-devtool-scan: the probe's scan commands (scan-devices, scan-image) in
// a program of their own. The whole probe links every library of the project
// and starts a widget application before its first command, which takes
// longer than a scan of SANE's test device; this one loads Qt Core and Gui
// and opens SANE, as the scan panel's worker uses them, so a scan timed
// beside scanimage measures the scan. The commands are the probe's own
// (cmd_scan.cpp is built into both); this file gives them the few helpers of
// the probe's registry they use. Usage: qorl-devtool-scan COMMAND ARGS…

#include "tools/devtool/devtool.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace devtool {
namespace {
struct Entry {
    QString usage;
    Handler handler;
};
std::map<QString, Entry> &registry()
{
    static std::map<QString, Entry> r;
    return r;
}
void print(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

Registrar::Registrar(const char *name, const char *usage, Handler handler, Ending)
{
    registry()[QString::fromLatin1(name)] = Entry{QString::fromUtf8(usage), std::move(handler)};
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

}  // namespace devtool

int main(int argc, char **argv)
{
    // The names the probe runs under, for the settings the commands read
    // (the interface language of their messages).
    QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    auto &reg = devtool::registry();
    if (args.isEmpty() || !reg.count(args.first())) {
        QString usage;
        for (const auto &[name, entry] : reg)
            usage += QStringLiteral("  %1 %2\n").arg(name, entry.usage);
        std::fprintf(stderr, "usage: qorl-devtool-scan COMMAND ARGS…\n%s", usage.toLocal8Bit().constData());
        return devtool::fail(args.isEmpty() ? QStringLiteral("no command")
                                            : QStringLiteral("unknown command: %1").arg(args.first()));
    }
    const QString name = args.takeFirst();
    const int code = reg[name].handler(args);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
