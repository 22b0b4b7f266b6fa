#include "signing/workerprogram.h"

#include <QCoreApplication>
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
