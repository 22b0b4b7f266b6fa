#pragma once
// Writing documents back to their files: saving the current document
// ("save", the Save button and key, with a PDF save as for a document
// without a file), the unsaved-changes
// questions asked before a tab, the window or the desktop session closes,
// saving everything before an installer runs, and auto-save with its timer
// and the memory of a failing streak. Owns the auto-save timer.

#include <QObject>

class PdfDocument;
class QTimer;
class WindowContext;

class SavingPart : public QObject
{
    Q_OBJECT
public:
    SavingPart(WindowContext &context, QObject *parent = nullptr);

    // The current document is modified or the view holds block edits not
    // yet committed into it.
    bool currentHasUnsavedChanges() const;
    // Any open document is modified.
    bool hasUnsavedDocuments() const;
    // Saves the current document over its own file after committing the
    // view's block edits; true only when both succeeded (failures are
    // shown to the user).
    bool saveCurrentDocument();
    // Save when the document has a file, else save as; nothing without one.
    void saveOrSaveAs();

    // The unsaved-changes question for the current document; true when the
    // caller may go on.
    bool confirmSave();
    // The question for a document of a tab not shown; true when the caller
    // may go on. A failed save shows the document's reason, alone or after
    // "cannot save the file".
    bool confirmSaveOtherDocument(PdfDocument &document, bool reasonAlone);
    // The question for every modified document, the current one first.
    bool confirmSaveAllDocuments();
    // Saves every open document before an installer runs; false when the
    // user cancelled or something stays unsaved.
    bool prepareForUpdate();

    QTimer *autoSaveTimer() const { return m_autoSaveTimer; }
    // Starts the auto-save timer from "doc/autoSave" and
    // "doc/autoSaveMinutes", or stops it; also whenever the stored settings
    // are applied.
    void setupAutoSaveTimer();

public slots:
    void onSave();
    void onSaveAs();
    // One tick of the auto-save timer.
    void autoSaveIfNeeded();

private:
    // Auto-save with block edits pending: they are committed into a copy of
    // the document and the copy is written over the file, so the editor and
    // the undo history live on; false with the reason in `error`.
    bool autoSaveCopyWithBlockEdits(QString *error);

    WindowContext &m_context;
    QTimer *m_autoSaveTimer = nullptr;
    bool m_autoSaveFailing = false; // the last auto-save failed; told once per streak
};
