/*
 * Picks the executable for each kind of worker, each function narrowing the answer of the one
 * before it. A step moves to a neighbouring program only when the current file has the expected
 * name and the neighbour is an executable file. Otherwise the path already found stands.
 */
#include "signing/workerprogram.h"

#include "signing/revocationpolicy.h"
#include "signing/signingrecords.h"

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
    // A program set through the property under another name is returned unchanged, whatever lies
    // beside it.
    if (info.fileName() != QLatin1String("qorl-signworker"))
        return program;
    const QFileInfo beside(info.dir().filePath(QStringLiteral("qorl-certworker")));
    return beside.isFile() && beside.isExecutable() ? beside.filePath() : program;
}

QString fileSigningWorkerProgram(int mode)
{
    const QString program = certificateWorkerProgram();
    const QFileInfo info(program);
    // A time stamp, the embedded signature and a revocation check at
    // signing would only be handed over: those start the full one.
    const bool lean = mode != int(SignatureMode::CadesT) && mode != int(SignatureMode::EmbeddedPdf)
        && RevocationPolicy::mode() != QLatin1String("sign");
    // For example, CadesT makes `lean` false, so the certificate program's path is returned and
    // the neighbour is not looked for.
    if (!lean || info.fileName() != QLatin1String("qorl-certworker"))
        return program;
    const QFileInfo beside(info.dir().filePath(QStringLiteral("qorl-signfile")));
    return beside.isFile() && beside.isExecutable() ? beside.filePath() : program;
}
