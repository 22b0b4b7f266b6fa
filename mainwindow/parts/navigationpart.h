#pragma once
// Moving through the current document: the floating bar's zoom box and page
// controls (first, previous, the page number box with the total, next,
// last), the left panel beside the view (page count, thumbnails and the
// outline's tab) and the page layouts of the View tab ("view-single",
// "view-continuous", "view-thumbnails", which it provides). Owns those
// widgets; the frame places them and asks for updatePageControls whenever
// the document or its page list changed.

#include <QObject>
#include <QPointer>
#include <QStringList>

class PageThumbnailPanel;
class QAbstractButton;
class QComboBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class QWidget;
class WindowContext;

// The zoom box's presets, "10%" to "400%".
extern const QStringList ZOOM_PRESETS;

class NavigationPart : public QObject
{
    Q_OBJECT
public:
    NavigationPart(WindowContext &context, QObject *parent = nullptr);

    // The panel whose thumbnails turn the view's page; the left panel shows
    // it in its first tab.
    void attachThumbnails(PageThumbnailPanel *panel);

    // The floating bar's zoom group (zoom out, the zoom box, zoom in, fit
    // width) and its page group, built once into `bar`.
    QList<QWidget *> buildZoomControls(QWidget *bar);
    QList<QWidget *> buildPageControls(QWidget *bar);
    // The left panel: a header with the page count over two tabs, the
    // thumbnails and `outlinePage`.
    QWidget *buildLeftPanel(QWidget *outlinePage);

    QWidget *leftPanel() const { return m_leftPanel; }
    QTabWidget *leftPanelTabs() const { return m_leftPanelTabs; }
    QLabel *pageCountLabel() const { return m_pageCountLabel; }
    QSpinBox *pageSpin() const { return m_pageSpin; }
    QLabel *pageTotalLabel() const { return m_pageTotalLabel; }
    QAbstractButton *firstPageButton() const { return m_firstPage; }
    QAbstractButton *prevPageButton() const { return m_prevPage; }
    QAbstractButton *nextPageButton() const { return m_nextPage; }
    QAbstractButton *lastPageButton() const { return m_lastPage; }
    QComboBox *zoomCombo() const { return m_zoomCombo; }

    // The page box, the total, the page count and the page buttons, from
    // the current document and the view's page.
    void updatePageControls();

public slots:
    void onPageSpinChanged(int value);
    void onFirstPage();
    void onPrevPage();
    void onNextPage();
    void onLastPage();
    void onThumbnailPageSelected(int index);
    void onZoomIn();
    void onZoomOut();
    void onZoomFit();
    void onZoomFitWidth();
    // The zoom box's text, "150%" or "150": a number above 0 sets the zoom.
    void onZoomComboChanged(const QString &text);
    void onZoomChanged(double zoom);
    void onViewModeSingle();
    void onViewModeContinuous();
    // A continuous strip with the left panel beside it.
    void onViewModeThumbnails();
    void onToggleThumbnails();

private:
    bool isLoaded() const;
    // The left panel, or the bare thumbnails before it is built.
    QWidget *sidePanel() const;

    WindowContext &m_context;
    QPointer<PageThumbnailPanel> m_thumbnails;
    QWidget *m_leftPanel = nullptr;
    QTabWidget *m_leftPanelTabs = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QSpinBox *m_pageSpin = nullptr;
    QLabel *m_pageTotalLabel = nullptr;
    QAbstractButton *m_firstPage = nullptr;
    QAbstractButton *m_prevPage = nullptr;
    QAbstractButton *m_nextPage = nullptr;
    QAbstractButton *m_lastPage = nullptr;
    QComboBox *m_zoomCombo = nullptr;
    bool m_zoomBoxTyping = false; // the zoom comes from the zoom box being edited
};
