#pragma once
// The window's general dialogs: the current document's properties, the
// about box and the palette of special characters. Provides their commands
// ("properties", "about", "special-characters"); each opens a new modeless
// window over the frame and returns at once. The dialogs themselves are
// written in mainwindow/dialogs/.

#include <QObject>

class WindowContext;

class DialogsPart : public QObject
{
    Q_OBJECT
public:
    DialogsPart(WindowContext &context, QObject *parent = nullptr);

    // Facts about the current document: file, pages, PDF version,
    // protection and permissions, and the fonts of its first pages (read on
    // the pool, so a long document shows its facts at once).
    void showDocumentPropertiesDialog();
    void showAboutDialog();
    // The palette that types a character into the active text editor.
    void showSpecialCharactersDialog();

private:
    WindowContext &m_context;
};
