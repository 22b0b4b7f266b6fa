// The part of the start-up a worker process needs: the application's
// identity, the worker switches and the set-up of a core application. It
// uses no widget, so the small worker program links it without the window's
// libraries.

#include "app/startup.h"

#include "app/translation.h"
#include "text/coretranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cstdio>
#include <cstring>

namespace Startup {

namespace {

const char kOcrPage[] = "--qorl-ocr-page";
const char kInspectSignature[] = "--qorl-inspect-signature";
const char kCompressionEstimate[] = "--qorl-compression-estimate";
const char kCompressionFit[] = "--qorl-compression-fit";
const char kRevocationCheck[] = "--qorl-cert-revocation-check";
const char kCertificateList[] = "--qorl-cert-list";
const char kSignFile[] = "--qorl-sign-file";

const char kWorkerProgramName[] = "qorl-worker";
const char kSigningWorkerProgramName[] = "qorl-signworker";

const char *const kWidgetWorkerSwitches[]
    = { kCompressionEstimate, kCompressionFit, kRevocationCheck, kCertificateList, kSignFile };

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QByteArray compactLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A switch this build has no worker for ends with a failure its parent can
// read, never with an editor window nobody asked for.
int unavailable(const char *name)
{
    printLine(compactLine({ { QStringLiteral("ok"), false },
        { QStringLiteral("error"),
            QStringLiteral("%1 is not available in this build").arg(QLatin1String(name)) } }));
    return 1;
}

int runEntry(
    const char *name, const std::function<int(const QStringList &)> &entry, const QStringList &args)
{
    return entry ? entry(args) : unavailable(name);
}

} // namespace

QString organizationName()
{
    return QStringLiteral("qorl");
}

QString applicationName()
{
    return QStringLiteral("qorl-quillop");
}

QString applicationDisplayName()
{
    return QStringLiteral("КОРЛ PDF Редактор");
}

QString applicationVersion()
{
    return QStringLiteral("1.0.26");
}

QString applicationIconPath()
{
    return QStringLiteral(":/resources/icons/qorl-app.svg");
}

std::optional<int> runCoreWorker(int argc, char **argv, const WorkerEntries &workers)
{
    if (argc <= 1)
        return std::nullopt;
    const char *first = argv[1];
    const bool ocr = std::strcmp(first, kOcrPage) == 0;
    const bool inspect = std::strcmp(first, kInspectSignature) == 0;
    if (!ocr && !inspect)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (ocr)
        return runEntry(kOcrPage, workers.ocrPage, args);
    return runEntry(kInspectSignature, workers.inspectSignature, args);
}

bool isWidgetWorkerSwitch(int argc, char **argv)
{
    if (argc <= 1)
        return false;
    for (const char *name : kWidgetWorkerSwitches) {
        if (std::strcmp(argv[1], name) == 0)
            return true;
    }
    return false;
}

ApplicationArguments::ApplicationArguments(int argc, char **argv)
    : m_argc(argc)
    , m_argv(argv, argv + argc)
{
    if (isWidgetWorkerSwitch(argc, argv)) {
        // The toolkit takes these two out of the argument list again, so the
        // worker sees exactly what its parent passed.
        static char platformOption[] = "-platform";
        static char offscreen[] = "offscreen";
        m_argv.push_back(platformOption);
        m_argv.push_back(offscreen);
        m_argc += 2;
    }
    m_argv.push_back(nullptr);
}

namespace {

QString programBeside(const char *name, const QString &otherwise)
{
    const QString beside
        = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable())
        return beside;
    return otherwise;
}

} // namespace

QString workerProgram()
{
    return programBeside(kWorkerProgramName, QCoreApplication::applicationFilePath());
}

QString signingWorkerProgram()
{
    return programBeside(kSigningWorkerProgramName, workerProgram());
}

void setUpCoreApplication(QCoreApplication &app)
{
    // Workers start from the small worker program: it is ready in a fraction
    // of the time this executable needs to load the window's libraries.
    const QString worker = workerProgram();
    // The signing side's workers (and the status buttons' polls) start from
    // a smaller one still, without the PDF engine.
    app.setProperty("qorlSignatureWorkerProgram", signingWorkerProgram());
    app.setProperty("qorlOcrWorkerProgram", worker);
    // The compression window starts the size search in a process of its own.
    app.setProperty("qorlCompressionWorkerProgram", worker);
    // The small page-search helper beside the program; without it long
    // documents are searched page by page in this process.
    app.setProperty("qorlSearchWorkerProgram",
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-pagesearch")));
    QCoreApplication::setOrganizationName(organizationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    QCoreApplication::setApplicationName(applicationName());
    // The document core's messages reach the user in the interface language.
    setCoreTranslator(&uiTranslate);
}

RevocationAnswer revocationAnswer(
    const QStringList &args, const std::function<bool(const QString &, QString *)> &check)
{
    RevocationAnswer answer;
    QJsonObject object;
    if (args.size() < 3) {
        object.insert(QStringLiteral("ok"), false);
        object.insert(QStringLiteral("status"),
            QStringLiteral("Usage: --qorl-cert-revocation-check <certificate-id>"));
        answer.exitCode = 2;
    } else {
        QString status;
        const bool ok = check(args.at(2), &status);
        object.insert(QStringLiteral("ok"), ok);
        object.insert(QStringLiteral("status"), status);
        answer.exitCode = ok ? 0 : 3;
    }
    answer.line = compactLine(object);
    return answer;
}

std::optional<int> runApplicationWorker(const QStringList &args, const WorkerEntries &workers)
{
    if (args.size() <= 1)
        return std::nullopt;
    const QString &first = args.at(1);
    if (first == QLatin1String(kCompressionEstimate))
        return runEntry(kCompressionEstimate, workers.compressionEstimate, args);
    if (first == QLatin1String(kCompressionFit))
        return runEntry(kCompressionFit, workers.compressionFit, args);
    if (first == QLatin1String(kRevocationCheck)) {
        // The usage answer needs no certificate store; a check does.
        if (args.size() >= 3 && !workers.checkCertificateRevocation)
            return unavailable(kRevocationCheck);
        const RevocationAnswer answer = revocationAnswer(args, workers.checkCertificateRevocation);
        printLine(answer.line);
        return answer.exitCode;
    }
    if (first == QLatin1String(kCertificateList))
        return workers.certificateList ? workers.certificateList() : unavailable(kCertificateList);
    if (first == QLatin1String(kSignFile))
        return runEntry(kSignFile, workers.signFile, args);
    return std::nullopt;
}

} // namespace Startup
