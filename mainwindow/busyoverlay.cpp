/*
 * Shows a centred busy panel after a delay and takes it down again. start() only fills in the text
 * and arms a single-shot timer; its timeout places, shows and raises the frame, starts the ring
 * and sets the application-wide busy cursor. stop() disarms the timer and undoes all of that, so
 * work that ends within the delay shows nothing.
 */
#include "mainwindow/busyoverlay.h"

#include "app/busyring.h"
#include "app/dialogkit.h"
#include "app/translation.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

BusyOverlay::BusyOverlay(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("BusyOverlay"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    m_ring = new BusyRing(this);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_label = label(QString(), QStringLiteral("DialogSubtitle"));
    m_label->setParent(this);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    m_cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_cancel->setParent(this);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &BusyOverlay::cancelled);

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kShowDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] {
        placeOverParent();
        show();
        raise();
        m_ring->timer.start(45);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_cursorSet = true;
    });
    // The parent's resizes are watched because a move is computed from the parent's size and would
    // be stale after one.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

BusyOverlay::~BusyOverlay()
{
    // The override cursor belongs to the application and would outlive a panel destroyed while
    // shown.
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

void BusyOverlay::start(const QString &text)
{
    m_running = true;
    m_label->setText(text);
    m_cancel->setText(uiTranslate(QStringLiteral("Отмена")));
    m_delay->start();
}

void BusyOverlay::stop()
{
    m_running = false;
    m_delay->stop();
    m_ring->timer.stop();
    hide();
    // When the delay never ran out no cursor was set, and restoring here would take away an
    // override set elsewhere.
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
}

bool BusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        placeOverParent();
    return QFrame::eventFilter(watched, event);
}

void BusyOverlay::placeOverParent()
{
    // The size must follow the current text before it is used: a panel 200 wide in a parent 800
    // wide goes to x = 300.
    adjustSize();
    if (QWidget *parent = parentWidget())
        move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
}
