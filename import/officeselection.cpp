#include "import/officeselection.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace PageImport {

namespace {

const QStringList &documentBuilderSuffixes()
{
    static const QStringList list = {
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"), QStringLiteral("odt"),
        QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("odp")};
    return list;
}

QString suffixOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A bare name is searched on PATH; a path counts only when it names an
// executable file.
QString lookUp(const QString &program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QString firstOnPath(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool microsoftServerRegistered(const QString &application)
{
#ifdef Q_OS_WIN
    const QString powershell = qEnvironmentVariable("SystemRoot")
        + QStringLiteral("/System32/WindowsPowerShell/v1.0/powershell.exe");
    if (!QFileInfo(powershell).isFile())
        return false;
    for (const auto format : {QSettings::Registry64Format, QSettings::Registry32Format}) {
        QSettings classes(QStringLiteral("HKEY_CLASSES_ROOT"), format);
        const QString clsid =
            classes.value(application + QStringLiteral(".Application/CLSID/Default")).toString();
        if (clsid.isEmpty())
            continue;
        if (!classes.value(QStringLiteral("CLSID/") + clsid + QStringLiteral("/LocalServer32/Default"))
                 .toString()
                 .isEmpty())
            return true;
    }
    return false;
#else
    // Office automation servers exist only on Windows.
    Q_UNUSED(application);
    return false;
#endif
}

} // namespace

const QStringList &officeConverterSuffixes()
{
    static const QStringList list = {
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"), QStringLiteral("rtf"),
        QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("csv"),
        QStringLiteral("tsv"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odp"),
        QStringLiteral("odg")};
    return list;
}

const QStringList &textSuffixes()
{
    static const QStringList list = {QStringLiteral("txt"), QStringLiteral("md"),
        QStringLiteral("markdown"), QStringLiteral("html"), QStringLiteral("htm"),
        QStringLiteral("xhtml")};
    return list;
}

QString microsoftApplication(const QString &suffix)
{
    static const QStringList word = {QStringLiteral("doc"), QStringLiteral("docx"),
        QStringLiteral("rtf"), QStringLiteral("odt")};
    static const QStringList excel = {QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ods"), QStringLiteral("csv"), QStringLiteral("tsv")};
    static const QStringList powerPoint = {QStringLiteral("ppt"), QStringLiteral("pptx")};
    if (word.contains(suffix))
        return QStringLiteral("Word");
    if (excel.contains(suffix))
        return QStringLiteral("Excel");
    if (powerPoint.contains(suffix))
        return QStringLiteral("PowerPoint");
    return {};
}

QString officeExecutable()
{
    const QString forced = qEnvironmentVariable("QORL_LIBREOFFICE");
    if (!forced.isEmpty())
        return lookUp(forced);
    return firstOnPath({"soffice", "libreoffice"});
}

QString documentBuilderExecutable()
{
    const QString forced = qEnvironmentVariable("QORL_DOCUMENT_BUILDER");
    if (!forced.isEmpty())
        return lookUp(forced);
    return firstOnPath({"docbuilder", "documentbuilder"});
}

QString officeProvider(const QString &path)
{
    static const QString libreOffice = QStringLiteral("LibreOffice");
    static const QString builder = QStringLiteral("ONLYOFFICE Document Builder");
    const QString suffix = suffixOf(path);
    if (!officeConverterSuffixes().contains(suffix) && !textSuffixes().contains(suffix))
        return {};
    if (!qEnvironmentVariable("QORL_LIBREOFFICE").isEmpty())
        return officeExecutable().isEmpty() ? QString() : libreOffice;
    const bool builderReads = documentBuilderSuffixes().contains(suffix);
    if (builderReads && !qEnvironmentVariable("QORL_DOCUMENT_BUILDER").isEmpty())
        return documentBuilderExecutable().isEmpty() ? QString() : builder;
    const QString application = microsoftApplication(suffix);
    if (!application.isEmpty() && microsoftServerRegistered(application))
        return QStringLiteral("Microsoft ") + application;
    if (!officeExecutable().isEmpty())
        return libreOffice;
    if (builderReads && !documentBuilderExecutable().isEmpty())
        return builder;
    return {};
}

} // namespace PageImport
