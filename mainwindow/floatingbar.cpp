// The floating bar under the document view: the two view tools, zoom, page
// navigation with the page number box, printing and full screen.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include "view/pdfview.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

namespace {

QString zoomText(double zoom)
{
    // Halves round away from zero.
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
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
    QToolButton *hand = floatingIconButton(QStringLiteral("hand"), QStringLiteral("Рука"), true);
    setShortcutHint(hand, QStringLiteral("Рука"),
        QKeySequence::fromString(QStringLiteral("Ctrl+Alt+H"), QKeySequence::NativeText));
    connectViewToolPair(bar, hand, select);

    const auto barButton
        = [this](const char *icon, const char *caption, void (MainWindow::*slot)()) {
              QToolButton *button = floatingIconButton(
                  QString::fromLatin1(icon), QString::fromUtf8(caption), false);
              connect(button, &QToolButton::clicked, this, slot);
              return button;
          };
    QToolButton *zoomOut = barButton("zoom-out", "Уменьшить", &MainWindow::onZoomOut);
    setShortcutHint(zoomOut, QStringLiteral("Уменьшить"), QKeySequence(QKeySequence::ZoomOut));
    QToolButton *zoomIn = barButton("zoom-in", "Увеличить", &MainWindow::onZoomIn);
    setShortcutHint(zoomIn, QStringLiteral("Увеличить"), QKeySequence(QKeySequence::ZoomIn));
    QToolButton *fitWidth = barButton("fit-width", "По ширине", &MainWindow::onZoomFitWidth);
    setShortcutHint(fitWidth, QStringLiteral("По ширине"),
        QKeySequence::fromString(QStringLiteral("Ctrl+2"), QKeySequence::NativeText));

    zoomCombo = new QComboBox(bar);
    zoomCombo->setObjectName(QStringLiteral("FloatingZoom"));
    zoomCombo->setEditable(true);
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->addItems(ZOOM_PRESETS);
    // The presets are numbers: the interface translation leaves them alone,
    // so it never rewrites the text being typed.
    zoomCombo->setProperty("_qorl_i18n_skip_items", true);
    zoomCombo->setCurrentText(zoomText(view->zoom));
    zoomCombo->setFixedWidth(88);
    connect(zoomCombo, &QComboBox::currentTextChanged, this, &MainWindow::onZoomComboChanged);
    // The box follows the view without calling back into it; while the user
    // types, the half-typed text is left alone.
    connect(view, &PdfView::zoomChanged, zoomCombo, [this](double zoom) {
        if (zoomBoxTyping)
            return;
        const QSignalBlocker blocker(zoomCombo);
        zoomCombo->setCurrentText(zoomText(zoom));
    });
    // Typing done: the box shows the zoom the view really took.
    connect(zoomCombo->lineEdit(), &QLineEdit::editingFinished, zoomCombo, [this] {
        const QSignalBlocker blocker(zoomCombo);
        zoomCombo->setCurrentText(zoomText(view->zoom));
    });

    auto *separator = new QFrame(bar);
    separator->setObjectName(QStringLiteral("FloatingSeparator"));
    separator->setFrameShape(QFrame::VLine);

    firstPageButton = barButton("first-page", "В начало", &MainWindow::onFirstPage);
    prevPageButton = barButton("prev-page", "Назад", &MainWindow::onPrevPage);
    pageSpin = new QSpinBox(bar);
    pageSpin->setObjectName(QStringLiteral("FloatingPageSpin"));
    pageSpin->setRange(1, 1);
    pageSpin->setFixedWidth(72);
    pageSpin->setAlignment(Qt::AlignCenter);
    connect(pageSpin, &QSpinBox::valueChanged, this, &MainWindow::onPageSpinChanged);
    pageTotalLabel = new QLabel(QStringLiteral(" / 0"), bar);
    pageTotalLabel->setObjectName(QStringLiteral("FloatingPageTotal"));
    nextPageButton = barButton("next-page", "Вперёд", &MainWindow::onNextPage);
    lastPageButton = barButton("last-page", "В конец", &MainWindow::onLastPage);

    QToolButton *print
        = floatingIconButton(QStringLiteral("print"), QStringLiteral("Печать"), false);
    bindCommand(print, QStringLiteral("print"));
    QToolButton *fullScreen
        = barButton("fullscreen", "Полный экран", &MainWindow::toggleFullScreen);

    for (QWidget *widget : std::initializer_list<QWidget *> { select, hand, zoomOut, zoomCombo,
             zoomIn, fitWidth, separator, firstPageButton, prevPageButton, pageSpin, pageTotalLabel,
             nextPageButton, lastPageButton, print, fullScreen })
        layout->addWidget(widget, 0);
    return bar;
}
