// Loading the layout model and running it through ONNX Runtime.

#include "ocr/layoutdetector.h"

#include "ocr/onnxruntime_api.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <memory>

namespace {

// Turns a model file into an ONNX Runtime session and a page picture into scored regions. load
// builds the environment, options and session in local owners, reads the declared shapes and hands
// everything to the members only at the end, so a failed load leaves the detector empty. detect
// wraps the prepared pixels in a tensor, runs the session's first input and output, checks the
// result against its claimed size and picks the decoder from the shape this run returned. Calls
// that return a status go through succeeded, which logs and frees a failure.
template <typename T> using Owned = std::unique_ptr<T, void (*)(T *)>;

// False, after logging the runtime's message behind `prefix`, for a failed call.
bool succeeded(const OrtApiTable *api, OrtStatus *status, const char *prefix = "ORT:")
{
    // The runtime reports success as a null status, so there is nothing to free here.
    if (!status)
        return true;
    // The message belongs to the status, so it is copied out and logged before the status is
    // released.
    qWarning().noquote() << prefix << QString::fromUtf8(api->GetErrorMessage(status));
    api->ReleaseStatus(status);
    return false;
}

// A tensor's element type and dimensions.
struct TensorShape {
    int elementType = 0;
    std::vector<int64_t> dims;
};

// The rank is read first because the dimension call fills an array the caller must size. A scalar
// (rank 0) succeeds with empty dims. A dimension the model leaves open comes back as a negative
// number, which callers must expect.
bool readShape(const OrtApiTable *api, const OrtTensorTypeAndShapeInfo *info, TensorShape *shape,
    const char *prefix)
{
    size_t rank = 0;
    if (!succeeded(api, api->GetTensorElementType(info, &shape->elementType), prefix)
        || !succeeded(api, api->GetDimensionsCount(info, &rank), prefix))
        return false;
    shape->dims.assign(rank, 0);
    return rank == 0 || succeeded(api, api->GetDimensions(info, shape->dims.data(), rank), prefix);
}

// The declared shape of a session's first input or output. A value that is
// not a tensor leaves *shape empty and is no failure.
bool declaredShape(
    const OrtApiTable *api, const OrtSession *session, bool output, TensorShape *shape)
{
    size_t count = 0;
    if (!succeeded(api,
            output ? api->SessionGetOutputCount(session, &count)
                   : api->SessionGetInputCount(session, &count)))
        return false;
    if (count == 0)
        return true;
    OrtTypeInfo *raw = nullptr;
    if (!succeeded(api,
            output ? api->SessionGetOutputTypeInfo(session, 0, &raw)
                   : api->SessionGetInputTypeInfo(session, 0, &raw)))
        return false;
    // The tensor info obtained below is only a view into this object and is never released itself;
    // readShape copies the numbers out while the owner is still alive.
    Owned<OrtTypeInfo> typeInfo(raw, api->ReleaseTypeInfo);
    const OrtTensorTypeAndShapeInfo *tensor = nullptr;
    if (!succeeded(api, api->CastTypeInfoToTensorInfo(typeInfo.get(), &tensor)))
        return false;
    return !tensor || readShape(api, tensor, shape, "ORT:");
}

// A name the session allocated, freed with the same allocator.
class SessionName
{
public:
    SessionName(const OrtApiTable *api, OrtAllocator *allocator)
        : m_api(api)
        , m_allocator(allocator)
    {
    }
    ~SessionName()
    {
        // The name stays null when the session call failed. A failed free is only logged, as a
        // destructor has no way to report it.
        if (m_name)
            succeeded(m_api, m_api->AllocatorFree(m_allocator, m_name));
    }
    SessionName(const SessionName &) = delete;
    SessionName &operator=(const SessionName &) = delete;
    // For one fill per object: a second one would overwrite the pointer and leak the first name.
    char **out() { return &m_name; }
    const char *get() const { return m_name; }

private:
    const OrtApiTable *m_api;
    OrtAllocator *m_allocator;
    char *m_name = nullptr;
};

// Tells finished detections, rows of six values, from raw candidates. 300 x 6 matches; 14 x 8400
// does not, and neither does 6 x 8400, where the six is the first dimension.
bool isPostNmsShape(int64_t d1, int64_t d2)
{
    return d2 == 6 && d1 > 10;
}

} // namespace

LayoutDetector::~LayoutDetector()
{
    release();
}

void LayoutDetector::release()
{
    // An empty detector never opens the runtime, not even to release nothing.
    const bool holdsHandles = m_session || m_sessionOptions || m_env;
    const OrtApiTable *api = holdsHandles ? onnxRuntimeApi() : nullptr;
    if (api) {
        // The session goes first and the environment it was created in last.
        if (m_session)
            api->ReleaseSession(m_session);
        if (m_sessionOptions)
            api->ReleaseSessionOptions(m_sessionOptions);
        if (m_env)
            api->ReleaseEnv(m_env);
    }
    m_session = nullptr;
    m_sessionOptions = nullptr;
    m_env = nullptr;
    // The same defaults as the member initialisers in the header, so a released detector equals a
    // new one.
    m_inputWidth = 1024;
    m_inputHeight = 1024;
    m_classCount = 10;
    m_postNms = false;
}

// The earlier model is dropped before the new one is tried, so a failed reload does not fall back
// to it. No detect may be running on another thread meanwhile, since its session would be
// destroyed under it.
bool LayoutDetector::load(const QString &modelPath)
{
    release();
    QString why;
    const OrtApiTable *api = onnxRuntimeApi(&why);
    if (!api) {
        qWarning().noquote() << "LayoutDetector: ONNX Runtime unavailable" << ("(" + why + ")");
        return false;
    }

    OrtEnv *rawEnv = nullptr;
    if (!succeeded(api, api->CreateEnv(ort::LOGGING_LEVEL_WARNING, "Layout", &rawEnv)))
        return false;
    // On an early return the local owners are destroyed in reverse order: session, options, then
    // environment.
    Owned<OrtEnv> env(rawEnv, api->ReleaseEnv);
    OrtSessionOptions *rawOptions = nullptr;
    if (!succeeded(api, api->CreateSessionOptions(&rawOptions)))
        return false;
    Owned<OrtSessionOptions> options(rawOptions, api->ReleaseSessionOptions);
    if (!succeeded(api, api->SetIntraOpNumThreads(options.get(), 2))
        || !succeeded(api, api->SetSessionGraphOptimizationLevel(options.get(), ort::ENABLE_BASIC)))
        return false;
    OrtSession *rawSession = nullptr;
    if (!succeeded(api,
            api->CreateSession(
                env.get(), QFile::encodeName(modelPath).constData(), options.get(), &rawSession)))
        return false;
    Owned<OrtSession> session(rawSession, api->ReleaseSession);

    int width = 1024, height = 1024;
    TensorShape input;
    if (!declaredShape(api, session.get(), false, &input))
        return false;
    // Four dimensions are read as batch, channels, height, width: 1 x 3 x 640 x 800 gives height
    // 640 and width 800. An open side, not above 0, keeps 1024.
    if (input.dims.size() == 4) {
        // Capped before narrowing: a side of 2^32 + 640 would otherwise wrap to 640 and pass the
        // size limit below.
        if (input.dims[2] > 0)
            height = int(std::min<int64_t>(input.dims[2], INT32_MAX));
        if (input.dims[3] > 0)
            width = int(std::min<int64_t>(input.dims[3], INT32_MAX));
    }
    if (width > kMaxInputSide || height > kMaxInputSide) {
        qWarning().noquote() << "LayoutDetector: model input"
                             << QStringLiteral("%1x%2").arg(width).arg(height) << "exceeds"
                             << kMaxInputSide << "pixels a side:" << modelPath;
        return false;
    }

    bool postNms = false;
    int classCount = 10;
    TensorShape output;
    if (!declaredShape(api, session.get(), true, &output))
        return false;
    if (output.dims.size() == 3) {
        const int64_t d1 = output.dims[1], d2 = output.dims[2];
        if (isPostNmsShape(d1, d2)) {
            postNms = true;
            qDebug().nospace() << "LayoutDetector: post-NMS format [" << d1 << ",6]";
        } else {
            // Each raw candidate has four box values and one score per class, and the smaller
            // dimension is taken as that count: 14 x 8400 gives 10 classes. An open dimension of
            // -1 gives -5 and falls back to 10.
            const int64_t classes = std::min(d1, d2) - 4;
            classCount = classes >= 1 ? int(std::min<int64_t>(classes, INT32_MAX)) : 10;
            qDebug().nospace() << "LayoutDetector: raw YOLO format nc=" << classCount;
        }
    }

    // Nothing after this point can fail, so the members take over all three handles together.
    m_env = env.release();
    m_sessionOptions = options.release();
    m_session = session.release();
    m_inputWidth = width;
    m_inputHeight = height;
    m_postNms = postNms;
    m_classCount = classCount;
    qDebug().noquote() << "LayoutDetector loaded" << modelPath
                       << QStringLiteral("%1x%2").arg(width).arg(height)
                       << (postNms ? "postNMS" : "yolo") << QStringLiteral("nc=%1").arg(classCount);
    return true;
}

std::vector<LayoutBlock> LayoutDetector::detect(
    const QImage &page, float scoreThreshold, float iouThreshold) const
{
    const OrtApiTable *api = m_session ? onnxRuntimeApi() : nullptr;
    if (!api)
        return {};
    std::vector<float> pixels = preprocess(page, m_inputWidth, m_inputHeight);
    if (pixels.empty()) {
        qWarning() << "LayoutDetector: no page picture to detect on";
        return {};
    }

    // The input tensor wraps `pixels` without a copy, so they outlive it.
    OrtValue *rawInput = nullptr;
    {
        OrtMemoryInfo *rawMemory = nullptr;
        if (!succeeded(api,
                api->CreateCpuMemoryInfo(ort::ARENA_ALLOCATOR, ort::MEM_TYPE_DEFAULT, &rawMemory),
                "ORT Run:"))
            return {};
        Owned<OrtMemoryInfo> memory(rawMemory, api->ReleaseMemoryInfo);
        // Batch, channels, height, width: height comes before width, matching the plane-by-plane
        // layout preprocess produces. At 1024 x 1024 that is 3,145,728 floats.
        const int64_t shape[4] = { 1, 3, m_inputHeight, m_inputWidth };
        if (!succeeded(api,
                api->CreateTensorWithDataAsOrtValue(memory.get(), pixels.data(),
                    pixels.size() * sizeof(float), shape, 4, ort::TENSOR_FLOAT, &rawInput),
                "ORT Run:"))
            return {};
    }
    Owned<OrtValue> input(rawInput, api->ReleaseValue);

    // The default allocator belongs to the runtime and is not released here; it must be the one
    // that frees both names.
    OrtAllocator *allocator = nullptr;
    if (!succeeded(api, api->GetAllocatorWithDefaultOptions(&allocator), "ORT Run:"))
        return {};
    SessionName inputName(api, allocator), outputName(api, allocator);
    if (!succeeded(
            api, api->SessionGetInputName(m_session, 0, allocator, inputName.out()), "ORT Run:")
        || !succeeded(
            api, api->SessionGetOutputName(m_session, 0, allocator, outputName.out()), "ORT Run:"))
        return {};
    OrtRunOptions *rawRunOptions = nullptr;
    if (!succeeded(api, api->CreateRunOptions(&rawRunOptions), "ORT Run:"))
        return {};
    Owned<OrtRunOptions> runOptions(rawRunOptions, api->ReleaseRunOptions);

    const char *inputNames[] = { inputName.get() };
    const char *outputNames[] = { outputName.get() };
    const OrtValue *inputs[] = { input.get() };
    // Passed in as null, which makes the runtime allocate the output; the owner below then frees
    // it.
    OrtValue *rawOutput = nullptr;
    if (!succeeded(api,
            api->Run(
                m_session, runOptions.get(), inputNames, inputs, 1, outputNames, 1, &rawOutput),
            "ORT Run:"))
        return {};
    Owned<OrtValue> output(rawOutput, api->ReleaseValue);

    TensorShape shape;
    {
        OrtTensorTypeAndShapeInfo *rawInfo = nullptr;
        if (!succeeded(api, api->GetTensorTypeAndShape(output.get(), &rawInfo), "ORT Run:"))
            return {};
        Owned<OrtTensorTypeAndShapeInfo> info(rawInfo, api->ReleaseTensorTypeAndShapeInfo);
        if (!readShape(api, info.get(), &shape, "ORT Run:"))
            return {};
    }
    if (shape.dims.size() < 3)
        return {};
    const int64_t d1 = shape.dims[1], d2 = shape.dims[2];
    // Decided from the actual result, not from m_postNms: a model that declares its row count as
    // open (-1) is not recognised as post-NMS at load, yet may return 300 x 6 here.
    const bool postNmsShape = isPostNmsShape(d1, d2);
    // The bounds keep classes + 4 within 0..INT32_MAX, so it cannot overflow an int. Negative
    // dimensions are still clamped here and turned away further down.
    const int classes
        = postNmsShape ? 10 : int(std::clamp<int64_t>(std::min(d1, d2) - 4, -4, INT32_MAX - 4));
    qDebug().noquote() << QStringLiteral("LayoutDetector::detect dims=%1x%2").arg(d1).arg(d2)
                       << (postNmsShape ? "postNMS" : "yolo")
                       << QStringLiteral("nc=%1").arg(classes);

    // The decoders read d1 × d2 floats of the first batch entry; a model may
    // hand out another element type or fewer values than its shape claims to.
    if (shape.elementType != ort::TENSOR_FLOAT) {
        qWarning().noquote()
            << "ORT Run:"
            << QStringLiteral("output element type %1 is not float").arg(shape.elementType);
        return {};
    }
    // Multiplies all dimensions, the batch included. A negative dimension or an overflow sets -1,
    // which is below any valid need and so fails the check that follows. The d > 0 test keeps a
    // zero dimension out of the division.
    int64_t available = 1;
    for (int64_t d : shape.dims) {
        if (d < 0 || (d > 0 && available > INT64_MAX / d)) {
            available = -1;
            break;
        }
        available *= d;
    }
    int64_t needed = 0;
    // The signs are tested first, then the product, then the comparison. A result of 0 x 300 x 6
    // holds 0 values where 1800 are needed and is refused, since the decoders would read a first
    // batch entry that does not exist.
    if (d1 < 0 || d2 < 0 || __builtin_mul_overflow(d1, d2, &needed) || available < needed) {
        qWarning().noquote() << "ORT Run:"
                             << QStringLiteral("output holds %1 values, %2 x %3 expected")
                                    .arg(available)
                                    .arg(d1)
                                    .arg(d2);
        return {};
    }
    void *data = nullptr;
    if (!succeeded(api, api->GetTensorMutableData(output.get(), &data), "ORT Run:"))
        return {};
    // A zero dimension simply means no candidates, so the result is empty without a warning.
    if (!data || needed == 0)
        return {};
    // Points into the output tensor, so it is valid only while output lives; the decoders return
    // blocks of their own.
    const float *values = static_cast<const float *>(data);

    std::vector<LayoutBlock> blocks;
    if (postNmsShape) {
        blocks = decodePostNMS(values, d1, m_inputWidth, m_inputHeight, scoreThreshold);
        // The table is named outright because the format was settled by this run's shape, which
        // may differ from what load recorded.
        for (LayoutBlock &b : blocks)
            b.layoutClass = LayoutClass(mapClassWith(ClassTable::PostNms, int(b.layoutClass)));
        nms(blocks, iouThreshold);
    } else {
        blocks = decodeYolo(values, d1, d2, classes, scoreThreshold);
        nms(blocks, iouThreshold);
        // Until here layoutClass holds the model's own class number. Suppression ignores classes,
        // so mapping after it does not change which blocks remain.
        for (LayoutBlock &b : blocks)
            b.layoutClass = LayoutClass(mapClass(int(b.layoutClass)));
    }
    return blocks;
}
