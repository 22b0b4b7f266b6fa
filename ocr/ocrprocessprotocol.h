#pragma once
// The protocol between the OCR worker process and its parent: the command
// line, the progress lines, the result file and its checks, and the child's
// job with the recognition engine passed in, so each piece can be checked
// on its own.

#include "text/textblock.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QImage;

namespace OcrProcessProtocol {

inline constexpr char kWorkerSwitch[] = "--qorl-ocr-page";
inline constexpr int kArgumentCount = 8;

// Exit codes of the child.
enum ExitCode {
    ExitDone = 0,
    ExitBadArguments = 2,
    ExitBadImage = 3,
    ExitEngineInit = 4,
    ExitRecognition = 5,
    ExitResultWrite = 6,
    ExitException = 7,
};

// Caps on what crosses between the processes.
inline constexpr qint64 kResultFileLimit = 33554432;
inline constexpr int kMaxItems = 100000; // blocks, lines and words per page
inline constexpr qint64 kOutputLimit = 1048576;
inline constexpr int kLineLimit = 65536;
inline constexpr int kErrorTailLimit = 4096;
// No page is a million points across; larger or non-finite coordinates
// only come from a broken or hostile answer and would reach the writer.
inline constexpr double kMaxCoordinate = 1e6;

// The child's arguments after the program path.
QStringList workerArguments(const QString &imagePath, const QString &resultPath, int page,
    double zoom, double pageHeight, const QString &languages);

// One progress line, line feed included: {"percent":…,"stage":…}.
QByteArray progressLine(int percent, const QString &stage);

// Reads one progress line (without its line feed): false when it is not
// an object with a number "percent" and a string "stage". The percent is
// made whole (0 when it is not) and clamped to 0..100.
bool parseProgressLine(const QByteArray &line, int *percent, QString *stage);

// The [x, y, w, h] array of a rectangle.
QJsonArray rectJson(const QRectF &rect);

// The rectangle rule: four finite numbers within kMaxCoordinate, width and
// height above 0.
bool readRect(const QJsonValue &value, QRectF *rect);

// The result document of a page, serialised compactly.
QByteArray resultJson(int page, const std::vector<TextBlock> &blocks);

// Decodes a result's top object for the requested page. On success appends
// the blocks to `out` and answers true; on the first rule broken answers
// false and leaves `out` as it was.
bool decode(const QJsonObject &top, int page, std::vector<TextBlock> &out);

// The seconds the time-out message names.
int timeoutSeconds(int timeoutMs);

// What the child needs of a recognition engine.
struct WorkerEngine {
    // Prepares recognition for the languages; false on failure.
    std::function<bool(const QString &languages)> init;
    // After a failed init, the user's message when the reason was not the
    // languages (the recognition module missing, say); empty or unset else.
    std::function<QString()> initError;
    // Recognises the page as an invisible text layer, reporting stages as it
    // goes; an error text set means the recognition failed.
    std::function<std::vector<TextBlock>(const QImage &image, int page, double zoom,
        double pageHeight, const std::function<void(int, const QString &)> &stage, QString *error)>
        recognize;
};

// Where the child's two output channels go.
struct WorkerOutput {
    std::function<void(const QByteArray &)> out;
    std::function<void(const QByteArray &)> err;
};

// The child's job after start-up: checks the arguments, loads the image,
// recognises and writes the result atomically. Answers the exit code; on a
// failure it has written one line on the error channel.
int runWorkerJob(
    const QStringList &arguments, const WorkerEngine &engine, const WorkerOutput &output);

} // namespace OcrProcessProtocol
