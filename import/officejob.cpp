#include "import/officejob.h"

#include "import/officeselection.h"
#include "import/officetext.h"

#include "app/translation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

#include <zip.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace PageImport {

namespace {

constexpr qint64 kMaxOutput = 512LL * 1024 * 1024;
constexpr int kLogBytes = 4096;
constexpr int kShownCharacters = 2000;
constexpr int kStartWaitMs = 5000;
constexpr int kGraceMs = 5000;

const char kOfficeBusyMarker[] = "QORL_OFFICE_BUSY";

QString jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString suffixOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool writeWhole(const QString &path, const QByteArray &bytes, QString *fileError = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (fileError)
            *fileError = file.errorString();
        return false;
    }
    const bool whole = file.write(bytes) == bytes.size() && file.flush();
    if (fileError && !whole)
        *fileError = file.errorString();
    return whole;
}

// The first bytes of a compound file (the container of legacy and of
// encrypted Office Open XML documents).
const char kCompoundFileMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

bool encryptedOpenDocument(const QString &path)
{
    int zipError = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &zipError);
    if (!archive)
        return false;
    bool encrypted = false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A manifest lists every part once; a megabyte is far beyond any real one.
    if (zip_stat(archive, "META-INF/manifest.xml", 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size <= 1024 * 1024) {
        if (zip_file_t *file = zip_fopen(archive, "META-INF/manifest.xml", 0)) {
            QByteArray manifest(qsizetype(stat.size), Qt::Uninitialized);
            const zip_int64_t got = zip_fread(file, manifest.data(), stat.size);
            zip_fclose(file);
            if (got > 0)
                encrypted = manifest.left(got).contains("encryption-data");
        }
    }
    zip_discard(archive);
    return encrypted;
}

bool encryptedOpenXml(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray(kCompoundFileMagic, 8))
        return false;
    // The stream names sit in the compound file's directory as UTF-16LE.
    static const QByteArray name = [] {
        const QString text = QStringLiteral("EncryptionInfo");
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }();
    file.seek(0);
    return file.read(4 * 1024 * 1024).contains(name);
}

// Sends a signal to the converter's process group; the group outlives its
// leader as long as any member is left.
void signalGroup(qint64 leader, int signal)
{
    if (leader > 0)
        ::kill(-pid_t(leader), signal);
}

// Ends the converter and everything it started: SIGTERM to the group, and
// SIGKILL to whatever is still there after the grace period.
void stopGroup(QProcess &process, qint64 leader)
{
    signalGroup(leader, SIGTERM);
    process.waitForFinished(kGraceMs);
    signalGroup(leader, SIGKILL);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kGraceMs);
    }
}

void collect(QProcess &process, QByteArray &log)
{
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    appendToLog(log, err + out);
}

} // namespace

QByteArray converterProfileSettings()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
        "<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop>"
        "<prop oor:name=\"DisableActiveContent\" oor:op=\"fuse\"><value>true</value></prop>"
        "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop>"
        "<prop oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop>"
        "</item>"
        // Linked sections, fields and pictures of a document are never
        // refreshed: Writer's "never" is 0, Calc's is 1.
        "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\">"
        "<prop oor:name=\"Link\" oor:op=\"fuse\"><value>0</value></prop>"
        "</item>"
        "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\">"
        "<prop oor:name=\"Link\" oor:op=\"fuse\"><value>1</value></prop>"
        "</item>"
        "</oor:items>");
}

QStringList libreOfficeArguments(const QString &folder, const QString &input)
{
    return {QStringLiteral("-env:UserInstallation=")
            + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(QUrl::FullyEncoded),
        QStringLiteral("--headless"), QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
        QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
        QStringLiteral("--outdir"), folder + QStringLiteral("/output"), input};
}

QByteArray documentBuilderScript(const QString &input, const QString &output)
{
    QString script;
    script += QStringLiteral("builder.OpenFile(%1, \"\");\n").arg(jsonString(input));
    script += QStringLiteral("builder.SaveFile(\"pdf\", %1);\n").arg(jsonString(output));
    script += QStringLiteral("builder.CloseFile();\n");
    return script.toUtf8();
}

void appendToLog(QByteArray &log, const QByteArray &more)
{
    log += more;
    if (log.size() > kLogBytes)
        log = log.right(kLogBytes);
}

QString conversionFailure(const QString &provider, const QByteArray &log)
{
    if (provider.startsWith(QLatin1String("Microsoft ")) && log.contains(kOfficeBusyMarker))
        return QStringLiteral("%1 использует уже открытый сеанс. Чтобы не затронуть ваши документы, импорт "
                              "остановлен. Закройте это приложение и повторите импорт либо экспортируйте "
                              "файл в PDF вручную.")
            .arg(provider);
    // Converters on this system print UTF-8.
    QString text = QString::fromUtf8(log);
    if (text.size() > kShownCharacters)
        text.truncate(kShownCharacters);
    return QStringLiteral("Не удалось преобразовать документ. Проверьте, что файл не повреждён, не защищён "
                          "паролем, и %1 установлен и активирован.\n%2")
        .arg(provider, text);
}

bool passwordProtected(const QString &path)
{
    const QString suffix = suffixOf(path);
    static const QStringList openDocument = { QStringLiteral("odt"), QStringLiteral("ods"),
        QStringLiteral("odp"), QStringLiteral("odg") };
    static const QStringList openXml
        = { QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx") };
    if (openDocument.contains(suffix))
        return encryptedOpenDocument(path);
    if (openXml.contains(suffix))
        return encryptedOpenXml(path);
    return false;
}

OfficeOutcome officePdf(const QString &path, const QString &folderPath, const OfficeJob &job)
{
    OfficeOutcome outcome;
    const QString folder = QDir::fromNativeSeparators(folderPath);
    QString provider;
    QString executable;
    if (!job.converter.isEmpty()) {
        provider = QStringLiteral("LibreOffice");
        executable = job.converter;
    } else {
        provider = officeProvider(path);
        executable = officeExecutable();
    }
    if (provider.isEmpty()) {
        outcome.missingConverter = true;
        return outcome;
    }

    if (passwordProtected(path)) {
        outcome.error = uiTranslate(QStringLiteral("Документ «%1» защищён паролем, а конвертер не может его "
                                                   "запросить. Снимите пароль в офисном приложении либо "
                                                   "сохраните документ в PDF и импортируйте PDF."))
                            .arg(QFileInfo(path).fileName());
        return outcome;
    }

    const QString suffix = suffixOf(path);
    const bool text = textSuffixes().contains(suffix);
    const QString input = folder + QStringLiteral("/input.") + (text ? QStringLiteral("html") : suffix);
    if (text) {
        if (!prepareText(path, input, outcome.error))
            return outcome;
    } else {
        QFile::remove(input);
        if (!QFile::copy(path, input)) {
            outcome.error = QStringLiteral("Не удалось подготовить копию документа.");
            return outcome;
        }
    }

    QDir(folder).mkpath(QStringLiteral("profile/user"));
    QDir(folder).mkpath(QStringLiteral("output"));
    {
        const QString settingsPath = folder + QStringLiteral("/profile/user/registrymodifications.xcu");
        QFile settings(settingsPath);
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            outcome.error = settings.errorString();
            return outcome;
        }
        const QByteArray bytes = converterProfileSettings();
        if (settings.write(bytes) != bytes.size() || !settings.flush()) {
            outcome.error = QStringLiteral("Не удалось записать безопасные настройки конвертера: %1")
                                .arg(settings.errorString());
            return outcome;
        }
    }

    const QString output = folder + QStringLiteral("/output/input.pdf");
    QStringList arguments = libreOfficeArguments(folder, input);
    // The prepared HTML opens in the word processor itself: the web view's
    // PDF export drops headings and starts with an empty page.
    if (text)
        arguments.insert(arguments.size() - 1, QStringLiteral("--infilter=HTML (StarWriter)"));
    if (provider.startsWith(QLatin1String("Microsoft "))) {
        // Office automation exists only on Windows; the selection never picks
        // it elsewhere.
        outcome.error = conversionFailure(provider, QByteArray());
        return outcome;
    }
    if (provider == QLatin1String("ONLYOFFICE Document Builder")) {
        executable = documentBuilderExecutable();
        const QString script = folder + QStringLiteral("/convert.docbuilder");
        if (!writeWhole(script, documentBuilderScript(input, output))) {
            outcome.error = QStringLiteral("Не удалось подготовить задание Document Builder.");
            return outcome;
        }
        arguments = QStringList{script};
    }

    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // A group of its own, so a stop reaches everything the converter
        // starts; and the converter dies with the thread that started it.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start(executable, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartWaitMs)) {
        outcome.error = process.errorString();
        return outcome;
    }
    const qint64 leader = process.processId();
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray log;
    for (;;) {
        if (process.waitForFinished(100))
            break;
        if (process.state() == QProcess::NotRunning)
            break;
        collect(process, log);
        const bool cancelled = job.cancel && job.cancel->load();
        if (cancelled || elapsed.elapsed() > job.timeoutMs) {
            stopGroup(process, leader);
            outcome.cancelled = cancelled;
            outcome.error = cancelled
                ? QString()
                : QStringLiteral("%1 не завершил импорт за отведённое время.").arg(provider);
            return outcome;
        }
    }
    collect(process, log);
    // Anything the converter left running in its group goes with it.
    signalGroup(leader, SIGKILL);

    const QFileInfo produced(output);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && produced.isFile()
        && produced.size() >= 1 && produced.size() <= kMaxOutput) {
        outcome.pdfPath = output;
        return outcome;
    }
    outcome.error = conversionFailure(provider, log);
    return outcome;
}

} // namespace PageImport
