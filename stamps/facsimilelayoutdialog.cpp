/*
 * Lets the user drag pictures about a drawing of a sheet or place them by number, with one scene
 * unit equal to one millimetre. The graphics items hold the working positions and sizes; the
 * number fields show the item in the list's current row. A drag reaches the fields through the
 * item's notification, an edited field goes to the item and comes back the same way, and
 * m_updating breaks that circle. List and scene selection mirror one another under the same flag.
 * The result is read from the items as fractions of the current sheet.
 */
#include "stamps/facsimilelayoutdialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// One picture on the sheet: its top-left corner is its position, its
// rectangle its size in millimetres; it never leaves the sheet.
class FacsimileLayoutItem : public QGraphicsObject
{
public:
    // Drawing uses a copy of at most 1024 pixels a side, so large scans stay quick to drag: 3000 ×
    // 1500 becomes 1024 × 512. The millimetre size comes from the caller and is not affected.
    FacsimileLayoutItem(const QImage &source, const QSizeF &sizeMm, const QSizeF &sheetMm)
        : m_picture(source.width() > 1024 || source.height() > 1024
                  ? source.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  : source)
        , m_size(sizeMm)
        , m_sheet(sheetMm)
    {
    }

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(boundingRect(), m_picture);
        if (isSelected()) {
            QPen pen(QColor(0x14, 0x73, 0xe6), 0, Qt::DashLine);
            // Width 0 and the cosmetic flag keep the outline one pixel wide on screen at any scale
            // of the view; a plain width of 1 would be a millimetre.
            pen.setCosmetic(true);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(boundingRect());
        }
    }

    QSizeF size() const { return m_size; }
    void setSheet(const QSizeF &sheet) { m_sheet = sheet; }
    void resize(const QSizeF &size)
    {
        // The scene must hear of the change while boundingRect still gives the old rectangle;
        // otherwise its index and repainting go by stale bounds.
        prepareGeometryChange();
        m_size = size;
        setPos(pos()); // clamped again by itemChange
        update();
        // A new size alone raises no position change, so the listener is told directly.
        notify();
    }
    void setNotification(std::function<void()> notification)
    {
        m_notify = std::move(notification);
    }
    void notify()
    {
        if (m_notify)
            m_notify();
    }

protected:
    // The value returned for ItemPositionChange replaces the requested position, which is how
    // drags and moves are held on the sheet. A 60 mm wide item on a 210 mm sheet has x from 0 to
    // 150, so a drag to 170 ends at 150. Qt makes these calls only while ItemSendsGeometryChanges
    // is set.
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        if (change == ItemPositionChange) {
            const QPointF p = value.toPointF();
            // An item wider than the sheet by a rounding error would give a negative limit, and
            // std::clamp needs its lower bound not above the upper one.
            const double maxX = std::max(0.0, m_sheet.width() - m_size.width());
            const double maxY = std::max(0.0, m_sheet.height() - m_size.height());
            return QPointF(std::clamp(p.x(), 0.0, maxX), std::clamp(p.y(), 0.0, maxY));
        }
        if (change == ItemPositionHasChanged)
            notify();
        return QGraphicsObject::itemChange(change, value);
    }

private:
    QImage m_picture;
    QSizeF m_size;
    // A copy of the dialog's sheet size used for clamping; when the sheet changes both must be
    // updated, or items stop at the old edges.
    QSizeF m_sheet;
    std::function<void()> m_notify;
};

namespace {

// The sheet drawing fits itself to the view whenever the view changes size.
class SheetView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QGraphicsView::resizeEvent(event);
        if (onResize)
            onResize();
    }
};

QDoubleSpinBox *millimetreField(const QString &objectName)
{
    auto *field = new QDoubleSpinBox;
    field->setObjectName(objectName);
    field->setDecimals(2);
    field->setRange(0, 2000);
    field->setSuffix(QStringLiteral(" мм")); // i18n-ignore (unit)
    field->setMaximumWidth(150);
    // With tracking off a typed number counts on Enter or when focus leaves, so typing 120 does
    // not first resize the picture to 1 and 12.
    field->setKeyboardTracking(false);
    return field;
}

} // namespace

FacsimileLayoutDialog::FacsimileLayoutDialog(const FacsimileLayout &layout,
    const QList<QImage> &pictures, QWidget *parent, bool saveTemplate)
    : QDialog(parent)
    , m_sheet(layout.pageWidthMm, layout.pageHeightMm)
    , m_names(layout.items)
    , m_placements(layout.placements)
{
    setWindowTitle(uiTranslate(QStringLiteral("Раскладка группы факсимиле")));
    resize(900, 680);
    setMinimumSize(620, 450);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);

    QLabel *subtitle = label(uiTranslate(QStringLiteral(
                                 "Разместите элементы на листе мышью. Размеры и координаты указаны "
                                 "в мм. При вставке весь шаблон пропорционально вписывается в "
                                 "страницу; каждая картинка остаётся отдельным объектом.")),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    auto *sheetRow = new QHBoxLayout;
    sheetRow->addWidget(label(uiTranslate(QStringLiteral("Лист:"))));
    m_paper = new QComboBox;
    m_paper->setObjectName(QStringLiteral("FacsimilePaperSize"));
    const QString w = QString::number(m_sheet.width(), 'g', 6);
    const QString h = QString::number(m_sheet.height(), 'g', 6);
    // The first entry carries the layout's own size, so a template on an unlisted sheet can be
    // chosen again after trying another paper.
    m_paper->addItem(uiTranslate(QStringLiteral("Шаблон %1 × %2 мм")).arg(w, h), m_sheet);
    m_paper->addItem(QStringLiteral("A4 (210 × 297)"), QSizeF(210, 297));
    m_paper->addItem(QStringLiteral("A3 (297 × 420)"), QSizeF(297, 420));
    m_paper->addItem(QStringLiteral("A5 (148 × 210)"), QSizeF(148, 210));
    m_paper->addItem(QStringLiteral("Letter (216 × 279)"), QSizeF(215.9, 279.4));
    sheetRow->addWidget(m_paper);
    m_landscape = new QCheckBox(uiTranslate(QStringLiteral("Альбомный лист")));
    m_landscape->setObjectName(QStringLiteral("FacsimileLandscape"));
    m_landscape->setChecked(m_sheet.width() > m_sheet.height());
    sheetRow->addWidget(m_landscape);
    sheetRow->addStretch();
    column->addLayout(sheetRow);

    auto *body = new QHBoxLayout;
    m_scene = new QGraphicsScene(this);
    m_scene->setSceneRect(QRectF(QPointF(0, 0), m_sheet));
    m_sheetItem = m_scene->addRect(QRectF(QPointF(0, 0), m_sheet),
        QPen(QColor(0xb9, 0xc1, 0xca), 0.3), QBrush(Qt::white));
    m_sheetItem->setZValue(-1);
    auto *view = new SheetView(m_scene);
    view->setObjectName(QStringLiteral("FacsimileSheet"));
    view->setBackgroundBrush(QColor(0x89, 0x95, 0xa3));
    // A scroll bar that came and went would change the viewport size and set off another fit from
    // resizeEvent.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setRenderHint(QPainter::Antialiasing, true);
    view->onResize = [this] { fitView(); };
    m_view = view;
    body->addWidget(view, 1);

    auto *side = new QVBoxLayout;
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("FacsimileLayoutItems"));
    m_list->setMaximumWidth(250);
    for (const QString &name : std::as_const(m_names))
        m_list->addItem(QFileInfo(name).completeBaseName());
    side->addWidget(m_list, 1);
    auto *form = new QFormLayout;
    m_x = millimetreField(QStringLiteral("FacsimileX"));
    m_y = millimetreField(QStringLiteral("FacsimileY"));
    m_width = millimetreField(QStringLiteral("FacsimileWidth"));
    // Keeps zero out of the width, from which the height and the aspect ratio are worked out.
    m_width->setMinimum(1);
    m_height = millimetreField(QStringLiteral("FacsimileHeight"));
    m_height->setReadOnly(true);
    m_height->setButtonSymbols(QAbstractSpinBox::NoButtons);
    form->addRow(uiTranslate(QStringLiteral("Слева:")), m_x);
    form->addRow(uiTranslate(QStringLiteral("Сверху:")), m_y);
    form->addRow(uiTranslate(QStringLiteral("Ширина:")), m_width);
    form->addRow(uiTranslate(QStringLiteral("Высота:")), m_height);
    side->addLayout(form);
    QLabel *note = label(uiTranslate(QStringLiteral("Пропорции картинки сохраняются.")));
    note->setWordWrap(true);
    note->setMaximumWidth(250);
    side->addWidget(note);
    body->addLayout(side);
    column->addLayout(body, 1);

    auto *buttons = new QDialogButtonBox;
    m_apply = buttons->addButton(saveTemplate ? uiTranslate(QStringLiteral("Сохранить шаблон"))
                                              : uiTranslate(QStringLiteral("Вставить на страницу")),
        QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("FacsimileLayoutApply"));
    buttons->addButton(uiTranslate(QStringLiteral("Отмена")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    stylePageImageDialog(*this, m_apply);

    // Leaves before any item or editing connection exists, so the fields do nothing and Cancel
    // still works. Past this point names, placements and pictures have equal counts, which the
    // at(i) calls below depend on.
    if (!layout.isValid() || pictures.size() != m_names.size()) {
        m_apply->setEnabled(false);
        return;
    }
    const double W = m_sheet.width(), H = m_sheet.height();
    for (int i = 0; i < m_names.size(); ++i) {
        const QRectF &p = m_placements.at(i);
        auto *item = new FacsimileLayoutItem(
            pictures.at(i), QSizeF(p.width() * W, p.height() * H), m_sheet);
        // ItemSendsGeometryChanges has to be on before setPos, or the starting position would
        // bypass the clamp in itemChange.
        item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable
            | QGraphicsItem::ItemSendsGeometryChanges);
        item->setCursor(Qt::SizeAllCursor);
        m_scene->addItem(item);
        m_items << item;
        item->setPos(p.x() * W, p.y() * H);
        // Attached after setPos, so building the items does not run updateControls.
        item->setNotification([this] { updateControls(); });
    }
    connect(m_list, &QListWidget::currentRowChanged, this, &FacsimileLayoutDialog::selectItem);
    connect(m_scene, &QGraphicsScene::selectionChanged, this,
        &FacsimileLayoutDialog::onSceneSelection);
    connect(m_x, &QDoubleSpinBox::valueChanged, this, &FacsimileLayoutDialog::onPositionField);
    connect(m_y, &QDoubleSpinBox::valueChanged, this, &FacsimileLayoutDialog::onPositionField);
    connect(m_width, &QDoubleSpinBox::valueChanged, this, &FacsimileLayoutDialog::onWidthField);
    connect(m_paper, &QComboBox::currentIndexChanged, this, &FacsimileLayoutDialog::onSheetChoice);
    connect(m_landscape, &QCheckBox::toggled, this, &FacsimileLayoutDialog::onSheetChoice);
    // Comes after the loop and the connections, so that it runs selectItem(0), which marks the
    // first picture and fills the fields.
    m_list->setCurrentRow(0);
    // The view has no final size inside the constructor; the fit waits for the event loop and is
    // dropped if the view is gone by then.
    QTimer::singleShot(0, m_view, [this] { fitView(); });
}

FacsimileLayoutDialog::~FacsimileLayoutDialog()
{
    // The scene deletes the items after this body; nothing they or the
    // scene announce meanwhile may reach the dialog.
    m_scene->disconnect(this);
    m_list->disconnect(this);
    for (FacsimileLayoutItem *item : std::as_const(m_items))
        item->setNotification({});
}

// Reads the items, not m_placements, which keep the starting arrangement. An item of 60 × 40 mm at
// (75, 128.5) on a 210 × 297 sheet gives about (0.357, 0.433, 0.286, 0.135). If no items were
// built there are no placements, and the result is not valid.
FacsimileLayout FacsimileLayoutDialog::resultLayout() const
{
    FacsimileLayout layout;
    layout.pageWidthMm = m_sheet.width();
    layout.pageHeightMm = m_sheet.height();
    layout.items = m_names;
    const double W = m_sheet.width(), H = m_sheet.height();
    for (const FacsimileLayoutItem *item : m_items) {
        const QPointF p = item->pos();
        const QSizeF s = item->size();
        layout.placements << QRectF(p.x() / W, p.y() / H, s.width() / W, s.height() / H);
    }
    return layout;
}

QList<QRectF> FacsimileLayoutDialog::itemRectsMm() const
{
    QList<QRectF> out;
    for (const FacsimileLayoutItem *item : m_items)
        out << QRectF(item->pos(), item->size());
    return out;
}

// Null when no row is current or no items were built; m_list and m_items share one order.
FacsimileLayoutItem *FacsimileLayoutDialog::currentItem() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

// Copies the current item into the fields. m_updating stays set while they change, because
// setValue raises valueChanged and the field handlers would write the rounded value back: an item
// at 12.3456 shows 12.35 but stays where it is.
void FacsimileLayoutDialog::updateControls()
{
    const FacsimileLayoutItem *item = currentItem();
    if (m_updating || !item)
        return;
    m_updating = true;
    const QSizeF s = item->size();
    // Limits first, since setValue cuts a value to the range left by the previous item or sheet.
    m_x->setMaximum(std::max(0.0, m_sheet.width() - s.width()));
    m_y->setMaximum(std::max(0.0, m_sheet.height() - s.height()));
    m_x->setValue(item->pos().x());
    m_y->setValue(item->pos().y());
    m_width->setValue(s.width());
    m_height->setValue(s.height());
    m_updating = false;
}

// The flag stops the selection changes made here from coming back through onSceneSelection. The
// fields are filled after it is cleared, as updateControls does nothing while it is set.
void FacsimileLayoutDialog::selectItem(int row)
{
    m_updating = true;
    m_scene->clearSelection();
    if (row >= 0 && row < m_items.size())
        m_items.at(row)->setSelected(true);
    m_updating = false;
    updateControls();
}

// The first selected item in list order becomes the current row. An empty selection changes
// nothing, so the fields keep their item after a click on bare paper.
void FacsimileLayoutDialog::onSceneSelection()
{
    if (m_updating)
        return;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->isSelected()) {
            // Unblocked, currentRowChanged would run selectItem, which clears the scene's
            // selection and would undo a selection of several items.
            const QSignalBlocker blocker(m_list);
            m_list->setCurrentRow(i);
            updateControls();
            return;
        }
    }
}

void FacsimileLayoutDialog::onPositionField()
{
    FacsimileLayoutItem *item = currentItem();
    if (m_updating || !item)
        return;
    item->setPos(m_x->value(), m_y->value());
}

void FacsimileLayoutDialog::onWidthField(double value)
{
    FacsimileLayoutItem *item = currentItem();
    if (m_updating || !item)
        return;
    const QSizeF s = item->size();
    // The largest width at which the picture still fits the sheet both ways. For a 20 × 40 item on
    // 210 × 297 it is min(210, 148.5), so typing 200 gives 148.5 × 297, and the notification puts
    // 148.5 in the field.
    const double largest = std::min(m_sheet.width(), m_sheet.height() * s.width() / s.height());
    const double width = std::min(value, largest);
    item->resize(QSizeF(width, width * s.height() / s.width()));
}

void FacsimileLayoutDialog::onSheetChoice()
{
    if (m_updating)
        return;
    QSizeF size = m_paper->currentData().toSizeF();
    // Turns the paper when its shape disagrees with the tick: A4 is 210 × 297, so a ticked box
    // gives 297 × 210, while a template that is already wide stays as it is.
    if ((size.width() > size.height()) != m_landscape->isChecked())
        size.transpose();
    setSheet(size);
}

// Each item keeps its size in millimetres unless it no longer fits, and its centre keeps its
// relative place. From A4 to A5 a 60 × 40 item centred at (105, 148.5) is centred at (74, 105).
// The paper choice and the orientation tick are left alone.
void FacsimileLayoutDialog::setSheet(const QSizeF &sheetMm)
{
    m_updating = true;
    const QSizeF old = m_sheet;
    for (FacsimileLayoutItem *item : std::as_const(m_items)) {
        const QSizeF s = item->size();
        const QPointF oldPos = item->pos();
        // The new limits must be in place before the final move below is clamped.
        item->setSheet(sheetMm);
        const double width
            = std::min({ s.width(), sheetMm.width(), sheetMm.height() * s.width() / s.height() });
        const QSizeF newSize(width, width * s.height() / s.width());
        item->resize(newSize);
        item->setPos(oldPos);
        const QPointF oldCentre = oldPos + QPointF(s.width() / 2, s.height() / 2);
        const QPointF centre(oldCentre.x() * sheetMm.width() / old.width(),
            oldCentre.y() * sheetMm.height() / old.height());
        item->setPos(centre - QPointF(newSize.width() / 2, newSize.height() / 2));
    }
    m_sheet = sheetMm;
    m_scene->setSceneRect(QRectF(QPointF(0, 0), m_sheet));
    m_sheetItem->setRect(QRectF(QPointF(0, 0), m_sheet));
    fitView();
    m_updating = false;
    // Notifications were ignored during the loop, so the fields catch up here.
    updateControls();
}

void FacsimileLayoutDialog::fitView()
{
    m_view->fitInView(m_scene->sceneRect().adjusted(-6, -6, 6, 6), Qt::KeepAspectRatio);
}
