// The floating bar under the document view: the two view tools, zoom, page
// navigation with the page number box (the navigation part's), printing and
// full screen.

#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QToolButton>

// Assembles the bar from buttons made here and from zoom and page controls that the hooks supply
// as ready lists. Everything is created first and laid out at the end in one pass. The bar is
// returned without a parent, so the caller has to give it one.
QWidget *WindowChrome::buildFloatingBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("FloatingBar"));
    bar->setFixedHeight(50);
    bar->setMinimumWidth(650);
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    // Alpha 50 of 255 makes the shadow about one fifth opaque.
    shadow->setColor(QColor(17, 24, 39, 50));
    bar->setGraphicsEffect(shadow);
    auto *layout = new QHBoxLayout(bar);
    // The fixed height of 50 less the two 6 pixel margins leaves 38 pixels for the controls.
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
    // Hand goes before select here, the reverse of their order in the bar; both have the same
    // type, so the compiler would not notice a swap.
    connectViewToolPair(bar, hand, select);

    const QList<QWidget *> zoom = m_hooks.zoomControls(bar);
    auto *separator = new QFrame(bar);
    separator->setObjectName(QStringLiteral("FloatingSeparator"));
    separator->setFrameShape(QFrame::VLine);
    const QList<QWidget *> pages = m_hooks.pageControls(bar);

    QToolButton *print
        = floatingIconButton(QStringLiteral("print"), QStringLiteral("Печать"), false);
    bindCommand(print, QStringLiteral("print"));
    QToolButton *fullScreen
        = floatingIconButton(QStringLiteral("fullscreen"), QStringLiteral("Полный экран"), false);
    connect(fullScreen, &QToolButton::clicked, this, &WindowChrome::toggleFullScreen);

    // The order of this list is the order on screen, and a control left out of it gets no place in
    // the layout.
    QList<QWidget *> widgets { select, hand };
    widgets << zoom << separator << pages << print << fullScreen;
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0);
    return bar;
}
