// Layout-model command: the regions a document-layout model finds on a picture.

#include "tools/devtool/devtool.h"

#include "ocr/layoutdetector.h"

#include <QJsonArray>

using namespace devtool;

namespace {

// Loads a layout model, runs it once on a picture and prints each region with its class, rectangle
// and score, along with the properties of the model itself. The picture is read first, so a bad
// image path fails before the model is loaded.
Registrar layout("layout", "MODEL IMAGE [SCORE] [IOU]", [](const QStringList &a) {
    if (a.size() < 2 || a.size() > 4)
        return fail(QStringLiteral("usage: layout MODEL IMAGE [SCORE] [IOU]"));
    // Both thresholds stay at 0.5 when left out. They go by position, so IOU can be given only
    // together with SCORE.
    double score = 0.5, iou = 0.5;
    if (a.size() > 2 && !parseDouble(a[2], &score))
        return 1;
    if (a.size() > 3 && !parseDouble(a[3], &iou))
        return 1;
    const QImage image(a[1]);
    if (image.isNull())
        return fail(QStringLiteral("cannot read picture %1").arg(a[1]));
    LayoutDetector detector;
    if (!detector.load(a[0]))
        return fail(QStringLiteral("cannot load layout model %1").arg(a[0]));
    QJsonArray blocks;
    for (const LayoutBlock &b : detector.detect(image, float(score), float(iou))) {
        blocks.append(QJsonObject { { "class", LayoutDetector::className(b.layoutClass) },
            { "classId", int(b.layoutClass) },
            { "rect", QJsonArray { b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height() } },
            { "score", double(b.score) } });
    }
    // The model's input size and class count are printed even when no region was found.
    return ok({ { "inputWidth", detector.inputWidth() }, { "inputHeight", detector.inputHeight() },
        { "postNms", detector.postNms() }, { "classCount", detector.classCount() },
        { "blocks", blocks } });
});

} // namespace
