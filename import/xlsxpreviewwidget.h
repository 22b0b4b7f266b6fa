#pragma once
// One sheet at 96 dpi, shrunk to the scroll area's width, cut into pages at
// row boundaries: automatic breaks from the paper, which the user can drag
// to other rows (a break dropped on another one merges with it).

#include "import/xlsxlayout.h"
#include "import/xlsxmodel.h"

#include <QWidget>

#include <memory>

namespace XlsxPainting {
struct TextCache;
}

class XlsxPreviewWidget : public QWidget {
    Q_OBJECT
public:
    explicit XlsxPreviewWidget(QWidget *parent = nullptr);
    ~XlsxPreviewWidget() override;

    // The pointers are not owned and must outlive the widget's use of them.
    void setSheet(const XlsxISheetData *sheet, const XlsxIStyles *styles, const QList<XlsxIChart> &charts);
    void setPaperSize(QSizeF paper, bool landscape);
    void recalcLayout();
    void autoBreaks();

    int rowAtY(int y) const;
    int breakYForRow(int row) const;
    int pageCount() const { return int(m_breaks.size()) + 1; }
    QList<int> breaks() const { return m_breaks; }
    double displayScale() const { return m_scale; }
    int hoverRow() const { return m_hoverRow; }
    bool dragging() const { return m_dragIndex >= 0; }

signals:
    void pageBreaksChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int nearBreak(int y) const;

    const XlsxISheetData *m_sheet = nullptr;
    const XlsxIStyles *m_styles = nullptr;
    QList<XlsxIChart> m_charts;
    XlsxLayout::UsedRange m_range;
    XlsxLayout::Edges m_edges;
    int m_firstRow = 1;
    int m_firstCol = 0;
    double m_totalWidth = 0;
    double m_totalHeight = 0;
    QSizeF m_paperSize{ 595, 842 };
    bool m_landscape = false;
    double m_scale = 1.0;
    QList<int> m_breaks;
    int m_dragIndex = -1;
    int m_hoverRow = -1;
    std::unique_ptr<XlsxPainting::TextCache> m_text;
};
