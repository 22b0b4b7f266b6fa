#pragma once
// The widget kit of the ribbon, the floating bar and the dialogs that borrow
// their buttons: command groups and tool buttons with the object names the
// style sheets address ("RibbonGroup", "RibbonGroupBody", "RibbonGroupTitle",
// "IconOnlyButton"), and the shortcut hint written into a button's tool tip.
// The kit stores the Russian source texts as given; the widget-tree
// localisation translates them when the widgets are shown. Every button
// keeps its icon's name in the property "iconName".

#include <QKeySequence>
#include <QList>
#include <QString>

class QAbstractButton;
class QToolButton;
class QWidget;

// A ribbon page ("RibbonPage"): the groups side by side from the left.
QWidget *ribbonPage(const QList<QWidget *> &groups);

// A group with a lead widget at the left and rows of small widgets beside
// it, over its caption (the Home page's file and tool groups).
QWidget *ribbonLeadGroup(const QString &title, QWidget *lead, const QList<QList<QWidget *>> &rows);
// A group of rows of small widgets over its caption.
QWidget *ribbonMultiRowGroup(const QString &title, const QList<QList<QWidget *>> &rows);

// Icon buttons, all named "IconOnlyButton": a 40-pixel icon with its caption
// under it on a 72 × 76 button, a 24-pixel icon on a 32-pixel square, and a
// 16-pixel icon on a 30-pixel square. The last two show the caption only as
// their tool tip. Checkable buttons start unchecked.
QToolButton *largeIconButton(const QString &icon, const QString &caption, bool checkable);
QToolButton *iconOnlyButton(const QString &icon, const QString &caption, bool checkable);
QToolButton *floatingIconButton(const QString &icon, const QString &caption, bool checkable);

// "caption (keys)" as the button's tool tip and status tip, the keys in the
// platform's own spelling; the caption alone for an empty sequence.
void setShortcutHint(QAbstractButton *button, const QString &caption, const QKeySequence &keys);
