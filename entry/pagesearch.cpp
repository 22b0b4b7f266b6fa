// The page-search helper: the child a long search starts several of, each
// searching its share of the pages. A program of its own, so that it is
// ready in milliseconds; the editor's executable loads a hundred libraries
// before it could begin.

#include "pdf/pdfsearchworkers.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return PdfSearchWorkers::runWorker(QCoreApplication::arguments());
}
