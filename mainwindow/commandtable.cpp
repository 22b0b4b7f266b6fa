/*
 * Keeps named actions and the buttons that trigger them. Each action starts disabled; provide()
 * connects it to its function and enables it, while declareUnavailable() leaves it disabled and
 * records it. bind() looks the action up, so it must come after one of those two, and routes
 * clicks through the action. The name is also stored on the button, which lets enableButton() find
 * the command again later.
 */
#include "mainwindow/commandtable.h"

#include "app/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

CommandTable::CommandTable(QWidget *host)
    : QObject(host)
    , m_host(host)
{
}

QAction *CommandTable::add(const char *name, const char *text)
{
    auto *action = new QAction(uiTranslate(QString::fromUtf8(text)), m_host);
    const QString key = QString::fromLatin1(name);
    action->setObjectName(key);
    action->setEnabled(false);
    m_host->addAction(action);
    m_actions.insert(key, action);
    return action;
}

bool CommandTable::provide(const char *name, const char *text, std::function<void()> run)
{
    const QString key = QString::fromLatin1(name);
    // A name that was only declared unavailable counts as taken too, since both kinds share one
    // table.
    if (m_actions.contains(key)) {
        qWarning("command %s is provided twice", name);
        return false;
    }
    QAction *action = add(name, text);
    connect(action, &QAction::triggered, m_host, [run = std::move(run)] { run(); });
    action->setEnabled(true);
    return true;
}

void CommandTable::declareUnavailable(const char *name, const char *text)
{
    if (!m_actions.contains(QString::fromLatin1(name)))
        m_unavailable << add(name, text);
}

void CommandTable::setEnabled(const char *name, bool on)
{
    const QString key = QString::fromLatin1(name);
    QAction *action = command(key);
    // A declared command has no function behind it, so a request to enable it is ignored.
    if (!action || m_unavailable.contains(action))
        return;
    action->setEnabled(on);
    // The entries are guarded pointers that turn null when a button is destroyed, hence the check.
    for (const QPointer<QAbstractButton> &button : m_buttons.values(key))
        if (button)
            button->setEnabled(on);
}

QAction *CommandTable::command(const QString &name) const
{
    return m_actions.value(name);
}

QList<QAction *> CommandTable::unavailable() const
{
    return m_unavailable;
}

void CommandTable::bind(QAbstractButton *button, const QString &name, bool followEnabled)
{
    QAction *action = command(name);
    if (!button || !action)
        return;
    button->setProperty("qorlCommand", name);
    m_buttons.insert(name, button);
    // With the action as the connection's context, the captured pointer is never used after the
    // action is gone.
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
    if (followEnabled)
        button->setEnabled(action->isEnabled());
}

void CommandTable::enableButton(QAbstractButton *button, bool on) const
{
    if (!button)
        return;
    // A button of a command this build lacks stays disabled whatever the
    // document allows.
    const QString name = button->property("qorlCommand").toString();
    const QAction *action = name.isEmpty() ? nullptr : command(name);
    // A button without a bound command follows the flag alone; a bound one also needs its action
    // enabled.
    button->setEnabled(on && (!action || action->isEnabled()));
}
