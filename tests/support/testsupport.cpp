#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace testsupport {

QString fixture(const QString &name)
{
    return QDir(qEnvironmentVariable("QORL_FIXTURES")).filePath(name);
}

QString binDir()
{
    return qEnvironmentVariable("QORL_BIN_DIR");
}

ToolResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    ToolResult r;
    QProcess p;
    p.start(program, args);
    r.started = p.waitForStarted(20000);
    if (!r.started)
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QJsonObject devtool(const QStringList &args, int *exitCode)
{
    const ToolResult r = run(QDir(binDir()).filePath(QStringLiteral("qorl-devtool")), args);
    if (exitCode)
        *exitCode = r.exitCode;
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object();
}

qint64 differingPixels(const QString &a, const QString &b)
{
    // compare prints the count on stderr and exits 1 when images differ.
    const ToolResult r = run(QStringLiteral("/usr/bin/compare"),
                             {QStringLiteral("-metric"), QStringLiteral("AE"),
                              QStringLiteral("-fuzz"), QStringLiteral("25%"), a, b,
                              QStringLiteral("null:")});
    bool ok = false;
    const qint64 n = QString::fromLatin1(r.err.trimmed()).split(' ').value(0).toDouble(&ok);
    return ok ? n : -1;
}

QString pdftotext(const QString &path)
{
    const ToolResult r = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    return QString::fromUtf8(r.out);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace testsupport
