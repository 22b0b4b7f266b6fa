#include "signing/workerprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariant>

QString signatureWorkerProgram()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QString program = app->property("qorlSignatureWorkerProgram").toString();
        if (!program.isEmpty())
            return program;
    }
    return QCoreApplication::applicationFilePath();
}

QString certificateWorkerProgram()
{
    const QString program = signatureWorkerProgram();
    const QFileInfo info(program);
    if (info.fileName() != QLatin1String("qorl-signworker"))
        return program;
    const QFileInfo beside(info.dir().filePath(QStringLiteral("qorl-certworker")));
    return beside.isFile() && beside.isExecutable() ? beside.filePath() : program;
}
