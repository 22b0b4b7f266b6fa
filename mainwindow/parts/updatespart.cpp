// The update check's commands and its silent check after the start.

#include "mainwindow/parts/updatespart.h"

#include "app/updatecheck.h"
#include "app/updatedialog.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include <QTimer>

// Sends both kinds of update check through one UpdateChecker: the "check-updates" command asks
// openly, the timer set at the started event asks silently. The start-up setting is read when the
// timer fires, so a change made during the delay still counts.
UpdatesPart::UpdatesPart(
    WindowContext &context, std::function<bool()> prepareForUpdate, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_checker = new UpdateChecker(
        m_context.frameWidget(), [this](const QString &text) { m_context.showStatus(text); },
        std::move(prepareForUpdate));
    m_context.commands().provide("check-updates", "Проверить обновления", [this] { check(false); });
    connect(&m_context.events(), &WindowEvents::started, this, [this] {
        QTimer::singleShot(2000, this, [this] {
            if (updateCheckOnStartup())
                check(true);
        });
    });
}

void UpdatesPart::check(bool silent)
{
    m_checker->check(silent);
}

// Asked of the checker each time; no copy is kept here.
const QWidget *UpdatesPart::installDialog() const
{
    return m_checker->installDialog();
}
