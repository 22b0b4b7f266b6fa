// The forecast worker and the search worker of the size-reduced copy.

#include "export/compressionworkers.h"

#include "platform/workerlife/workerlife.h"
#include "text/coretranslation.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace compression {

namespace {

constexpr char kDoneProperty[] = "_qorl_done";

void printAnswer(const QJsonObject &answer)
{
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int answer(QJsonObject object, int code)
{
    printAnswer(object);
    return code;
}

// A decimal integer in int range, else 0.
int intArgument(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

Preset preset(const char *label, int dpi, int quality, bool mono)
{
    Preset p;
    p.label = QString::fromUtf8(label);
    p.options.imageDpi = dpi;
    p.options.jpegQuality = quality;
    p.options.monochrome = mono;
    return p;
}

struct Result {
    bool finished = false;
    bool ok = false;
    qint64 bytes = -1;
    bool sampled = false;
    QString error;
    bool counts() const { return ok && bytes >= 1; }
};

// One search: the children, the results and the loop that waits for them.
class FitRun
{
public:
    FitRun(QString pdf, int timeoutMs)
        : m_pdf(std::move(pdf))
        , m_timeoutMs(timeoutMs)
        , m_results(presetLadder().size())
        , m_max(parallelEstimates(QThread::idealThreadCount()))
    {
        const QVariant program = qApp ? qApp->property(kWorkerProgramProperty) : QVariant();
        m_program = program.toString().isEmpty() ? QCoreApplication::applicationFilePath()
                                                 : program.toString();
    }

    QList<Result> run()
    {
        launch();
        if (m_running > 0)
            m_loop.exec();
        return m_results;
    }

private:
    void launch()
    {
        const QList<Preset> &ladder = presetLadder();
        while (m_running < m_max && m_next < ladder.size()) {
            const int index = m_next++;
            const PdfDocument::CompressionOptions &o = ladder.at(index).options;
            auto *child = new QProcess(&m_loop);
            child->setProgram(m_program);
            child->setArguments({QStringLiteral("--qorl-compression-estimate"), m_pdf,
                                 QString::number(index), QString::number(o.imageDpi),
                                 QString::number(o.jpegQuality),
                                 QLatin1String(o.monochrome ? "1" : "0"),
                                 QLatin1String(o.grayscale ? "1" : "0")});
            child->setProcessChannelMode(QProcess::SeparateChannels);
            // A child still starting when this process dies learns of it only
            // from the name of its parent.
            child->setProcessEnvironment(WorkerLife::childEnvironment());
            QObject::connect(child, &QProcess::finished, &m_loop,
                             [this, child, index](int code, QProcess::ExitStatus status) {
                                 const bool normal = status == QProcess::NormalExit && code == 0;
                                 handle(child, index, normal,
                                        coreTranslate(QStringLiteral(
                                            "worker-процесс завершился с ошибкой")));
                             });
            QObject::connect(child, &QProcess::errorOccurred, &m_loop,
                             [this, child, index](QProcess::ProcessError error) {
                                 // A crash or a kill is also told by finished, with its
                                 // standard error read to the end.
                                 if (error != QProcess::FailedToStart)
                                     return;
                                 handle(child, index, false,
                                        coreTranslate(QStringLiteral(
                                            "не удалось запустить worker-процесс")));
                             });
            // A forecast that never ends must not hold the search for ever.
            auto *limit = new QTimer(child);
            limit->setSingleShot(true);
            QObject::connect(limit, &QTimer::timeout, child, [child] {
                child->setProperty("_qorl_timed_out", true);
                child->kill();
            });
            ++m_running;
            child->start(QIODevice::ReadWrite);
            if (child->state() != QProcess::NotRunning)
                limit->start(m_timeoutMs);
        }
    }

    void handle(QProcess *child, int index, bool normal, const QString &fallback)
    {
        if (child->property(kDoneProperty).toBool())
            return;
        child->setProperty(kDoneProperty, true);
        Result r;
        r.finished = true;
        if (normal) {
            const QJsonDocument json = QJsonDocument::fromJson(child->readAllStandardOutput().trimmed());
            const QJsonObject object = json.object();
            r.ok = json.isObject() && object.value(QStringLiteral("ok")).toBool();
            bool parsed = false;
            r.bytes = object.value(QStringLiteral("bytes")).toString().toLongLong(&parsed, 10);
            if (!parsed)
                r.bytes = 0;
            r.sampled = object.value(QStringLiteral("sampled")).toBool();
            r.error = object.value(QStringLiteral("error")).toString();
            if (!r.ok && r.error.isEmpty())
                r.error = coreTranslate(QStringLiteral("некорректный ответ worker-процесса"));
        } else {
            r.bytes = -1;
            r.error = QString::fromUtf8(child->readAllStandardError()).trimmed();
            if (child->property("_qorl_timed_out").toBool())
                r.error = coreTranslate(QStringLiteral("Оценка размера не уложилась в отведённое время."));
            if (r.error.isEmpty())
                r.error = fallback;
        }
        if (index >= 0 && index < m_results.size())
            m_results[index] = r;
        --m_running;
        child->deleteLater();
        launch();
        if (m_running == 0 && m_next >= presetLadder().size())
            m_loop.quit();
    }

    QString m_pdf;
    QString m_program;
    int m_timeoutMs;
    QList<Result> m_results;
    int m_max;
    int m_next = 0;
    int m_running = 0;
    QEventLoop m_loop;
};

}  // namespace

const QList<Preset> &presetLadder()
{
    static const QList<Preset> ladder = {
        preset("Почти без потери качества", 300, 85, false),
        preset("Промежуточный бережный режим", 240, 80, false),
        preset("Бережное сжатие", 200, 75, false),
        preset("Умеренное сжатие", 180, 68, false),
        preset("Среднее сжатие", 150, 55, false),
        preset("Плотное среднее сжатие", 140, 50, false),
        preset("Сильное сжатие", 120, 42, false),
        preset("Сильное сжатие 100 dpi", 100, 35, false),
        preset("Экстремальное сжатие", 72, 28, false),
        preset("Экстремальное цветное сжатие", 72, 22, false),
        preset("Жёсткий минимум цветом", 72, 16, false),
        preset("Монохром 150 dpi", 150, 55, true),
        preset("Монохром 120 dpi", 120, 45, true),
        preset("Монохром 100 dpi", 100, 40, true),
        preset("Монохром 72 dpi", 72, 35, true),
    };
    return ladder;
}

QJsonObject optionsToJson(const PdfDocument::CompressionOptions &options)
{
    return {{QStringLiteral("imageDpi"), options.imageDpi},
            {QStringLiteral("jpegQuality"), options.jpegQuality},
            {QStringLiteral("grayscale"), options.grayscale},
            {QStringLiteral("recompressSmallImages"), options.recompressSmallImages},
            {QStringLiteral("rasterizePages"), options.rasterizePages},
            {QStringLiteral("monochrome"), options.monochrome}};
}

PdfDocument::CompressionOptions optionsFromJson(const QJsonObject &object)
{
    PdfDocument::CompressionOptions o;
    o.imageDpi = object.value(QStringLiteral("imageDpi")).toInt(o.imageDpi);
    o.jpegQuality = object.value(QStringLiteral("jpegQuality")).toInt(o.jpegQuality);
    o.grayscale = object.value(QStringLiteral("grayscale")).toBool(o.grayscale);
    o.recompressSmallImages
        = object.value(QStringLiteral("recompressSmallImages")).toBool(o.recompressSmallImages);
    o.rasterizePages = object.value(QStringLiteral("rasterizePages")).toBool(o.rasterizePages);
    o.monochrome = object.value(QStringLiteral("monochrome")).toBool(o.monochrome);
    return o;
}

int parallelEstimates(int idealThreadCount)
{
    return std::clamp(std::max(idealThreadCount, 1) - 1, 1, 4);
}

int runEstimateCli(const QStringList &arguments)
{
    WorkerLife::endWithParent();
    if (arguments.size() < 8) {
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("error"),
                        QStringLiteral("Usage: --qorl-compression-estimate <pdf> <index> <dpi> "
                                       "<quality> <mono> <gray>")}},
                      2);
    }
    const int index = intArgument(arguments.at(3));
    PdfDocument::CompressionOptions options;
    options.imageDpi = intArgument(arguments.at(4));
    options.jpegQuality = intArgument(arguments.at(5));
    options.monochrome = intArgument(arguments.at(6)) != 0;
    options.grayscale = intArgument(arguments.at(7)) != 0;
    options.recompressSmallImages = true;
    options.rasterizePages = true;

    QJsonObject result{{QStringLiteral("index"), index}};
    PdfDocument doc;
    if (!doc.open(arguments.at(2))) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), doc.lastError());
        return answer(result, 3);
    }
    bool sampled = false;
    const qint64 size = doc.estimateCompressedSize(options, &sampled);
    if (size <= 0) {
        const QString error = doc.lastError();
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), error.isEmpty()
                                                   ? QStringLiteral("Failed to estimate compressed size")
                                                   : error);
        return answer(result, 4);
    }
    result.insert(QStringLiteral("ok"), true);
    result.insert(QStringLiteral("bytes"), QString::number(size));
    result.insert(QStringLiteral("sampled"), sampled);
    return answer(result, 0);
}

int runFitCli(const QStringList &arguments)
{
    WorkerLife::endWithParent();
    if (arguments.size() < 4) {
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("error"),
                        QStringLiteral("Usage: --qorl-compression-fit <pdf> <target-bytes>")}},
                      2);
    }
    bool parsed = false;
    qint64 limit = arguments.at(3).toLongLong(&parsed, 10);
    if (!parsed || limit <= 0)
        limit = 1;
    int timeoutMs = kDefaultEstimateTimeoutMs;
    if (qApp) {
        bool ok = false;
        const int configured = qApp->property(kEstimateTimeoutProperty).toInt(&ok);
        if (ok && configured > 0)
            timeoutMs = configured;
    }

    const QList<Result> results = FitRun(arguments.at(2), timeoutMs).run();
    const QList<Preset> &ladder = presetLadder();
    int smallest = -1, chosen = -1;
    QString firstError;
    for (int i = 0; i < results.size(); ++i) {
        const Result &r = results.at(i);
        if (!r.counts()) {
            if (firstError.isEmpty())
                firstError = r.error;
            continue;
        }
        if (smallest < 0 || r.bytes < results.at(smallest).bytes)
            smallest = i;
        if (chosen < 0 && r.bytes <= limit)
            chosen = i;
    }
    const bool matched = chosen >= 0;
    if (!matched)
        chosen = smallest;
    if (chosen < 0) {
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("error"),
                        !firstError.isEmpty()
                            ? firstError
                            : coreTranslate(QStringLiteral("Не удалось подобрать настройки."))}},
                      4);
    }
    QJsonArray estimates;
    for (int i = 0; i < results.size(); ++i) {
        const Result &r = results.at(i);
        if (!r.counts())
            continue;
        estimates.append(QJsonObject{{QStringLiteral("index"), i},
                                     {QStringLiteral("label"), coreTranslate(ladder.at(i).label)},
                                     {QStringLiteral("bytes"), QString::number(r.bytes)},
                                     {QStringLiteral("sampled"), r.sampled},
                                     {QStringLiteral("options"), optionsToJson(ladder.at(i).options)}});
    }
    const Result &c = results.at(chosen);
    return answer({{QStringLiteral("ok"), true},
                   {QStringLiteral("label"), coreTranslate(ladder.at(chosen).label)},
                   {QStringLiteral("bytes"), QString::number(c.bytes)},
                   {QStringLiteral("sampled"), c.sampled},
                   {QStringLiteral("matchedTarget"), matched},
                   {QStringLiteral("options"), optionsToJson(ladder.at(chosen).options)},
                   {QStringLiteral("estimates"), estimates}},
                  0);
}

}  // namespace compression
