#include "app/widgetlocalizer.h"

#include "app/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace {

// Combo boxes longer than this (font lists and the like) are recorded only
// while a record of their exact length exists.
constexpr int kMaxRecordedComboItems = 80;

QByteArray shownProperty(const char *property)
{
    return QByteArray(property) + "_shown";
}

// Translates one text of an object from its remembered source and records
// what the object shows afterwards, so the next pass can tell whether the
// program has replaced the text in between.
void localizeText(QObject *object, const char *property, const std::function<QString()> &get,
    const std::function<void(const QString &)> &set, bool skipEmptySource)
{
    const QString current = get();
    // An empty text never translated has nothing to translate and nothing
    // to remember: a later text is taken as its own source either way. Most
    // widgets have no tool tip, status tip or accessible name, and a pass
    // over a window would otherwise record three empty texts on each.
    if (current.isEmpty() && !object->property(property).isValid())
        return;
    const QString source = rememberedText(object, property, current);
    if (!skipEmptySource || !source.isEmpty())
        set(uiTranslateSmart(source));
    object->setProperty(shownProperty(property).constData(), get());
}

// The sources of a list of entries (combo-box items, tabs) whose number or
// texts may have changed since the last pass: an entry still showing a text
// a pass produced keeps that text's source, any other entry is its own source.
QStringList entrySources(
    const QVariant &recordedSources, const QVariant &recordedShown, const QStringList &current)
{
    const QStringList sources = recordedSources.toStringList();
    if (!recordedShown.isValid())
        return sources.size() == current.size() ? sources : current;
    const QStringList shown = recordedShown.toStringList();
    if (shown.size() != sources.size())
        return current;
    if (shown == current)
        return sources;
    QHash<QString, QString> origin;
    for (int i = 0; i < shown.size(); ++i) {
        if (!origin.contains(shown.at(i)))
            origin.insert(shown.at(i), sources.at(i));
    }
    QStringList result;
    result.reserve(current.size());
    for (const QString &text : current)
        result.append(origin.value(text, text));
    return result;
}

void localizeComboBox(QComboBox *combo)
{
    if (combo->property("_qorl_i18n_skip_items").toBool())
        return;
    const int count = combo->count();
    const QVariant recorded = combo->property("_qorl_i18n_items");
    if (count > kMaxRecordedComboItems && recorded.toStringList().size() != count)
        return;
    QStringList current;
    current.reserve(count);
    for (int i = 0; i < count; ++i)
        current.append(combo->itemText(i));
    const QStringList sources
        = entrySources(recorded, combo->property("_qorl_i18n_items_shown"), current);

    const bool wasBlocked = combo->blockSignals(true);
    QStringList shown;
    shown.reserve(count);
    for (int i = 0; i < count; ++i) {
        combo->setItemText(i, uiTranslateSmart(sources.at(i)));
        shown.append(combo->itemText(i));
    }
    combo->blockSignals(wasBlocked);
    combo->setProperty("_qorl_i18n_items", sources);
    combo->setProperty("_qorl_i18n_items_shown", shown);
}

void localizeTabs(QTabWidget *tabs)
{
    const int count = tabs->count();
    QStringList current;
    current.reserve(count);
    for (int i = 0; i < count; ++i)
        current.append(tabs->tabText(i));
    const QStringList sources = entrySources(
        tabs->property("_qorl_i18n_tabs"), tabs->property("_qorl_i18n_tabs_shown"), current);
    QStringList shown;
    shown.reserve(count);
    for (int i = 0; i < count; ++i) {
        tabs->setTabText(i, uiTranslateSmart(sources.at(i)));
        shown.append(tabs->tabText(i));
    }
    tabs->setProperty("_qorl_i18n_tabs", sources);
    tabs->setProperty("_qorl_i18n_tabs_shown", shown);
}

void localizeListItems(QListWidget *list)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (!item)
            continue;
        const QString current = item->text();
        const QVariant source = item->data(kLocalizedItemSourceRole);
        const QVariant shown = item->data(kLocalizedItemShownRole);
        if (!source.isValid() || (shown.isValid() && shown.toString() != current))
            item->setData(kLocalizedItemSourceRole, current);
        item->setText(uiTranslateSmart(item->data(kLocalizedItemSourceRole).toString()));
        item->setData(kLocalizedItemShownRole, item->text());
    }
}

// A caption under a tool button's icon that is wider than the button may
// grow is shown on two lines, broken at the space that leaves the shorter
// longest line, rather than cut short with an ellipsis. A single word that
// still does not fit (a German compound, say) widens the button instead:
// a word is never cut. A caption already on several lines is left as it is.
QString fittedCaption(QAbstractButton *button, const QString &text)
{
    auto *tool = qobject_cast<QToolButton *>(button);
    if (!tool || tool->toolButtonStyle() != Qt::ToolButtonTextUnderIcon
        || text.contains(QLatin1Char('\n')) || tool->maximumWidth() >= QWIDGETSIZE_MAX)
        return text;
    // The styles' border and padding on both sides of the caption.
    constexpr int kFrame = 8;
    const int room = tool->maximumWidth() - kFrame;
    if (QFontMetrics(tool->font()).horizontalAdvance(text) <= room)
        return text;
    // Measured in the font the style sheet gives the button, which a button
    // not yet shown does not have.
    tool->ensurePolished();
    const QFontMetrics metrics(tool->font());
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    QString best = text;
    int bestWidth = metrics.horizontalAdvance(text);
    for (int i = text.indexOf(QLatin1Char(' ')); i > 0; i = text.indexOf(QLatin1Char(' '), i + 1)) {
        const int width = std::max(
            metrics.horizontalAdvance(text.left(i)), metrics.horizontalAdvance(text.mid(i + 1)));
        if (width < bestWidth) {
            bestWidth = width;
            best = text.left(i) + QLatin1Char('\n') + text.mid(i + 1);
        }
    }
    if (bestWidth > room)
        tool->setMaximumWidth(bestWidth + kFrame);
    return best;
}

void localizeWidget(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        localizeText(
            label, "_qorl_i18n_text", [label] { return label->text(); },
            [label](const QString &t) { label->setText(t); }, false);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        localizeText(
            button, "_qorl_i18n_text", [button] { return button->text(); },
            [button](const QString &t) { button->setText(fittedCaption(button, t)); }, false);
    }
    if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        localizeText(
            group, "_qorl_i18n_title", [group] { return group->title(); },
            [group](const QString &t) { group->setTitle(t); }, false);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        localizeText(
            edit, "_qorl_i18n_placeholder", [edit] { return edit->placeholderText(); },
            [edit](const QString &t) { edit->setPlaceholderText(t); }, false);
    }
    if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
        localizeText(
            edit, "_qorl_i18n_placeholder", [edit] { return edit->placeholderText(); },
            [edit](const QString &t) { edit->setPlaceholderText(t); }, false);
    }
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        localizeComboBox(combo);
    if (auto *list = qobject_cast<QListWidget *>(widget))
        localizeListItems(list);
    if (auto *tabs = qobject_cast<QTabWidget *>(widget))
        localizeTabs(tabs);

    localizeText(
        widget, "_qorl_i18n_tooltip", [widget] { return widget->toolTip(); },
        [widget](const QString &t) { widget->setToolTip(t); }, true);
    localizeText(
        widget, "_qorl_i18n_statusTip", [widget] { return widget->statusTip(); },
        [widget](const QString &t) { widget->setStatusTip(t); }, true);
    // What a screen reader says for a button that shows only its icon.
    localizeText(
        widget, "_qorl_i18n_accessibleName", [widget] { return widget->accessibleName(); },
        [widget](const QString &t) { widget->setAccessibleName(t); }, true);

    const QList<QAction *> actions = widget->actions();
    for (QAction *action : actions)
        localizeAction(action);
}

// Clears the running-pass mark on every way out of a pass.
class PassMark
{
public:
    explicit PassMark(QWidget *root)
        : m_root(root)
    {
        m_root->setProperty("_qorl_i18n_localizing", true);
    }
    ~PassMark() { m_root->setProperty("_qorl_i18n_localizing", false); }
    PassMark(const PassMark &) = delete;
    PassMark &operator=(const PassMark &) = delete;

private:
    QWidget *m_root;
};

} // namespace

QString rememberedText(QObject *object, const char *property, const QString &currentText)
{
    const QVariant source = object->property(property);
    if (source.isValid()) {
        const QVariant shown = object->property(shownProperty(property).constData());
        if (!shown.isValid() || shown.toString() == currentText)
            return source.toString();
    }
    object->setProperty(property, currentText);
    object->setProperty(shownProperty(property).constData(), QVariant());
    return currentText;
}

void localizeAction(QAction *action)
{
    if (!action)
        return;
    localizeText(
        action, "_qorl_i18n_text", [action] { return action->text(); },
        [action](const QString &t) { action->setText(t); }, false);
    localizeText(
        action, "_qorl_i18n_tooltip", [action] { return action->toolTip(); },
        [action](const QString &t) { action->setToolTip(t); }, true);
    localizeText(
        action, "_qorl_i18n_statusTip", [action] { return action->statusTip(); },
        [action](const QString &t) { action->setStatusTip(t); }, true);
}

void localizeWidgetTree(QWidget *root)
{
    if (!root || root->property("_qorl_i18n_localizing").toBool())
        return;
    PassMark mark(root);

    localizeText(
        root, "_qorl_i18n_windowTitle", [root] { return root->windowTitle(); },
        [root](const QString &t) { root->setWindowTitle(t); }, true);
    localizeWidget(root);

    const QList<QWidget *> descendants = root->findChildren<QWidget *>();
    for (QWidget *widget : descendants)
        localizeWidget(widget);
    const QList<QAction *> actions = root->findChildren<QAction *>();
    for (QAction *action : actions)
        localizeAction(action);
}

bool ShowEventLocalizer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        m_pending.append(widget);
        const QPointer<ShowEventLocalizer> self(this);
        // Tied to the widget: the call is dropped if it is gone by then.
        QTimer::singleShot(0, widget, [self, widget] {
            if (self) {
                self->m_pending.removeAll(QPointer<QWidget>());
                self->m_pending.removeOne(widget);
                for (const QPointer<QWidget> &other : std::as_const(self->m_pending)) {
                    if (other->isAncestorOf(widget))
                        return; // that pass, still to come, takes this one along
                }
            }
            localizeWidgetTree(widget);
        });
    }
    return QObject::eventFilter(watched, event);
}
