#pragma once
// Widget-tree localisation: widgets are built with their Russian source texts
// and translated in place, with all their descendants and actions, whenever
// they are shown or the interface language changes. Each source text is kept
// on the widget in a dynamic property, so every later pass translates from the
// source again, not from an earlier translation.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;

// Data role under which a list widget item keeps its source text.
inline constexpr int kLocalizedItemSourceRole = 756; // Qt::UserRole + 500
// Data role under which a list widget item keeps the text a pass showed.
inline constexpr int kLocalizedItemShownRole = 757;

// The source text remembered under `property`. The remembered source holds
// only while the object still shows the text last translated from it; when the
// program has set a new text since, that new text becomes the source.
QString rememberedText(QObject *object, const char *property, const QString &currentText);

void localizeAction(QAction *action);
void localizeWidgetTree(QWidget *root);

// Application-wide event filter that localises every widget on the turn of the
// event loop after it is shown. The main window installs one on the
// application object. A window shown with its children sends each of them a
// show event before its own: a child's pass waits for that of a shown
// ancestor still to come, which covers it, so a tree is walked once.
class ShowEventLocalizer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> m_pending;
};
