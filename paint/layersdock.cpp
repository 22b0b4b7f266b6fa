/*
 * Shows the document's layers as a checkable list and turns clicks into changes of the document.
 * The document keeps its layers bottom first and the list shows them top first, so row and index
 * convert both ways as count - 1 - value. Adding, removing, moving and toggling go through
 * changeLayers, which compares the layers before and after, pushes an undo step if they differ,
 * rebuilds the list and emits changed. Choosing a row only sets the active index, and merging is
 * only announced by signals. The list is rebuilt with its signals blocked, so a refresh does not
 * come back as a user's choice.
 */
#include "paint/layersdock.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/paintcommands.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kThumbnailSize(48, 36);

// A checkerboard of 4-pixel squares that shows through transparent parts. Squares whose column and
// row numbers add up to an odd number are white: pixel (5, 2) gives 1 + 0 = 1, white, and (5, 6)
// gives 1 + 1 = 2, grey.
QImage thumbnailGround()
{
    QImage ground(kThumbnailSize, QImage::Format_ARGB32);
    for (int y = 0; y < ground.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(ground.scanLine(y));
        for (int x = 0; x < ground.width(); ++x)
            row[x] = ((x / 4) + (y / 4)) % 2 ? qRgb(0xff, 0xff, 0xff) : qRgb(0xcc, 0xcc, 0xcc);
    }
    return ground;
}

QImage thumbnailOf(const QImage &ground, const QImage &picture)
{
    // A deep copy, since the same ground is reused for each layer and must stay unpainted.
    QImage thumbnail = ground.copy();
    if (!picture.isNull()) {
        const QImage scaled
            = picture.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&thumbnail);
        // Centres the scaled picture: one of 200 by 100 shrinks to 48 by 24 and is drawn at (0,
        // 6), leaving the ground visible above and below.
        painter.drawImage(QPoint((kThumbnailSize.width() - scaled.width()) / 2,
                              (kThumbnailSize.height() - scaled.height()) / 2),
            scaled);
    }
    return thumbnail;
}

// Images are compared by cache key, which is quick but not a comparison of pixels: an image that
// was written to counts as changed even if its pixels came out equal.
bool sameLayers(const QList<MergeCommand::LayerSnap> &a, const QList<MergeCommand::LayerSnap> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].image.cacheKey() != b[i].image.cacheKey()
            || a[i].visible != b[i].visible || a[i].opacity != b[i].opacity)
            return false;
    }
    return true;
}

} // namespace

LayersDock::LayersDock(QWidget *parent)
    : QDockWidget(uiTranslate(QStringLiteral("Слои")), parent)
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    layerList = new QListWidget(content);
    layerList->setIconSize(kThumbnailSize);
    layerList->setSpacing(1);
    layout->addWidget(layerList);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    const auto addButton = [&](const QString &text, const QString &tip) {
        auto *button = new QPushButton(text, content);
        button->setFixedHeight(22);
        // The editor's roomy button padding would hide a one-character
        // caption in a button this low.
        button->setStyleSheet(QStringLiteral("padding: 0px 4px;"));
        button->setToolTip(uiTranslate(tip));
        // The caption is a symbol; a screen reader reads the name.
        button->setAccessibleName(button->toolTip());
        buttons->addWidget(button);
        return button;
    };
    QPushButton *add = addButton(QStringLiteral("+"), QStringLiteral("Добавить слой"));
    QPushButton *remove = addButton(QStringLiteral("\u2212"), QStringLiteral("Удалить слой"));
    QPushButton *up = addButton(QStringLiteral("\u2191"), QStringLiteral("Переместить вверх"));
    QPushButton *down = addButton(QStringLiteral("\u2193"), QStringLiteral("Переместить вниз"));
    // "М" is the Cyrillic letter, the first of the word "merge".
    QPushButton *merge = addButton(
        uiTranslate(QStringLiteral("\u041c\u2193")), QStringLiteral("Объединить с нижним слоем"));
    QPushButton *flatten = addButton(
        uiTranslate(QStringLiteral("\u041c\u2217")), QStringLiteral("Объединить все слои в один"));
    layout->addLayout(buttons);
    setWidget(content);

    connect(add, &QPushButton::clicked, this, &LayersDock::addLayer);
    connect(remove, &QPushButton::clicked, this, &LayersDock::removeLayer);
    connect(up, &QPushButton::clicked, this, [this] { moveLayer(1); });
    connect(down, &QPushButton::clicked, this, [this] { moveLayer(-1); });
    connect(merge, &QPushButton::clicked, this, &LayersDock::mergeDownRequested);
    connect(flatten, &QPushButton::clicked, this, &LayersDock::flattenRequested);
    connect(layerList, &QListWidget::currentRowChanged, this, &LayersDock::rowChanged);
    connect(layerList, &QListWidget::itemChanged, this,
        [this](QListWidgetItem *item) { rowToggled(layerList->row(item)); });
}

void LayersDock::setDocument(Document *newDocument)
{
    document = newDocument;
    refresh();
}

void LayersDock::refresh()
{
    // Clearing and filling would otherwise fire currentRowChanged and itemChanged, and rowChanged
    // would overwrite the active index halfway through. The former state is put back at the end,
    // not simply false, so a caller's own block survives.
    const bool wasBlocked = layerList->blockSignals(true);
    layerList->clear();
    if (document) {
        // Built on the first refresh that has a document and kept from then on.
        static const QImage ground = thumbnailGround();
        const int count = int(document->layers.size());
        for (int i = count - 1; i >= 0; --i) {
            const Layer &layer = *document->layers.at(i);
            auto *item = new QListWidgetItem(layer.name);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(layer.visible ? Qt::Checked : Qt::Unchecked);
            item->setSizeHint(QSize(0, 42));
            item->setIcon(QIcon(QPixmap::fromImage(thumbnailOf(ground, layer.image))));
            layerList->addItem(item);
        }
        // With three layers and active index 2, the topmost, this selects row 0.
        layerList->setCurrentRow(count - 1 - document->activeIndex);
    }
    layerList->blockSignals(wasBlocked);
}

// The callback must do its work at once, since the state after it is read as soon as it returns.
// Without a document it is not called at all.
void LayersDock::changeLayers(const QString &text, const std::function<void()> &change)
{
    if (!document)
        return;
    if (canvas)
        canvas->commitPendingShape();
    // Taken after the pending shape is committed, so that the shape stays out of this step and
    // undoing the step does not remove it.
    const QList<MergeCommand::LayerSnap> before = snapLayers(document);
    const int activeBefore = document->activeIndex;
    change();
    if (canvas) {
        const QList<MergeCommand::LayerSnap> after = snapLayers(document);
        const int activeAfter = document->activeIndex;
        // A different active layer is enough for a step, even when the layers themselves are
        // equal.
        if (!sameLayers(before, after) || activeBefore != activeAfter) {
            canvas->undoStack.push(
                new MergeCommand(document, before, activeBefore, after, activeAfter, text));
        }
    }
    // Done even when no step was pushed, so the list and its boxes again show what the document
    // really holds.
    refresh();
    emit changed();
}

int LayersDock::currentLayerIndex() const
{
    const int row = layerList->currentRow();
    if (!document || row < 0)
        return -1;
    // The range test covers a list that is out of step with the document, where a row may have no
    // layer behind it.
    const int index = int(document->layers.size()) - 1 - row;
    return index >= 0 && index < document->layers.size() ? index : -1;
}

void LayersDock::addLayer()
{
    changeLayers(uiTranslate(QStringLiteral("Добавить слой")), [this] {
        // A failed add that leaves the layers alone also leaves no undo step, because changeLayers
        // finds both states equal.
        if (!document->addLayer() && canvas)
            canvas->reportOutOfMemory();
    });
}

void LayersDock::removeLayer()
{
    // Read before changeLayers, whose commit of a pending shape can rebuild the list, and captured
    // by value for the same reason.
    const int index = currentLayerIndex();
    // The last layer cannot be removed, so this button never leaves the document without one.
    if (!document || document->layers.size() < 2 || index < 0)
        return;
    changeLayers(uiTranslate(QStringLiteral("Удалить слой")),
        [this, index] { document->removeLayer(index); });
}

// A step of 1 raises the layer, -1 lowers it. Of three layers, the one in row 1 has index 1;
// moving it up makes that index 2, shown in row 0. At either end of the list nothing happens and
// no step is recorded.
void LayersDock::moveLayer(int step)
{
    const int row = layerList->currentRow();
    const int index = currentLayerIndex();
    if (index < 0)
        return;
    // Up means towards row 0, the top of the stack.
    if (step > 0 && row > 0) {
        changeLayers(uiTranslate(QStringLiteral("Переместить слой вверх")),
            [this, index] { document->moveLayer(index, index + 1); });
    } else if (step < 0 && row < layerList->count() - 1) {
        changeLayers(uiTranslate(QStringLiteral("Переместить слой вниз")),
            [this, index] { document->moveLayer(index, index - 1); });
    }
}

void LayersDock::rowChanged(int row)
{
    if (row < 0 || !document)
        return;
    // Committing records a step, and the host refreshes the list on every
    // step, which puts the old row back: the choice is shown again after.
    if (canvas)
        canvas->commitPendingShape();
    // Set only after the commit, which therefore still runs with the old layer active.
    document->activeIndex = int(document->layers.size()) - 1 - row;
    if (layerList->currentRow() != row)
        refresh();
}

void LayersDock::rowToggled(int row)
{
    if (!document || row < 0)
        return;
    const int index = int(document->layers.size()) - 1 - row;
    if (index < 0 || index >= document->layers.size())
        return;
    const bool visible = layerList->item(row)->checkState() == Qt::Checked;
    // itemChanged reports other changes of an item too, not just its box. When the box agrees with
    // the layer there is nothing to do, and no step is recorded.
    if (visible == document->layers.at(index)->visible)
        return;
    changeLayers(uiTranslate(QStringLiteral("Видимость слоя")),
        [this, index, visible] { document->layers.at(index)->visible = visible; });
}
