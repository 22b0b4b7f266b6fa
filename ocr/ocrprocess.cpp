// The parent side of the OCR worker: the private folder with the page
// picture, the child's start and its 50 ms poll with output caps, time-out
// and cancel, and the checked reading of its answer.

#include "ocr/ocrprocess.h"

#include "app/translation.h"
#include "ocr/ocrhandover.h"
#include "ocr/ocrprocessprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace P = OcrProcessProtocol;

namespace {

constexpr int kPollMs = 50;
constexpr int kKillWaitMs = 3000;

QString badAnswerText()
{
    return uiTranslate(QStringLiteral("Некорректный ответ процесса OCR."));
}

// The picture file the child reads, in `folder`: a grey page goes as raw
// grey bytes (nothing to compress or decompress, the child only reads it
// once), anything else as a quickly compressed PNG.
QString writePageImage(const QImage &image, const QTemporaryDir &folder)
{
    const QImage picture = OcrPipeline::compactGreyPicture(image);
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const QString path
        = folder.filePath(grey ? QStringLiteral("page.pgm") : QStringLiteral("page.png"));
    QImageWriter writer(path, grey ? "pgm" : "png");
    if (!grey)
        writer.setCompression(1);
    return writer.write(picture) ? path : QString();
}

QProcessEnvironment workerEnvironment(const QString &program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // One thread per worker: the pages already run side by side, and
    // OpenMP threads of several workers only fight over the processors.
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("TESSDATA_PREFIX"))) {
        const QString tessdata
            = QDir(QFileInfo(program).absolutePath()).filePath(QStringLiteral("tessdata"));
        if (QFileInfo(tessdata).isDir())
            env.insert(QStringLiteral("TESSDATA_PREFIX"), tessdata);
    }
    return env;
}

// Bounded buffers of the child's two output channels and what they told.
class ChildOutput
{
public:
    explicit ChildOutput(const std::function<void(int, const QString &)> &progress)
        : m_progress(progress)
    {
    }

    // Takes what the child wrote since the last round; false when it broke
    // the output caps.
    bool take(QProcess &child)
    {
        m_errorTail += child.readAllStandardError();
        if (m_errorTail.size() > P::kErrorTailLimit)
            m_errorTail = m_errorTail.right(P::kErrorTailLimit);
        const QByteArray out = child.readAllStandardOutput();
        m_outputTotal += out.size();
        if (m_outputTotal > P::kOutputLimit)
            return false;
        m_lines += out;
        qsizetype end = 0;
        while ((end = m_lines.indexOf('\n')) >= 0) {
            const QByteArray line = m_lines.left(end);
            m_lines.remove(0, end + 1);
            int percent = 0;
            QString stage;
            if (m_progress && P::parseProgressLine(line, &percent, &stage))
                m_progress(percent, stage);
        }
        // Only a line still without its line feed counts against the line cap.
        return m_lines.size() <= P::kLineLimit;
    }

    QString errorTail() const
    {
        // The cut may have split a character: start at the next whole one.
        qsizetype start = 0;
        while (start < m_errorTail.size() && (uchar(m_errorTail.at(start)) & 0xC0) == 0x80)
            ++start;
        return QString::fromUtf8(m_errorTail.mid(start)).trimmed();
    }

private:
    const std::function<void(int, const QString &)> &m_progress;
    QByteArray m_errorTail;
    QByteArray m_lines;
    qint64 m_outputTotal = 0;
};

// The answer file of a child that ended well, checked field by field.
QString readAnswer(const QString &path, int page, std::vector<TextBlock> &blocks)
{
    QFile file(path);
    // Only a plain file: nothing the child leaves there may block the read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)
        || file.size() > P::kResultFileLimit)
        return uiTranslate(
            QStringLiteral("Результат OCR отсутствует или превышает допустимый размер."));
    const QByteArray bytes = file.read(P::kResultFileLimit + 1);
    if (bytes.size() > P::kResultFileLimit)
        return uiTranslate(
            QStringLiteral("Результат OCR отсутствует или превышает допустимый размер."));
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    if (!P::decode(top, page, blocks)) {
        blocks.clear();
        return uiTranslate(QStringLiteral("Некорректный результат OCR; страница не изменена."));
    }
    return {};
}

} // namespace

OcrProcess::Result OcrProcess::recognizeSearchable(const QString &program, const QImage &pageImage,
    int page, double zoom, double pageHeight, const QString &languages,
    const std::atomic<bool> &cancel, const std::function<void(int, const QString &)> &progress,
    int timeoutMs)
{
    Result result;
    if (cancel.load()) {
        result.cancelled = true;
        return result;
    }
    if (program.isEmpty()) {
        result.error = uiTranslate(QStringLiteral("Фоновый процесс OCR не настроен."));
        return result;
    }

    // Removed with both files when this call returns, on every path.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorl-ocr-XXXXXX"));
    const QString resultPath = folder.filePath(QStringLiteral("result.json"));
    const QString imagePath = folder.isValid() ? writePageImage(pageImage, folder) : QString();
    if (imagePath.isEmpty()) {
        result.error = uiTranslate(QStringLiteral(
            "Не удалось подготовить временное изображение OCR. Проверьте свободное место."));
        return result;
    }

    QProcess child;
    child.setProcessEnvironment(workerEnvironment(program));
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    // The worker is killed when the thread that starts it ends; this thread
    // stays in the call until the worker is gone.
    child.start(program,
        P::workerArguments(imagePath, resultPath, page, zoom, pageHeight, languages),
        QIODevice::ReadWrite);

    ChildOutput output(progress);
    bool failed = false;
    for (;;) {
        child.waitForFinished(kPollMs);
        if (!output.take(child)) {
            result.error = badAnswerText();
            failed = true;
            break;
        }
        if (cancel.load()) {
            result.cancelled = true;
            break;
        }
        if (clock.elapsed() >= timeoutMs) {
            result.error = uiTranslate(
                QStringLiteral(
                    "Превышено время распознавания страницы (%1 с). Страница пропущена."))
                               .arg(P::timeoutSeconds(timeoutMs));
            failed = true;
            break;
        }
        if (child.state() == QProcess::NotRunning)
            break;
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(kKillWaitMs);
    }
    if (result.cancelled || failed)
        return result;

    const bool startFailed = child.error() == QProcess::FailedToStart;
    if (startFailed || child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0) {
        // A child that never ran has no exit code of its own.
        const int code = startFailed ? -1 : child.exitCode();
        result.error = uiTranslate(
            QStringLiteral("Процесс OCR завершился с ошибкой (%1). Страница не изменена. %2"))
                           .arg(QString::number(code), output.errorTail());
        return result;
    }
    result.error = readAnswer(resultPath, page, result.blocks);
    return result;
}
