// The floating bar under the document view: the two view tools, zoom, page
// navigation with the page number box, printing and full screen.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include "view/pdfview.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace {

QString zoomText(double zoom)
{
    return QStringLiteral("%1%").arg(qRound(zoom * 100));
}

} // namespace

QWidget *MainWindow::buildFloatingBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("FloatingBar"));
    bar->setFixedHeight(50);
    bar->setMinimumWidth(650);
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(17, 24, 39, 50));
    bar->setGraphicsEffect(shadow);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);

    QToolButton *select
        = floatingIconButton(QStringLiteral("select"), QStringLiteral("Выбор"), false);
    select->setCheckable(true);
    setShortcutHint(select, QStringLiteral("Выбор"),
        QKeySequence::fromString(QStringLiteral("Ctrl+Alt+V"), QKeySequence::NativeText));
    connect(select, &QToolButton::clicked, this, [this] {
        if (view)
            view->setEditTool(PdfView::EditTool::Select);
    });
    QToolButton *hand = floatingIconButton(QStringLiteral("hand"), QStringLiteral("Рука"), true);
    setShortcutHint(hand, QStringLiteral("Рука"),
        QKeySequence::fromString(QStringLiteral("Ctrl+Alt+H"), QKeySequence::NativeText));
    connect(hand, &QToolButton::clicked, this, [this] {
        if (view)
            view->setEditTool(PdfView::EditTool::Hand);
    });
    auto *tools = new QButtonGroup(bar);
    tools->setExclusive(true);
    tools->addButton(select);
    tools->addButton(hand);
    select->setChecked(true);
    connect(view, &PdfView::editToolChanged, tools, [tools, hand, select](PdfView::EditTool tool) {
        tools->setExclusive(false);
        hand->setChecked(tool == PdfView::EditTool::Hand);
        select->setChecked(tool == PdfView::EditTool::Select);
        tools->setExclusive(true);
    });

    const auto commandButton = [this](const char *icon, const char *caption, const char *name) {
        QToolButton *button
            = floatingIconButton(QString::fromLatin1(icon), QString::fromUtf8(caption), false);
        bindCommand(button, QString::fromLatin1(name));
        return button;
    };
    QToolButton *zoomOut = commandButton("zoom-out", "Уменьшить", "zoom-out");
    setShortcutHint(zoomOut, QStringLiteral("Уменьшить"), QKeySequence(QKeySequence::ZoomOut));
    QToolButton *zoomIn = commandButton("zoom-in", "Увеличить", "zoom-in");
    setShortcutHint(zoomIn, QStringLiteral("Увеличить"), QKeySequence(QKeySequence::ZoomIn));
    QToolButton *fitWidth = commandButton("fit-width", "По ширине", "fit-width");
    setShortcutHint(fitWidth, QStringLiteral("По ширине"),
        QKeySequence::fromString(QStringLiteral("Ctrl+2"), QKeySequence::NativeText));

    // The box follows the view's zoom without feeding back into it.
    floatingZoomCombo = new QComboBox(bar);
    floatingZoomCombo->setObjectName(QStringLiteral("FloatingZoom"));
    floatingZoomCombo->setEditable(true);
    floatingZoomCombo->addItems(ZOOM_PRESETS);
    floatingZoomCombo->setCurrentText(zoomText(view->zoom));
    floatingZoomCombo->setFixedWidth(88);
    connect(view, &PdfView::zoomChanged, floatingZoomCombo, [this](double zoom) {
        const QSignalBlocker blocker(floatingZoomCombo);
        floatingZoomCombo->setCurrentText(zoomText(zoom));
    });

    auto *separator = new QFrame(bar);
    separator->setObjectName(QStringLiteral("FloatingSeparator"));
    separator->setFrameShape(QFrame::VLine);

    firstPageButton = commandButton("first-page", "В начало", "first-page");
    prevPageButton = commandButton("prev-page", "Назад", "prev-page");
    pageSpin = new QSpinBox(bar);
    pageSpin->setObjectName(QStringLiteral("FloatingPageSpin"));
    pageSpin->setRange(1, 1);
    pageSpin->setFixedWidth(72);
    pageSpin->setAlignment(Qt::AlignCenter);
    pageTotalLabel = new QLabel(QStringLiteral(" / 0"), bar);
    pageTotalLabel->setObjectName(QStringLiteral("FloatingPageTotal"));
    nextPageButton = commandButton("next-page", "Вперёд", "next-page");
    lastPageButton = commandButton("last-page", "В конец", "last-page");
    // The zoom box and the page box reach the view through the navigation
    // commands; until the program has them, both only show.
    floatingZoomCombo->setEnabled(false);
    pageSpin->setEnabled(false);

    QToolButton *print = commandButton("print", "Печать", "print");
    QToolButton *fullScreen
        = floatingIconButton(QStringLiteral("fullscreen"), QStringLiteral("Полный экран"), false);
    connect(fullScreen, &QToolButton::clicked, this, &MainWindow::toggleFullScreen);

    for (QWidget *widget : std::initializer_list<QWidget *> { select, hand, zoomOut,
             floatingZoomCombo, zoomIn, fitWidth, separator, firstPageButton, prevPageButton,
             pageSpin, pageTotalLabel, nextPageButton, lastPageButton, print, fullScreen })
        layout->addWidget(widget, 0);
    return bar;
}
