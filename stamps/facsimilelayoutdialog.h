#pragma once
// The sheet on which the pictures of a facsimile group are arranged: each
// picture is dragged on a drawing of the sheet (millimetres) or placed
// through number fields, the sheet is one of a few paper sizes in either
// orientation, and the arrangement comes back as a FacsimileLayout. It
// writes nothing itself.

#include "stamps/facsimilelayout.h"

#include <QDialog>
#include <QList>
#include <QSizeF>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QListWidget;
class QPushButton;
class FacsimileLayoutItem;

class FacsimileLayoutDialog : public QDialog
{
    Q_OBJECT
public:
    // `pictures` in the order of the layout's items. `saveTemplate` names
    // the accept button "Сохранить шаблон", else "Вставить на страницу". A
    // layout that is not valid, or pictures that do not match its items,
    // leave the sheet empty and the accept button disabled.
    FacsimileLayoutDialog(const FacsimileLayout &layout, const QList<QImage> &pictures,
        QWidget *parent, bool saveTemplate);
    ~FacsimileLayoutDialog() override;

    // The sheet, the given item names and each item's rectangle as
    // fractions of the sheet.
    FacsimileLayout resultLayout() const;

    QSizeF sheetSize() const { return m_sheet; }
    // Each item's size and top-left corner on the sheet in millimetres.
    QList<QRectF> itemRectsMm() const;

    void updateControls();
    void selectItem(int row);
    void setSheet(const QSizeF &sheetMm);

private:
    void onSheetChoice();
    void onSceneSelection();
    void onPositionField();
    void onWidthField(double value);
    void fitView();
    FacsimileLayoutItem *currentItem() const;

    QSizeF m_sheet;
    QStringList m_names;
    QList<QRectF> m_placements;
    QList<FacsimileLayoutItem *> m_items;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QGraphicsRectItem *m_sheetItem = nullptr;
    QListWidget *m_list = nullptr;
    QComboBox *m_paper = nullptr;
    QCheckBox *m_landscape = nullptr;
    QDoubleSpinBox *m_x = nullptr;
    QDoubleSpinBox *m_y = nullptr;
    QDoubleSpinBox *m_width = nullptr;
    QDoubleSpinBox *m_height = nullptr;
    QPushButton *m_apply = nullptr;
    bool m_updating = false;
};
