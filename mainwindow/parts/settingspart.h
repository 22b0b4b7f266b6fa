#pragma once
// The stored preferences applied to the running program and its looks: the
// interface language, the view's font labels and empty-page text, the two
// application styles ("theme-light", "theme-dark", which it provides) and
// style sheet files. Applying the stored settings ends with every window
// translated again; on the way the frame's chrome and the other parts hear
// settingsApplied and take what concerns them.

#include <QObject>

class WindowContext;

class SettingsPart : public QObject
{
    Q_OBJECT
public:
    SettingsPart(WindowContext &context, QObject *parent = nullptr);

    // Language and the view's labels from the stored settings, then
    // settingsApplied, then every window translated again and the page
    // controls refreshed.
    void applyStoredSettings();
    // The application style sheet, the canvas colours and "ui/theme".
    void setLightTheme();
    void setDarkTheme();
    // A style sheet file as the application's; one that cannot be read
    // leaves the current sheet.
    static void applyStyleFile(const QString &path);

private:
    WindowContext &m_context;
};
