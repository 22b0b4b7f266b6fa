// The lean signing worker: "--qorl-sign-file REQUEST" for a detached or
// attached CMS (modes 0, 1 and the signature of mode 3) with no network
// step, in plain C++ over libcrypto, so the start of a signing is the start
// of a small program rather than the toolkit's. Everything else (a time
// stamp, the embedded PDF signature, revocation checked at signing, the
// other worker switches, and any request or settings file this program
// does not read exactly as the toolkit would) becomes, in the same process,
// the certificate worker program beside it, which answers it as always.

#include "signing/core/signcore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char kSignFile[] = "--qorl-sign-file";
const char kParentVariable[] = "QORL_WORKER_PARENT_PID";

// The folder of this executable, from the kernel's own account.
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string whole(path, size_t(n));
    const size_t slash = whole.rfind('/');
    return slash == std::string::npos ? std::string() : whole.substr(0, slash);
}

// Runs the certificate worker beside this one in this process; returns
// only when that is impossible.
int handOver(char **argv)
{
    const std::string folder = ownFolder();
    if (!folder.empty()) {
        std::string program = folder + "/qorl-certworker";
        argv[0] = &program[0];
        execv(program.c_str(), argv);
    }
    std::fprintf(stderr, "qorl-signfile: qorl-certworker beside it cannot be started\n");
    return 3;
}

// Killed with its parent, as every worker is (see platform/workerlife).
void endWithParent()
{
    const pid_t parent = getppid();
    const char *mark = std::getenv(kParentVariable);
    char *end = nullptr;
    const long long started = mark ? std::strtoll(mark, &end, 10) : 0;
    const bool marked = mark && end && *end == '\0' && end != mark;
    unsetenv(kParentVariable);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    if (getppid() != parent || (marked && started > 0 && getppid() != pid_t(started)))
        raise(SIGKILL);
}

void print(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool readFile(const char *path, std::string *bytes, int *error)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], kSignFile) != 0)
        return handOver(argv);
    endWithParent();
    setenv("QORL_SIGN_WORKER", "1", 1);
    if (argc < 3) {
        print(SignCore::failureLine("Usage: --qorl-sign-file <request-json>"));
        return 2;
    }
    std::string bytes;
    int error = 0;
    if (!readFile(argv[2], &bytes, &error)) {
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
