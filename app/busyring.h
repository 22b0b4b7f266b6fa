#pragma once
// The small spinning ring that long-running dialogs show while their work runs.
// Its owner starts `timer` (45 ms per tick) and shows the ring when the work
// starts, and stops the timer and hides the ring when it ends.

#include <QTimer>
#include <QWidget>

class BusyRing : public QWidget
{
public:
    explicit BusyRing(QWidget *parent = nullptr);

    // Turns the arc by one step, as each timer tick does.
    void tick();

    QTimer timer;
    int angle = 0; // start of the moving arc in degrees, 0 to 330 in steps of 30

protected:
    void paintEvent(QPaintEvent *event) override;
};
