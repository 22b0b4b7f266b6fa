#pragma once
// Our declarations of the part of ONNX Runtime's C function table that the
// layout model uses, and the one process-wide copy of it. The runtime is
// opened at run time from the program's own folder; no runtime header is
// needed to build.

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" {
typedef struct OrtEnv OrtEnv;
typedef struct OrtStatus OrtStatus;
typedef struct OrtSession OrtSession;
typedef struct OrtSessionOptions OrtSessionOptions;
typedef struct OrtRunOptions OrtRunOptions;
typedef struct OrtTypeInfo OrtTypeInfo;
typedef struct OrtTensorTypeAndShapeInfo OrtTensorTypeAndShapeInfo;
typedef struct OrtMemoryInfo OrtMemoryInfo;
typedef struct OrtValue OrtValue;
typedef struct OrtAllocator OrtAllocator;
}

namespace ort {

// The runtime's C enums are int-sized; only the values used are named.
enum : int { LOGGING_LEVEL_WARNING = 2 };
enum : int { ENABLE_BASIC = 1 };
enum : int { ARENA_ALLOCATOR = 1 };
enum : int { MEM_TYPE_DEFAULT = 0 };
enum : int { TENSOR_FLOAT = 1, TENSOR_INT64 = 7 };

// The table version asked for; every slot below exists since version 1.
constexpr uint32_t kApiVersion = 20;

} // namespace ort

// X(slot, return type, name, parameter list): the slot is the member's fixed
// position in the runtime's table of function pointers.
#define QORL_ORT_FUNCTIONS(X)                                                                      \
    X(2, const char *, GetErrorMessage, (const OrtStatus *))                                       \
    X(3, OrtStatus *, CreateEnv, (int, const char *, OrtEnv **))                                   \
    X(7, OrtStatus *, CreateSession,                                                               \
        (const OrtEnv *, const char *, const OrtSessionOptions *, OrtSession **))                  \
    X(9, OrtStatus *, Run,                                                                         \
        (OrtSession *, const OrtRunOptions *, const char *const *, const OrtValue *const *,        \
            size_t, const char *const *, size_t, OrtValue **))                                     \
    X(10, OrtStatus *, CreateSessionOptions, (OrtSessionOptions **))                               \
    X(23, OrtStatus *, SetSessionGraphOptimizationLevel, (OrtSessionOptions *, int))               \
    X(24, OrtStatus *, SetIntraOpNumThreads, (OrtSessionOptions *, int))                           \
    X(30, OrtStatus *, SessionGetInputCount, (const OrtSession *, size_t *))                       \
    X(31, OrtStatus *, SessionGetOutputCount, (const OrtSession *, size_t *))                      \
    X(33, OrtStatus *, SessionGetInputTypeInfo, (const OrtSession *, size_t, OrtTypeInfo **))      \
    X(34, OrtStatus *, SessionGetOutputTypeInfo, (const OrtSession *, size_t, OrtTypeInfo **))     \
    X(36, OrtStatus *, SessionGetInputName, (const OrtSession *, size_t, OrtAllocator *, char **)) \
    X(37, OrtStatus *, SessionGetOutputName,                                                       \
        (const OrtSession *, size_t, OrtAllocator *, char **))                                     \
    X(39, OrtStatus *, CreateRunOptions, (OrtRunOptions **))                                       \
    X(49, OrtStatus *, CreateTensorWithDataAsOrtValue,                                             \
        (const OrtMemoryInfo *, void *, size_t, const int64_t *, size_t, int, OrtValue **))        \
    X(51, OrtStatus *, GetTensorMutableData, (OrtValue *, void **))                                \
    X(55, OrtStatus *, CastTypeInfoToTensorInfo,                                                   \
        (const OrtTypeInfo *, const OrtTensorTypeAndShapeInfo **))                                 \
    X(60, OrtStatus *, GetTensorElementType, (const OrtTensorTypeAndShapeInfo *, int *))           \
    X(61, OrtStatus *, GetDimensionsCount, (const OrtTensorTypeAndShapeInfo *, size_t *))          \
    X(62, OrtStatus *, GetDimensions, (const OrtTensorTypeAndShapeInfo *, int64_t *, size_t))      \
    X(65, OrtStatus *, GetTensorTypeAndShape, (const OrtValue *, OrtTensorTypeAndShapeInfo **))    \
    X(69, OrtStatus *, CreateCpuMemoryInfo, (int, int, OrtMemoryInfo **))                          \
    X(76, OrtStatus *, AllocatorFree, (OrtAllocator *, void *))                                    \
    X(78, OrtStatus *, GetAllocatorWithDefaultOptions, (OrtAllocator **))                          \
    X(92, void, ReleaseEnv, (OrtEnv *))                                                            \
    X(93, void, ReleaseStatus, (OrtStatus *))                                                      \
    X(94, void, ReleaseMemoryInfo, (OrtMemoryInfo *))                                              \
    X(95, void, ReleaseSession, (OrtSession *))                                                    \
    X(96, void, ReleaseValue, (OrtValue *))                                                        \
    X(97, void, ReleaseRunOptions, (OrtRunOptions *))                                              \
    X(98, void, ReleaseTypeInfo, (OrtTypeInfo *))                                                  \
    X(99, void, ReleaseTensorTypeAndShapeInfo, (OrtTensorTypeAndShapeInfo *))                      \
    X(100, void, ReleaseSessionOptions, (OrtSessionOptions *))

// The used members of the runtime's function table, typed.
struct OrtApiTable {
#define QORL_ORT_MEMBER(slot, ret, name, args) ret(*name) args = nullptr;
    QORL_ORT_FUNCTIONS(QORL_ORT_MEMBER)
#undef QORL_ORT_MEMBER
};

// Opens the runtime library and fetches its function table, once per
// process whatever thread asks first. Null, with the reason in *error, when
// the library, its entry point or the table version is missing.
const OrtApiTable *onnxRuntimeApi(QString *error = nullptr);

// Where the runtime library is looked for: beside the executable.
QString onnxRuntimeLibraryPath();
