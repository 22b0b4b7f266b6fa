// The lean signing worker: "--qorl-sign-file REQUEST" for a detached or
// attached CMS (modes 0, 1 and the signature of mode 3) with no network
// step, in plain C++ over libcrypto, so the start of a signing is the start
// of a small program rather than the toolkit's. Everything else (a time
// stamp, the embedded PDF signature, revocation checked at signing, the
// other worker switches, and any request or settings file this program
// does not read exactly as the toolkit would) becomes, in the same process,
// the certificate worker program beside it, which answers it as always.

#include "platform/crypto/core/cryptocore.h"
#include "platform/workerlife/core/processlife.h"
#include "signing/core/signcore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const char kSignFile[] = "--qorl-sign-file";

// Runs the certificate worker beside this one in this process; returns
// only when that is impossible.
int handOver(char **argv)
{
    const std::string folder = WorkerLife::executableFolder();
    if (!folder.empty()) {
        std::string program = folder + "/qorl-certworker";
        argv[0] = &program[0];
        execv(program.c_str(), argv);
    }
    std::fprintf(stderr, "qorl-signfile: qorl-certworker beside it cannot be started\n");
    return 3;
}

void print(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], kSignFile) != 0)
        return handOver(argv);
    WorkerLife::endWithParent();
    setenv("QORL_SIGN_WORKER", "1", 1);
    if (argc < 3) {
        print(SignCore::failureLine("Usage: --qorl-sign-file <request-json>"));
        return 2;
    }
    std::string bytes;
    int error = 0;
    if (!CryptoCore::readWholeFile(argv[2], &bytes, &error)) {
        // A folder, say, fails later in the toolkit's reader, with its words.
        if (error == EISDIR)
            return handOver(argv);
        std::string message = "Не удалось открыть параметры подписи: %1";
        message.replace(message.find("%1"), 2, std::strerror(error));
        print(SignCore::failureLine(message));
        return 3;
    }
    SignCore::JsonValue json;
    switch (SignCore::readJson(bytes, &json)) {
    case SignCore::JsonRead::Unsure:
        return handOver(argv);
    case SignCore::JsonRead::NotObject:
        print(SignCore::failureLine("Некорректные параметры подписи."));
        return 4;
    case SignCore::JsonRead::Object:
        break;
    }
    const SignCore::Request request = SignCore::requestFromJson(json);
    if (request.mode == 2 || request.mode == 4)
        return handOver(argv);
    SignCore::Places places;
    std::string revocation;
    bool set = false;
    if (!SignCore::findPlaces(&places)
        || !SignCore::readSetting(places, "signing", "revocationMode", &revocation, &set))
        return handOver(argv);
    // Revocation checked at signing (the default) asks the network.
    if (!set || (revocation != "never" && revocation != "search"))
        return handOver(argv);

    SignCore::Hooks hooks;
    hooks.find = [&places](const std::string &id, CryptoCore::Certificate *certificate) {
        const size_t bar = id.find('|');
        if (bar == std::string::npos || id.find('|', bar + 1) != std::string::npos)
            return false;
        const std::string store = id.substr(0, bar);
        std::vector<std::string> folders;
        return SignCore::storeFolders(places, store, &folders)
            && CryptoCore::findInFolders(folders, store, id.substr(bar + 1), certificate);
    };
    const SignCore::Result result = SignCore::signDetached(request, hooks);
    print(SignCore::answerLine(result));
    // Everything is written, synced and closed: the end skips OpenSSL's
    // teardown, a good part of a short worker's run.
    std::fflush(stderr);
    _exit(result.ok ? 0 : 5);
}
