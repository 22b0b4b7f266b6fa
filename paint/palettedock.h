#pragma once
// The picture editor's colour panel: the primary and secondary colours with
// a wheel and a brightness slider to edit the active one, fixed presets, a
// reset and a size box. It owns the two drawing colours and announces every
// change.

#include <QColor>
#include <QDockWidget>

class ColorSwatchPair;
class ColorWheelWidget;
class QSlider;

class PaletteDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit PaletteDock(QWidget *parent = nullptr);

    // Makes that colour the edited one and moves wheel and slider to it.
    void setActiveColor(bool primary);
    void emitActive();

    QColor primaryColor = Qt::black;
    QColor secondaryColor = Qt::white;
    bool primaryActive = true;
    ColorSwatchPair *swatches = nullptr;
    ColorWheelWidget *wheel = nullptr;
    QSlider *valueSlider = nullptr;

public slots:
    // A colour picked on the canvas becomes the active primary colour; the
    // canvas took it already, so nothing is announced.
    void externalSetPrimary(const QColor &color);

signals:
    void primaryColorChanged(const QColor &color);
    void secondaryColorChanged(const QColor &color);
    void sizeChanged(int size);

private:
    void onValueChanged(int value);
    void onWheelColorChanged(const QColor &color);
    void syncWheelToColor(const QColor &color);
    void openColorDialog(bool primary);
    void setActiveColorOnly(bool primary);
    // The active colour changed to `color`: store, show, announce.
    void setActive(const QColor &color);
    void presetPressed(const QColor &color);
    void reset();
};

// The 28 fixed preset colours, two rows of 14.
const QList<QColor> &paintPresetColors();
