// qorl-devtool-scan-pictures: the probe's scan commands (scan-devices,
// scan-image) in a program of their own, for what qorl-devtool-scan hands
// on: scans that become pictures (filters, other formats, cameras, the
// demonstration scanner). The whole probe links every library of the project
// and starts a widget application before its first command; this one loads
// Qt Core and Gui and opens SANE, as the scan panel's worker uses them. The
// commands are the probe's own (cmd_scan.cpp, scanstream.cpp and the
// registry, registry.cpp, are built into both).
// Usage: qorl-devtool-scan-pictures COMMAND ARGS…

#include "tools/devtool/devtool.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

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
        std::fputs(devtool::usageOf("qorl-devtool-scan").toLocal8Bit().constData(), stderr);
        return devtool::fail(args.isEmpty() ? QStringLiteral("no command")
                                            : QStringLiteral("unknown command: %1").arg(args.first()));
    }
    const QString name = args.takeFirst();
    const int code = reg[name].handler(args);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
