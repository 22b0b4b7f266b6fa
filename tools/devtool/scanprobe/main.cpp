// qorl-devtool-scan: the probe's scan commands (scan-devices, scan-image)
// in a program that loads Qt Core alone (and opens SANE), so a scan timed
// beside scanimage measures the scan, not the probe's start. A plain PNM
// scan of a SANE device is written here as the device delivers it
// (scanstream.cpp); everything else needs pictures, and this program hands
// it, with the same arguments, to qorl-devtool-scan-pictures beside it,
// which loads Qt Gui.
// Usage: qorl-devtool-scan COMMAND ARGS…

#include "tools/devtool/devtool.h"
#include "tools/devtool/scanstream.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void endWith(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char **argv)
{
    // The names the probe runs under, for the settings the commands read
    // (the interface language of their messages).
    QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    if (argc > 1 && std::strcmp(argv[1], "scan-image") == 0) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        devtool::ScanImageRequest request;
        if (!devtool::parseScanImage(args, &request))
            endWith(1);
        int code = 0;
        if (devtool::streamScanImage(request, &code))
            endWith(code);
    }
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        endWith(devtool::fail(QStringLiteral("cannot find the program's own folder")));
    self[length] = '\0';
    const QByteArray pictures = QByteArray(self, int(std::strrchr(self, '/') - self)) + "/qorl-devtool-scan-pictures";
    argv[0] = const_cast<char *>(pictures.constData());
    ::execv(pictures.constData(), argv);
    endWith(devtool::fail(
        QStringLiteral("cannot start %1: %2").arg(QFile::decodeName(pictures), QString::fromLocal8Bit(std::strerror(errno)))));
}
