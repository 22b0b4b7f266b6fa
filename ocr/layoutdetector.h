#pragma once
// The optional document-layout model: loads an ONNX detection model through
// ONNX Runtime and finds the regions of a page picture (text, title, table,
// figure …) with their confidence.

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;

// The kinds of region; a raw model's own class number is kept in the same
// type until it is mapped.
enum class LayoutClass : int {
    Text = 0,
    Title = 1,
    List = 2,
    Table = 3,
    Figure = 4,
    Caption = 5,
    Footnote = 6,
    Formula = 7,
    Header = 8,
    Footer = 9,
    Unknown = 10,
};

// One detected region: `rect` in fractions 0..1 of the page picture's width
// and height, origin top-left, y down.
struct LayoutBlock {
    QRectF rect;
    LayoutClass layoutClass = LayoutClass::Unknown;
    float score = 0.f;
};

class LayoutDetector
{
public:
    // The largest input side a model may declare; larger ones would make
    // every run allocate gigabytes.
    static constexpr int kMaxInputSide = 4096;

    LayoutDetector() = default;
    ~LayoutDetector();
    LayoutDetector(const LayoutDetector &) = delete;
    LayoutDetector &operator=(const LayoutDetector &) = delete;

    // Loads the model; false (with a warning in the log) leaves the detector empty.
    bool load(const QString &modelPath);
    bool isLoaded() const { return m_session != nullptr; }

    // The regions of a page picture, best score first; empty when nothing is
    // loaded or the run fails. Safe to call from several threads at once.
    std::vector<LayoutBlock> detect(
        const QImage &page, float scoreThreshold, float iouThreshold) const;

    int inputWidth() const { return m_inputWidth; }
    int inputHeight() const { return m_inputHeight; }
    int classCount() const { return m_classCount; }
    bool postNms() const { return m_postNms; }

    // The model's class number as a LayoutClass, by the table that fits the
    // loaded model's output format.
    int mapClass(int modelClass) const;

    static QString className(LayoutClass layoutClass);

    // Float RGB planes (all red, then green, then blue), each value 0..1, of
    // the picture stretched to width × height; empty for a null picture or a
    // size outside 1..kMaxInputSide.
    static std::vector<float> preprocess(const QImage &picture, int width, int height);

    // Rows of x1, y1, x2, y2 (input pixels), score, class.
    static std::vector<LayoutBlock> decodePostNMS(
        const float *data, int64_t rows, int inputWidth, int inputHeight, float scoreThreshold);
    // Candidates of centre x, centre y, width, height (fractions of the
    // input) and one score per class, channel-major when d1 = classes + 4,
    // row-major otherwise.
    static std::vector<LayoutBlock> decodeYolo(
        const float *data, int64_t d1, int64_t d2, int classes, float scoreThreshold);
    // Keeps the best-scored blocks, dropping any that overlap a better one by
    // more than iouThreshold whatever its class; the result is sorted by score.
    static void nms(std::vector<LayoutBlock> &blocks, float iouThreshold);
    static float iou(const QRectF &a, const QRectF &b);

    // The three class tables: a post-NMS model's, a raw model's with more
    // than five classes and a raw model's with up to five.
    enum class ClassTable { PostNms, RawLarge, RawSmall };
    static int mapClassWith(ClassTable table, int modelClass);

private:
    void release();

    OrtEnv *m_env = nullptr;
    OrtSession *m_session = nullptr;
    OrtSessionOptions *m_sessionOptions = nullptr;
    int m_inputWidth = 1024;
    int m_inputHeight = 1024;
    int m_classCount = 10;
    bool m_postNms = false;
};
