/*
 * Builds a picture with a shown canvas and drives them through Qt Test events, so the canvas's
 * real event handlers run. Tests give image coordinates, which at() turns into widget positions at
 * the moment of the event, so a change of zoom between two events is followed. use() comes before
 * drawing, since it puts the tool on the canvas and copies the canvas's colours and size into it.
 * The free functions then check the layers' pixels, reading each as 32 bits.
 */
#pragma once
// A real canvas on the offscreen screen with a document, driven by Qt Test
// mouse and key events in image coordinates.

#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/paintcommands.h"
#include "paint/tool.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace painttest {

struct Editor {
    std::unique_ptr<Document> document;
    // Declared after the document so that it is destroyed first, because the canvas is given a
    // plain pointer to the document.
    std::unique_ptr<CanvasWidget> canvas;

    // A transparent (or white) picture of `size` at zoom 1 in the middle of a
    // canvas of `widgetSize`.
    explicit Editor(
        QSize size = QSize(200, 100), QSize widgetSize = QSize(400, 300), bool transparent = true)
        : document(std::make_unique<Document>(size))
        , canvas(std::make_unique<CanvasWidget>())
    {
        if (transparent)
            document->layers[0]->image.fill(Qt::transparent);
        canvas->resize(widgetSize);
        canvas->setDocument(document.get());
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
    }

    void use(Tool *tool)
    {
        // A shape still pending from the tool in use is drawn before the switch, so it is not left
        // to the new tool.
        canvas->commitPendingShape();
        canvas->tool = tool;
        tool->setPrimaryColor(canvas->primaryColor);
        tool->setSecondaryColor(canvas->secondaryColor);
        tool->setSize(canvas->toolSize);
    }

    Layer &layer(int i = -1) const { return *document->layers[i < 0 ? document->activeIndex : i]; }

    // Widget position of an image pixel at the current zoom.
    QPoint at(const QPoint &imagePoint) const { return canvas->imageToWidget(imagePoint); }

    void press(const QPoint &p, Qt::MouseButton b = Qt::LeftButton,
        Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mousePress(canvas.get(), b, m, at(p));
    }
    void move(const QPoint &p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseEvent(QTest::MouseMove, canvas.get(), Qt::NoButton, m, at(p));
    }
    void release(const QPoint &p, Qt::MouseButton b = Qt::LeftButton,
        Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseRelease(canvas.get(), b, m, at(p));
    }
    void click(const QPoint &p, Qt::MouseButton b = Qt::LeftButton,
        Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(p, b, m);
        release(p, b, m);
    }
    // The halfway move gives the tool an intermediate point, as a real drag would.
    void drag(const QPoint &from, const QPoint &to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(from, Qt::LeftButton, m);
        move((from + to) / 2, m);
        move(to, m);
        release(to, Qt::LeftButton, m);
    }
    void key(int key) { QTest::keyClick(canvas.get(), Qt::Key(key)); }

    int steps() const { return canvas->undoStack.index(); }
};

// Stored premultiplied value of a pixel.
inline QRgb stored(const QImage &image, const QPoint &p)
{
    // Reads the raw 32 bits, where pixel() would undo the premultiplication. The image must have a
    // 32-bit format and the point must lie inside it.
    return reinterpret_cast<const QRgb *>(image.constScanLine(p.y()))[p.x()];
}

inline int countPixels(const QImage &image, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(stored(image, QPoint(x, y))) ? 1 : 0;
    return n;
}

inline bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

} // namespace painttest
