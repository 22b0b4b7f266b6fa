#pragma once
// The update check of the running program: owns the one UpdateChecker (the
// check in progress and the open installation dialog) and provides
// "check-updates", which the View tab's button and the settings dialog
// trigger. Two seconds after a normal start it checks silently when
// "updates/checkOnStartup" is on.

#include <QObject>

#include <functional>

class QWidget;
class UpdateChecker;
class WindowContext;

class UpdatesPart : public QObject
{
    Q_OBJECT
public:
    // `prepareForUpdate` saves what the user wants saved before an installer
    // runs and says whether nothing unsaved remains (the saving part's).
    UpdatesPart(
        WindowContext &context, std::function<bool()> prepareForUpdate, QObject *parent = nullptr);

    // A silent check says nothing unless a newer version is offered.
    void check(bool silent);
    // The installation dialog while it is open, else null: the end of the
    // desktop session is not refused because of it.
    const QWidget *installDialog() const;

private:
    WindowContext &m_context;
    UpdateChecker *m_checker = nullptr;
};
