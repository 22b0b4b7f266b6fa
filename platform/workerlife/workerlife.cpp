/*
 * Takes the process id at each call, so build the environment in the process that starts the
 * worker.
 */
#include "platform/workerlife/workerlife.h"

#include <unistd.h>

namespace WorkerLife {

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kParentVariable), QString::number(qint64(getpid())));
    return environment;
}

} // namespace WorkerLife
