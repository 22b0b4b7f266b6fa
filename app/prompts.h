#pragma once
// Every question, notice and file choice the window puts to the user goes
// through one Prompts object that the window owns. The default one shows
// the program's dialogs; tests install their own and answer directly, so
// nothing waits for a modal dialog to appear.

#include <QColor>
#include <QString>
#include <QStringList>

class QDialog;
class QPrinter;
class QWidget;

class Prompts
{
public:
    virtual ~Prompts();

    // The kit's notice with one "OK" button.
    virtual void info(QWidget *parent, const QString &title, const QString &text);
    // The kit's two-way question: true only for the primary answer.
    virtual bool question(QWidget *parent, const QString &title, const QString &text,
        const QString &primaryText, const QString &secondaryText);
    // Save before closing? 0 save, 1 do not save, 2 cancel.
    virtual int unsavedChanges(QWidget *parent);
    // A dropped PDF: 0 the first answer, 1 the primary answer, 2 cancel.
    virtual int pdfFileQuestion(QWidget *parent, const QString &title, const QString &text,
        const QString &firstText, const QString &primaryText, const QString &cancelText);
    // Standard message boxes for failures that stop an operation.
    virtual void error(QWidget *parent, const QString &title, const QString &text);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    // A "Yes" / "No" question about something that cannot be undone: "No" is
    // the default answer, so only a deliberate "Yes" gives true.
    virtual bool yesNo(QWidget *parent, const QString &title, const QString &text);
    // A whole number from `minimum` to `maximum`; false when the user cancelled.
    virtual bool integer(QWidget *parent, const QString &title, const QString &label, int value,
        int minimum, int maximum, int step, int *answer);

    // File choosers; an empty answer means the user cancelled.
    virtual QString openFileName(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    virtual QStringList openFileNames(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    virtual QString saveFileName(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    // A save chooser offering several file types (`filter` joins them with
    // ";;", already in the interface language): `selectedFilter` receives
    // the one the user chose, empty when the dialog tells none.
    virtual QString saveFileNameAndFilter(QWidget *parent, const QString &caption,
        const QString &dir, const QString &filter, QString *selectedFilter);
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);

    // The system print dialog over `printer`, which comes preset from the
    // program's own print settings and leaves with the printer, its file,
    // the page range, copies, collation and duplex the user chose; false
    // when cancelled.
    virtual bool printSetup(QWidget *parent, QPrinter &printer, const QString &title);

    // The platform's colour chooser starting at `initial`; an invalid colour
    // when cancelled. An empty title keeps the platform's own caption.
    virtual QColor color(QWidget *parent, const QString &title, const QColor &initial);
    // A multi-line text input starting with `text`; `ok` says whether it was
    // accepted.
    virtual QString multiLineText(
        QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok);

    // Runs a dialog the caller built (a workflow's own window, such as the
    // signing dialog or the stamp editor) modally, the way the kit runs its
    // own; gives the dialog's result code. Tests work the dialog here and
    // close it instead of waiting for it to appear.
    virtual int runDialog(QDialog &dialog);
};
