#pragma once
// Saving every open document before an update installer runs: the installer
// closes the program, so nothing unsaved may remain. The main window supplies
// its documents and save commands through the hooks and passes the result to
// WindowsUpdateDialog as its save callback.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class PdfDocument;
class Prompts;
class QWidget;

struct UpdateSaveHooks {
    // A long document operation runs (the window also refuses to close then).
    std::function<bool()> isBusy;
    // The view holds unwritten block edits or any open document is modified.
    std::function<bool()> hasUnsavedDocuments;
    // The current document is loaded and modified, or the view holds edits.
    std::function<bool()> currentNeedsSave;
    std::function<bool()> currentHasPath;
    // The window's save and save-as commands for the current document.
    std::function<void()> saveCurrent;
    std::function<void()> saveCurrentAs;

    struct OtherDocument {
        std::shared_ptr<PdfDocument> document;
        QString path; // empty: never saved
        std::function<void(const QString &)> setPath; // the tab's new path
    };
    // Every other tab whose document is modified, in tab order.
    std::function<QList<OtherDocument>()> otherModifiedDocuments;
    // The window's title and tab captions after saving.
    std::function<void()> refresh;
};

// True when nothing unsaved remains, asking the user first when something is
// unsaved; false when the user declines, cancels or a save fails. Questions,
// notices and the file name of a never-saved document (a save chooser titled
// "Сохранение перед обновлением") go through the window's prompts.
bool prepareDocumentsForUpdate(QWidget *window, Prompts &prompts, const UpdateSaveHooks &hooks);
