/*
 * Builds the colour panel and keeps its parts in step. The two colours are stored in the dock and
 * mirrored in the swatch pair, so each change writes both and repaints. Edits from the wheel or
 * the slider go through setActive(), which stores and announces the active colour; changes from
 * elsewhere, such as presets, reset or the dialog, move the wheel and slider with
 * syncWheelToColor() instead. The slider's signals are blocked during that sync, so that showing a
 * colour is not taken for an edit.
 */
#include "paint/palettedock.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "paint/colorwidgets.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

const QList<QColor> &paintPresetColors()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        for (const char *name :
            { "#000000", "#404040", "#808080", "#c0c0c0", "#ffffff", "#800000", "#ff0000",
                "#ff8000", "#ffff00", "#808000", "#008000", "#00ff00", "#00ffff", "#008080",
                "#0000ff", "#000080", "#ff00ff", "#800080", "#ff8080", "#ffc880", "#ffff80",
                "#80ff80", "#80ffff", "#8080ff", "#ff80ff", "#964b00", "#ffc896", "#c89664" })
            list.append(QColor(QLatin1String(name)));
        return list;
    }();
    return colors;
}

namespace {

constexpr int kPresetColumns = 14;

// The colour of hue and saturation of `c` (hue 0 when it has none) at
// brightness `value`, opaque.
QColor composed(const QColor &c, int value)
{
    return QColor::fromHsv(std::max(0, c.hsvHue()), c.hsvSaturation(), value, 255);
}

} // namespace

PaletteDock::PaletteDock(QWidget *parent)
    : QDockWidget(uiTranslate(QStringLiteral("Палитра")), parent)
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto *swatchRow = new QHBoxLayout;
    swatches = new ColorSwatchPair(content);
    swatches->setFixedSize(72, 62);
    swatchRow->addWidget(swatches);
    auto *resetButton = new QPushButton(QStringLiteral("\u21ba"), content);
    resetButton->setFixedSize(22, 22);
    resetButton->setStyleSheet(QStringLiteral("padding: 0px;"));
    resetButton->setToolTip(uiTranslate(QStringLiteral("Сбросить (чёрный / белый)")));
    swatchRow->addWidget(resetButton, 0, Qt::AlignBottom);
    swatchRow->addStretch();
    layout->addLayout(swatchRow);

    wheel = new ColorWheelWidget(content);
    layout->addWidget(wheel, 1);

    auto *valueRow = new QHBoxLayout;
    valueRow->addWidget(new QLabel(uiTranslate(QStringLiteral("Яр.:")), content));
    valueSlider = new QSlider(Qt::Horizontal, content);
    valueSlider->setRange(0, 255);
    // Full brightness is set although the primary colour starts as black, whose value is 0. The
    // wheel's picks take their brightness from this slider, so a first pick would otherwise come
    // out black.
    valueSlider->setValue(255);
    valueRow->addWidget(valueSlider, 1);
    layout->addLayout(valueRow);

    auto *grid = new QGridLayout;
    grid->setSpacing(2);
    grid->setContentsMargins(0, 2, 0, 2);
    const QList<QColor> &presets = paintPresetColors();
    for (int i = 0; i < presets.size(); ++i) {
        const QColor color = presets.at(i);
        auto *button = new QPushButton(content);
        button->setFixedSize(14, 14);
        button->setStyleSheet(
            QStringLiteral("background-color:%1; border:1px solid #666; padding:0;")
                .arg(color.name()));
        button->setToolTip(color.name());
        // Integer division gives the row and the remainder the column: preset 13 ends the first
        // row, preset 14 starts the second at column 0, and preset 27 is the last cell.
        grid->addWidget(button, i / kPresetColumns, i % kPresetColumns);
        // The colour is captured by value because the loop's variable is gone by the time the
        // button is clicked.
        connect(button, &QPushButton::clicked, this, [this, color] { presetPressed(color); });
    }
    layout->addLayout(grid);

    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(uiTranslate(QStringLiteral("Размер:")), content));
    auto *sizeBox = new QSpinBox(content);
    sizeBox->setRange(1, 200);
    sizeBox->setValue(8);
    sizeRow->addWidget(sizeBox, 1);
    layout->addLayout(sizeRow);
    setWidget(content);

    connect(swatches, &ColorSwatchPair::primaryClicked, this, [this] { setActiveColor(true); });
    connect(swatches, &ColorSwatchPair::secondaryClicked, this, [this] { setActiveColor(false); });
    connect(
        swatches, &ColorSwatchPair::primaryDoubleClicked, this, [this] { openColorDialog(true); });
    connect(swatches, &ColorSwatchPair::secondaryDoubleClicked, this,
        [this] { openColorDialog(false); });
    connect(wheel, &ColorWheelWidget::colorChanged, this, &PaletteDock::onWheelColorChanged);
    connect(valueSlider, &QSlider::valueChanged, this, &PaletteDock::onValueChanged);
    // The size is not stored in the dock, only passed on. The starting value 8 was set before this
    // connection, so it is not announced.
    connect(sizeBox, &QSpinBox::valueChanged, this, &PaletteDock::sizeChanged);
    connect(resetButton, &QPushButton::clicked, this, &PaletteDock::reset);

    // Only the wheel is set here; syncWheelToColor() would also pull the slider down to black's
    // value 0.
    wheel->setColor(primaryColor);
    swatches->primaryColor = primaryColor;
    swatches->secondaryColor = secondaryColor;
}

// Switches the edited colour without moving the wheel or slider. Callers that also change the
// colour write it to the swatches first, so the repaint requested here shows both changes.
void PaletteDock::setActiveColorOnly(bool primary)
{
    primaryActive = primary;
    swatches->primaryActive = primary;
    swatches->update();
}

void PaletteDock::setActiveColor(bool primary)
{
    setActiveColorOnly(primary);
    syncWheelToColor(primary ? primaryColor : secondaryColor);
}

void PaletteDock::emitActive()
{
    if (primaryActive)
        emit primaryColorChanged(primaryColor);
    else
        emit secondaryColorChanged(secondaryColor);
}

// The wheel and slider are left alone because the edit comes from one of them. The colour is
// stored before the signal goes out, so receivers that read the dock see the new value.
void PaletteDock::setActive(const QColor &color)
{
    if (primaryActive) {
        primaryColor = color;
        swatches->primaryColor = color;
    } else {
        secondaryColor = color;
        swatches->secondaryColor = color;
    }
    swatches->update();
    emitActive();
}

void PaletteDock::onValueChanged(int value)
{
    // Colours made by composed() are stored as hue, saturation and value, so dragging the slider
    // to 0 and back up brings the same hue back instead of grey.
    setActive(composed(primaryActive ? primaryColor : secondaryColor, value));
}

void PaletteDock::onWheelColorChanged(const QColor &color)
{
    // The wheel supplies hue and saturation only; whatever brightness its colour has is replaced
    // by the slider's.
    setActive(composed(color, valueSlider->value()));
}

void PaletteDock::syncWheelToColor(const QColor &color)
{
    wheel->setColor(color);
    // Without the block, setValue() would reach onValueChanged(), which would rebuild the active
    // colour and announce it, even when the user merely switched between the two colours. The
    // earlier blocking state is restored in case a caller had already blocked the slider.
    const bool wasBlocked = valueSlider->blockSignals(true);
    valueSlider->setValue(color.value());
    valueSlider->blockSignals(wasBlocked);
}

// A preset goes to the primary colour even while the secondary one is being edited, and makes the
// primary the active one.
void PaletteDock::presetPressed(const QColor &color)
{
    primaryColor = color;
    swatches->primaryColor = color;
    setActiveColorOnly(true);
    syncWheelToColor(color);
    emit primaryColorChanged(primaryColor);
}

void PaletteDock::reset()
{
    primaryColor = Qt::black;
    secondaryColor = Qt::white;
    swatches->primaryColor = primaryColor;
    swatches->secondaryColor = secondaryColor;
    swatches->update();
    // Reset keeps the choice of active colour, so the wheel shows white when the secondary colour
    // is being edited.
    syncWheelToColor(primaryActive ? primaryColor : secondaryColor);
    emit primaryColorChanged(primaryColor);
    emit secondaryColorChanged(secondaryColor);
}

void PaletteDock::externalSetPrimary(const QColor &color)
{
    primaryColor = color;
    swatches->primaryColor = color;
    setActiveColorOnly(true);
    syncWheelToColor(color);
}

void PaletteDock::openColorDialog(bool primary)
{
    QColorDialog dialog(primary ? primaryColor : secondaryColor, this);
    dialog.setWindowTitle(uiTranslate(
        primary ? QStringLiteral("Основной цвет") : QStringLiteral("Дополнительный цвет")));
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return;
    if (primary) {
        primaryColor = chosen;
        swatches->primaryColor = chosen;
    } else {
        secondaryColor = chosen;
        swatches->secondaryColor = chosen;
    }
    swatches->update();
    // The dialog can edit the colour that is not active. The wheel and slider then stay on the
    // active one, since moving them would make the next brightness change start from the wrong
    // position.
    if (primary == primaryActive)
        syncWheelToColor(chosen);
    if (primary)
        emit primaryColorChanged(primaryColor);
    else
        emit secondaryColorChanged(secondaryColor);
}
