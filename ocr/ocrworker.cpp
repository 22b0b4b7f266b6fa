// The child side of the OCR worker: the engine in the searchable-layer mode
// behind the worker's job, with stage reports as progress lines on standard
// output and failures as one line on standard error.

#include "ocr/ocrengine.h"
#include "ocr/ocrprocess.h"
#include "ocr/ocrprocessprotocol.h"
#include "platform/workerlife/workerlife.h"

#include <QImage>
#include <cstdio>
#include <memory>

namespace P = OcrProcessProtocol;

namespace {

std::function<void(const QByteArray &)> writerTo(FILE *stream)
{
    return [stream](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        std::fflush(stream);
    };
}

} // namespace

int OcrProcess::runWorker(const QStringList &arguments)
{
    // A worker whose parent is gone has nobody to answer.
    WorkerLife::endWithParent();

    std::unique_ptr<OcrEngine> engine;
    QString lastError;
    P::WorkerEngine worker;
    worker.init = [&](const QString &languages) {
        engine = std::make_unique<OcrEngine>();
        if (!engine->init(languages))
            return false;
        // Only errors of the recognition count; the last one is reported.
        QObject::connect(engine.get(), &OcrEngine::error,
            [&lastError](const QString &message) { lastError = message; });
        return true;
    };
    worker.initError = [&engine] { return engine ? engine->initError() : QString(); };
    worker.recognize = [&](const QImage &image, int page, double zoom, double pageHeight,
                           const std::function<void(int, const QString &)> &stage, QString *error) {
        const QMetaObject::Connection reports
            = QObject::connect(engine.get(), &OcrEngine::stageProgress,
                [&stage](int percent, const QString &text) { stage(percent, text); });
        std::vector<TextBlock> blocks = engine->recognizePage(
            image, page, zoom, pageHeight, OcrEngine::Output::Searchable, nullptr, nullptr);
        QObject::disconnect(reports);
        *error = lastError;
        return blocks;
    };
    return P::runWorkerJob(arguments, worker, { writerTo(stdout), writerTo(stderr) });
}
