#pragma once
// The window's one table of named commands ("ocr", "print", "search" …):
// the action behind each, which the ribbon's buttons, the floating bar and
// the shortcuts trigger. The part that implements a command provides it
// from its own files; a command whose subsystem this build lacks is only
// declared, and its action and buttons stay disabled and do nothing.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

class CommandTable : public QObject
{
    Q_OBJECT
public:
    // The actions are added to `host` so their shortcuts work in it.
    explicit CommandTable(QWidget *host);

    // Makes the command available: triggering it runs `run`. `text` is the
    // Russian source text of its caption. Providing a name twice is refused
    // (false), so two parts never silently share one command.
    bool provide(const char *name, const char *text, std::function<void()> run);
    // A command of a subsystem this build lacks: disabled, does nothing. A
    // name already provided stays as it is.
    void declareUnavailable(const char *name, const char *text);

    // Turns a provided command off while it must not run (and on again),
    // with every button bound to it.
    void setEnabled(const char *name, bool on);

    // The action of a command; null for an unknown name.
    QAction *command(const QString &name) const;
    // The declared commands nobody provides.
    QList<QAction *> unavailable() const;

    // A click on the button triggers the command; with followEnabled the
    // button starts enabled exactly when the command is available.
    void bind(QAbstractButton *button, const QString &name, bool followEnabled = true);
    // Enables a button as the document allows, never the button of a
    // command this build lacks.
    void enableButton(QAbstractButton *button, bool on) const;

private:
    QAction *add(const char *name, const char *text);

    QWidget *m_host;
    QHash<QString, QAction *> m_actions;
    QMultiHash<QString, QPointer<QAbstractButton>> m_buttons;
    QList<QAction *> m_unavailable; // in the order they were declared
};
