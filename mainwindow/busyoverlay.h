#pragma once
// The busy indication the window shows over the page view while a document
// opens: a spinning ring, what is being done and a cancel button. It appears
// only when the work lasts longer than a blink, so quick opens do not flash;
// the busy pointer comes with it.

#include <QFrame>

class BusyRing;
class QLabel;
class QPushButton;

class BusyOverlay : public QFrame
{
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget *parent);
    ~BusyOverlay() override;

    // Shows `text` (already in the interface language) after the delay.
    void start(const QString &text);
    void stop();
    bool isRunning() const { return m_running; }

    static constexpr int kShowDelayMs = 250;

signals:
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverParent();

    BusyRing *m_ring = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_delay = nullptr;
    bool m_running = false;
    bool m_cursorSet = false;
};
