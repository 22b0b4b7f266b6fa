// The editor frame's own commands: loading a picture file, clearing the
// active layer, cropping to the selection, and background to transparency
// with its pick and its tolerance dialog.

#include "paint/facsimilepainthost.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "paint/backgroundremoval.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/editorstyle.h"
#include "paint/layersdock.h"
#include "paint/picturefile.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Where the slider starts, and also the tolerance of the first preview.
constexpr int kDefaultTolerance = 18;
constexpr int kMaxTolerance = 160;

} // namespace

void FacsimilePaintHost::loadFile()
{
    const QString filter = uiTranslate(QStringLiteral("Изображения"))
        + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.webp);;")
        + uiTranslate(QStringLiteral("Все файлы")) + QStringLiteral(" (*.*)");
    QFileDialog dialog(
        this, uiTranslate(QStringLiteral("Загрузить изображение")), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    runAppDialog(dialog);
    // The result is read from the dialog itself after it has run. The test for an empty list must
    // stay ahead of constFirst(), which needs at least one element.
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    openPictureFile(dialog.selectedFiles().constFirst());
}

// The document is replaced only once a picture has been read and converted, so a failed read
// returns false with the current document untouched.
bool FacsimilePaintHost::openPictureFile(const QString &path)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QImage picture = PictureFile::read(path, nullptr);
    // The conversion can itself give a null image when memory runs out, so the one null test
    // further down covers both a failed read and a failed conversion.
    if (!picture.isNull())
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Restored before the result is looked at, so both exits leave the cursor as it was and the
    // failure message does not appear under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (picture.isNull()) {
        qWarning("Picture editor: %s could not be read as a picture within the limits",
            qUtf8Printable(path));
        showFailure(uiTranslate(QStringLiteral("Загрузить изображение")),
            uiTranslate(QStringLiteral("Не удалось открыть изображение.")));
        return false;
    }
    resetDocument(picture.size(), picture);
    return true;
}

void FacsimilePaintHost::clearImage()
{
    if (!document || !document->activeLayer())
        return;
    // A shape still pending is committed first, so it gets into the layer before the snapshot is
    // taken. Undoing the clear then brings it back with the rest.
    canvas->commitPendingShape();
    QImage before;
    if (!canvas->beginLayerEdit(&before))
        return;
    document->activeLayer()->image.fill(Qt::transparent);
    canvas->commitLayerSnapshot(before, uiTranslate(QStringLiteral("Очистить")));
    canvas->clearSelection();
    layersDock->refresh();
    canvas->update();
}

void FacsimilePaintHost::cropSelection()
{
    if (canvas->selection.isEmpty())
        return;
    canvas->cropToSelection();
    layersDock->refresh();
    // Queued, so the view is fitted once control is back in the event loop. With the canvas as
    // context object, the call is dropped if the canvas is destroyed before then.
    QTimer::singleShot(0, canvas, &CanvasWidget::fitToView);
}

// First half of a command in two parts: it switches to the eyedropper and waits for one colour.
// backgroundPicked takes over from there, puts the former tool back and opens the tolerance
// dialog.
void FacsimilePaintHost::makeBackgroundTransparent()
{
    const Layer *layer = document ? document->activeLayer() : nullptr;
    if (!layer || layer->image.isNull())
        return;
    // Pressing the button again while a pick is armed keeps the tool to
    // return to, rather than returning to the eyedropper.
    if (toolBeforePick.isEmpty())
        toolBeforePick = currentToolId;
    selectTool(QStringLiteral("eyedropper"));
    showPickHint();
    // A connection still armed from an earlier press is removed first. Otherwise two presses
    // followed by one pick would call backgroundPicked twice and open two dialogs.
    disconnect(canvas, &CanvasWidget::colorPicked, this, nullptr);
    connect(canvas, &CanvasWidget::colorPicked, this, &FacsimilePaintHost::backgroundPicked,
        Qt::SingleShotConnection);
}

void FacsimilePaintHost::showPickHint()
{
    // The label is made once, as a child of the canvas that owns it, and is only hidden after a
    // pick, so later picks reuse it.
    if (!pickHint) {
        pickHint = new QLabel(canvas);
        pickHint->setObjectName(QStringLiteral("FacsimilePickHint"));
        pickHint->setAlignment(Qt::AlignCenter);
    }
    pickHint->setText(
        uiTranslate(QStringLiteral("Кликните по пикселю фона,\nкоторый нужно сделать прозрачным")));
    // Sized before it is moved, because centring uses its width: on a canvas 800 wide a label of
    // 300 starts at x = 250.
    pickHint->adjustSize();
    pickHint->move((canvas->width() - pickHint->width()) / 2, 14);
    pickHint->show();
    pickHint->raise();
}

void FacsimilePaintHost::backgroundPicked(const QColor &color)
{
    if (pickHint)
        pickHint->hide();
    const QString back = toolBeforePick.isEmpty() ? QStringLiteral("brush") : toolBeforePick;
    // Emptied before the next pick can be armed, so that makeBackgroundTransparent records the
    // tool in use at that time and not this old one.
    toolBeforePick.clear();
    selectTool(back);
    // The pick arrives inside the canvas's mouse press: the dialog opens once
    // that press has been handled.
    QTimer::singleShot(0, this, [this, color] { showBackgroundToleranceDialog(color); });
}

// Previews are written straight into the document's layer while the dialog is open. Accepting
// records a single step from the starting image to the last preview, however often the slider
// moved; any other ending puts the starting image back.
void FacsimilePaintHost::showBackgroundToleranceDialog(const QColor &color)
{
    Document *const edited = document;
    Layer *layer = edited ? edited->activeLayer() : nullptr;
    if (!layer || layer->image.isNull())
        return;
    const int layerIndex = edited->activeIndex;
    // QImage shares its pixels implicitly, so keeping this costs no copy. It serves as the source
    // of each preview, the undo image and the picture restored on Cancel.
    const QImage start = layer->image;

    QDialog dialog(this);
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Фон в прозрачность")));
    dialog.setModal(true);
    dialog.setStyleSheet(paintEditorStyleSheet());
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(label(uiTranslate(QStringLiteral("Настройте допуск цвета фона")),
        QStringLiteral("FacsimileTitle")));
    QLabel *hint
        = label(uiTranslate(QStringLiteral("Ползунок применяется сразу к предпросмотру. "
                                           "Если результат не подходит, нажмите «Отмена».")),
            QStringLiteral("FacsimileHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *row = new QHBoxLayout;
    row->addWidget(label(uiTranslate(QStringLiteral("Цвет:"))));
    QLabel *swatch = label(QString());
    swatch->setFixedSize(34, 22);
    swatch->setStyleSheet(
        QStringLiteral("background:%1; border:1px solid #94a3b8; border-radius:5px;")
            .arg(color.name()));
    row->addWidget(swatch);
    row->addSpacing(12);
    row->addWidget(label(uiTranslate(QStringLiteral("Допуск:"))));
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, kMaxTolerance);
    slider->setValue(kDefaultTolerance);
    slider->setMinimumWidth(300);
    row->addWidget(slider, 1);
    QLabel *valueLabel = label(QString::number(kDefaultTolerance));
    valueLabel->setMinimumWidth(34);
    row->addWidget(valueLabel);
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(uiTranslate(QStringLiteral("Применить")));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiTranslate(QStringLiteral("Отмена")));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Every preview starts again from the layer as it was, so moving the
    // slider back brings pixels back.
    const auto preview = [&](int tolerance) {
        valueLabel->setText(QString::number(tolerance));
        QImage filtered = removeBackground(start, color, tolerance);
        // A null result is treated as lack of memory: the layer shows the starting image again and
        // the dialog stays open for another try.
        if (filtered.isNull()) {
            edited->layers[layerIndex]->image = start;
            canvas->reportOutOfMemory();
        } else {
            edited->layers[layerIndex]->image = filtered;
        }
        layersDock->refresh();
        canvas->update();
    };
    // Called by hand because the slider got its default value before anything was connected to it,
    // so no signal would bring the first preview.
    preview(kDefaultTolerance);
    connect(slider, &QSlider::valueChanged, &dialog, preview);

    runAppDialog(dialog);
    // The dialog ran an event loop, so the host's state is checked again before the layer is
    // touched. The pointers are compared first, so edited is not followed once the host holds
    // another document.
    if (document != edited || layerIndex >= edited->layers.size())
        return;
    // commitLayerSnapshot is given no layer index, so the step is recorded only while the edited
    // layer is still the active one. Otherwise the preview is taken back, as on Cancel.
    if (dialog.result() == QDialog::Accepted && edited->activeIndex == layerIndex) {
        canvas->commitLayerSnapshot(start, uiTranslate(QStringLiteral("Фон в прозрачность")));
        return;
    }
    edited->layers[layerIndex]->image = start;
    layersDock->refresh();
    canvas->update();
}
