// Loading the layout model at the start.

#include "mainwindow/parts/layoutmodelpart.h"

#include "app/translation.h"
#include "mainwindow/windowcontext.h"
#include "ocr/layoutdetector.h"

#include <QCoreApplication>
#include <QFile>

// Starts with an empty detector and fills it when the window's started event arrives, so a
// reference from model() stays valid whether or not a model was loaded.
LayoutModelPart::LayoutModelPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_detector(std::make_unique<LayoutDetector>())
{
    connect(&m_context.events(), &WindowEvents::started, this, &LayoutModelPart::load);
}

// Defined here, where LayoutDetector is complete: unique_ptr needs the full type to delete it.
LayoutModelPart::~LayoutModelPart() = default;

void LayoutModelPart::load()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/layout.onnx");
    if (QFile::exists(path) && m_detector->load(path))
        m_context.showStatus(uiTranslate(QStringLiteral("Layout модель загружена: layout.onnx")));
}
