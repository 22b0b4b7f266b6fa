// Page navigation, zoom and layout, and keeping the page controls in step
// with the view.

#include "mainwindow/parts/navigationpart.h"

#include "app/countedtext.h"
#include "app/dialogkit.h"
#include "app/translation.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Turns clicks, typed values and thumbnail choices into page, zoom and layout calls on the view,
// and shows the view's state in the controls. Zoom comes back through the view's zoomChanged
// signal, to the status text and the zoom box; the page number comes back only when
// updatePageControls is called. Signal blockers and m_zoomBoxTyping keep that return path from
// driving the view again. The thumbnails have to be attached before the left panel is built, while
// updatePageControls tolerates a missing page box and missing labels. Page numbers count from 1 on
// screen and from 0 in the view.
const QStringList ZOOM_PRESETS = {
    QStringLiteral("10%"),
    QStringLiteral("25%"),
    QStringLiteral("50%"),
    QStringLiteral("75%"),
    QStringLiteral("100%"),
    QStringLiteral("125%"),
    QStringLiteral("150%"),
    QStringLiteral("200%"),
    QStringLiteral("300%"),
    QStringLiteral("400%"),
};

namespace {

// Whole percents only: 1.5 gives "150%", and 0.125, which is 12.5 percent, gives "13%". The text
// can therefore differ slightly from the real zoom and should not be fed back to the view.
QString zoomText(double zoom)
{
    // Halves round away from zero.
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

} // namespace

NavigationPart::NavigationPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&m_context.pdfView(), &PdfView::zoomChanged, this, &NavigationPart::onZoomChanged);
    CommandTable &table = m_context.commands();
    table.provide("view-single", "Одна", [this] { onViewModeSingle(); });
    table.provide("view-continuous", "Лента", [this] { onViewModeContinuous(); });
    table.provide("view-thumbnails", "Миниатюры", [this] { onViewModeThumbnails(); });
}

void NavigationPart::attachThumbnails(PageThumbnailPanel *panel)
{
    // Cuts the old panel off, so that it no longer turns pages and attaching the same panel twice
    // does not connect it twice. A null panel just detaches; a panel destroyed meanwhile has
    // already cleared the QPointer.
    if (m_thumbnails)
        disconnect(m_thumbnails, nullptr, this, nullptr);
    m_thumbnails = panel;
    if (panel)
        connect(panel, &PageThumbnailPanel::pageSelected, this,
            &NavigationPart::onThumbnailPageSelected);
}

QList<QWidget *> NavigationPart::buildZoomControls(QWidget *bar)
{
    PdfView *view = &m_context.pdfView();
    const auto barButton
        = [this](const char *icon, const char *caption, void (NavigationPart::*slot)()) {
              QToolButton *button = floatingIconButton(
                  QString::fromLatin1(icon), QString::fromUtf8(caption), false);
              connect(button, &QToolButton::clicked, this, slot);
              return button;
          };
    QToolButton *zoomOut = barButton("zoom-out", "Уменьшить", &NavigationPart::onZoomOut);
    setShortcutHint(zoomOut, QStringLiteral("Уменьшить"), QKeySequence(QKeySequence::ZoomOut));
    QToolButton *zoomIn = barButton("zoom-in", "Увеличить", &NavigationPart::onZoomIn);
    setShortcutHint(zoomIn, QStringLiteral("Увеличить"), QKeySequence(QKeySequence::ZoomIn));
    QToolButton *fitWidth = barButton("fit-width", "По ширине", &NavigationPart::onZoomFitWidth);
    setShortcutHint(fitWidth, QStringLiteral("По ширине"),
        QKeySequence::fromString(QStringLiteral("Ctrl+2"), QKeySequence::NativeText));

    m_zoomCombo = new QComboBox(bar);
    m_zoomCombo->setObjectName(QStringLiteral("FloatingZoom"));
    m_zoomCombo->setEditable(true);
    // Pressing Enter in an editable box would otherwise add the typed zoom to the list of presets.
    m_zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    m_zoomCombo->addItems(ZOOM_PRESETS);
    // The presets are numbers: the interface translation leaves them alone,
    // so it never rewrites the text being typed.
    m_zoomCombo->setProperty("_qorl_i18n_skip_items", true);
    m_zoomCombo->setCurrentText(zoomText(view->zoom));
    m_zoomCombo->setFixedWidth(88);
    // Connected only after the box is filled: addItems and setCurrentText emit currentTextChanged
    // too, and would set the view's zoom while the bar is still being built.
    connect(m_zoomCombo, &QComboBox::currentTextChanged, this, &NavigationPart::onZoomComboChanged);
    // The box follows the view without calling back into it; while the user
    // types, the half-typed text is left alone.
    connect(view, &PdfView::zoomChanged, m_zoomCombo, [this](double zoom) {
        if (m_zoomBoxTyping)
            return;
        // Without the blocker the rounded text would return as a new zoom: 1.234 shows as "123%",
        // which onZoomComboChanged would send back as 1.23.
        const QSignalBlocker blocker(m_zoomCombo);
        m_zoomCombo->setCurrentText(zoomText(zoom));
    });
    // Typing done: the box shows the zoom the view really took.
    connect(m_zoomCombo->lineEdit(), &QLineEdit::editingFinished, m_zoomCombo, [this, view] {
        // Also replaces text that onZoomComboChanged ignored, such as "abc" or an empty box, with
        // the zoom in force.
        const QSignalBlocker blocker(m_zoomCombo);
        m_zoomCombo->setCurrentText(zoomText(view->zoom));
    });
    return { zoomOut, m_zoomCombo, zoomIn, fitWidth };
}

QList<QWidget *> NavigationPart::buildPageControls(QWidget *bar)
{
    const auto barButton
        = [this](const char *icon, const char *caption, void (NavigationPart::*slot)()) {
              QToolButton *button = floatingIconButton(
                  QString::fromLatin1(icon), QString::fromUtf8(caption), false);
              connect(button, &QToolButton::clicked, this, slot);
              return button;
          };
    m_firstPage = barButton("first-page", "В начало", &NavigationPart::onFirstPage);
    m_prevPage = barButton("prev-page", "Назад", &NavigationPart::onPrevPage);
    m_pageSpin = new QSpinBox(bar);
    m_pageSpin->setObjectName(QStringLiteral("FloatingPageSpin"));
    // A placeholder range until updatePageControls knows the page count. It is set before the
    // signal is connected, so building the bar turns no page.
    m_pageSpin->setRange(1, 1);
    m_pageSpin->setFixedWidth(72);
    m_pageSpin->setAlignment(Qt::AlignCenter);
    connect(m_pageSpin, &QSpinBox::valueChanged, this, &NavigationPart::onPageSpinChanged);
    m_pageTotalLabel = new QLabel(QStringLiteral(" / 0"), bar);
    m_pageTotalLabel->setObjectName(QStringLiteral("FloatingPageTotal"));
    m_nextPage = barButton("next-page", "Вперёд", &NavigationPart::onNextPage);
    m_lastPage = barButton("last-page", "В конец", &NavigationPart::onLastPage);
    return { m_firstPage, m_prevPage, m_pageSpin, m_pageTotalLabel, m_nextPage, m_lastPage };
}

QWidget *NavigationPart::buildLeftPanel(QWidget *outlinePage)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("LeftPanel"));
    panel->setFixedWidth(248);
    m_leftPanel = panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(panel);
    header->setObjectName(QStringLiteral("PanelHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 10);
    headerLayout->setSpacing(1);
    headerLayout->addWidget(label(QStringLiteral("Страницы"), QStringLiteral("PanelTitle")));
    // The count is given twice: uiCounted picks the plural form by it, and arg puts it in place of
    // %1. updatePageControls does the same later.
    m_pageCountLabel
        = label(uiCounted(QStringLiteral("%1 страница|%1 страницы|%1 страниц"), 0).arg(0),
            QStringLiteral("PanelMeta"));
    headerLayout->addWidget(m_pageCountLabel);
    layout->addWidget(header, 0);

    m_leftPanelTabs = new QTabWidget(panel);
    m_leftPanelTabs->setObjectName(QStringLiteral("LeftPanelTabs"));
    m_leftPanelTabs->setDocumentMode(true);
    // Takes the panel as it is now, so attachThumbnails must have run before. The tab widget
    // becomes its parent, and from then on hiding the left panel hides the thumbnails too.
    m_leftPanelTabs->addTab(m_thumbnails, QStringLiteral("Страницы"));
    m_leftPanelTabs->addTab(outlinePage, QStringLiteral("Оглавление"));
    layout->addWidget(m_leftPanelTabs, 1);
    return panel;
}

bool NavigationPart::isLoaded() const
{
    return m_context.hasDocument();
}

QWidget *NavigationPart::sidePanel() const
{
    // Null when there is neither a panel nor thumbnails, which is why callers test the result. The
    // cast gives both branches one pointer type.
    return m_leftPanel ? m_leftPanel : static_cast<QWidget *>(m_thumbnails.data());
}

void NavigationPart::onPageSpinChanged(int value)
{
    // The box counts from 1 and the view from 0: page 5 in the box is index 4.
    m_context.pdfView().setCurrentPage(value - 1);
}

void NavigationPart::onFirstPage()
{
    m_context.pdfView().setCurrentPage(0);
}

void NavigationPart::onPrevPage()
{
    PdfView &view = m_context.pdfView();
    // The index goes to the view without a range check here; updatePageControls disables the
    // button when the first page is shown. onNextPage works the same way at the other end.
    view.setCurrentPage(view.currentPage - 1);
}

void NavigationPart::onNextPage()
{
    PdfView &view = m_context.pdfView();
    view.setCurrentPage(view.currentPage + 1);
}

void NavigationPart::onLastPage()
{
    // The page count needs a document, so without one the call is dropped. With 10 pages the index
    // is 9.
    if (isLoaded())
        m_context.pdfView().setCurrentPage(m_context.document().pageCount() - 1);
}

void NavigationPart::onThumbnailPageSelected(int index)
{
    // The panel already reports an index counted from 0, so nothing is subtracted as for the page
    // box.
    m_context.pdfView().setCurrentPage(index);
}

void NavigationPart::onZoomIn()
{
    m_context.pdfView().zoomIn();
}

void NavigationPart::onZoomOut()
{
    m_context.pdfView().zoomOut();
}

void NavigationPart::onZoomFit()
{
    m_context.pdfView().zoomFit();
}

void NavigationPart::onZoomFitWidth()
{
    m_context.pdfView().zoomFitWidth();
}

void NavigationPart::onZoomComboChanged(const QString &text)
{
    QString number = text;
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = number.toDouble(&ok);
    if (!ok || percent <= 0)
        return;
    // The view's answer must not rewrite the text the user is typing.
    m_zoomBoxTyping = true;
    // Runs at every change of the text: typing "150" asks for 1, 15 and then 150 percent. The flag
    // works because the view's zoomChanged handlers run inside this call; with a queued connection
    // it would be cleared too early. Choosing a preset takes the same path.
    m_context.pdfView().setZoom(percent / 100);
    m_zoomBoxTyping = false;
}

void NavigationPart::onZoomChanged(double zoom)
{
    m_context.showStatus(uiTranslate(QStringLiteral("Масштаб: %1%")).arg(std::lround(zoom * 100)));
}

void NavigationPart::onViewModeSingle()
{
    m_context.pdfView().setViewMode(PdfView::ViewMode::SinglePage);
    // Tests the left panel rather than sidePanel(): thumbnails that stand alone, before the panel
    // is built, stay as they are.
    if (m_leftPanel)
        m_leftPanel->hide();
}

void NavigationPart::onViewModeContinuous()
{
    m_context.pdfView().setViewMode(PdfView::ViewMode::Continuous);
    if (m_leftPanel)
        m_leftPanel->hide();
}

void NavigationPart::onViewModeThumbnails()
{
    // The view gets the same mode as in onViewModeContinuous; the two differ only in showing or
    // hiding the side panel.
    m_context.pdfView().setViewMode(PdfView::ViewMode::Continuous);
    if (QWidget *panel = sidePanel())
        panel->show();
}

void NavigationPart::onToggleThumbnails()
{
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // window is not on screen, and the toggle would then show a panel that was never hidden.
    if (QWidget *panel = sidePanel())
        panel->setVisible(panel->isHidden());
}

void NavigationPart::updatePageControls()
{
    const bool loaded = isLoaded();
    const int count = loaded ? m_context.document().pageCount() : 0;
    // With 10 pages and the view at index 3, count is 10 and shown is 4; without a document both
    // are 0.
    const int shown = loaded ? m_context.pdfView().currentPage + 1 : 0;

    if (m_pageSpin) {
        // A changed range can clamp the value and emit valueChanged. Going from page 9 of one
        // document to one with 3 pages would clamp the box to 3, and onPageSpinChanged would then
        // turn the view to index 2.
        const QSignalBlocker blocker(m_pageSpin);
        // Without a document the box reads 0, which its range must allow.
        m_pageSpin->setRange(count > 0 ? 1 : 0, std::max(count, 1));
        // Set after the range, since the old limits could cut the new number down.
        m_pageSpin->setValue(shown);
    }
    if (m_pageTotalLabel)
        m_pageTotalLabel->setText(QStringLiteral(" / %1 ").arg(count));
    if (m_pageCountLabel)
        m_pageCountLabel->setText(
            uiCounted(QStringLiteral("%1 страница|%1 страницы|%1 страниц"), count).arg(count));

    const CommandTable &table = m_context.commands();
    table.enableButton(m_firstPage, loaded && shown > 1);
    table.enableButton(m_prevPage, loaded && shown > 1);
    // In a document of one page shown and count are both 1, so the four buttons are off.
    table.enableButton(m_nextPage, loaded && shown < count);
    table.enableButton(m_lastPage, loaded && shown < count);
}
