#pragma once
// The optional document-layout model (`layout.onnx` beside the program):
// owns the detector and loads it once at a normal start, saying so in the
// status line; a missing or unloadable model leaves everything as it is.

#include <QObject>

#include <memory>

class LayoutDetector;
class WindowContext;

class LayoutModelPart : public QObject
{
    Q_OBJECT
public:
    LayoutModelPart(WindowContext &context, QObject *parent = nullptr);
    ~LayoutModelPart() override;

    const LayoutDetector &model() const { return *m_detector; }

private:
    void load();

    WindowContext &m_context;
    std::unique_ptr<LayoutDetector> m_detector;
};
