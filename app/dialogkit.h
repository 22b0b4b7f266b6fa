#pragma once
// The program's own notices and questions and the widgets they are made of.
// The look comes from the application style sheets, which address the object
// names set here: "AppDialog", "DialogTitle", "DialogSubtitle",
// "PrimaryDialogButton", "SecondaryDialogButton", "DialogLineEdit", the dialog
// property "pageImageWorkflow" and the button property "dialogRole".
// Texts are Russian sources; the widget-tree localisation translates them
// when a dialog is shown.

#include <QString>

#include <functional>

class QAbstractButton;
class QDialog;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Factories: each returns a new widget without a parent.
QLabel *label(const QString &text, const QString &objectName = QString());
QPushButton *dialogButton(const QString &text, const QString &objectName = QString());
QLineEdit *dialogLineEdit(const QString &text = QString());
// The bottom row of a window that only shows something: one "Закрыть" button
// on the right that closes `dialog`, styled by `objectName`.
QHBoxLayout *closeButtonRow(QDialog *dialog, const QString &objectName);
// The bottom row of a dialog that asks for something: the accept button
// captioned `acceptText` as the primary action, and "Отмена", wired to
// accept and reject `dialog`.
QDialogButtonBox *acceptCancelButtons(QDialog &dialog, const QString &acceptText);

// Places a modeless window centred over `owner`'s frame and shows it.
void showCentredOver(QWidget *window, const QWidget *owner);

// The resource path of a named interface icon.
QString I(const QString &name);

// A modal notice with one "OK" button.
void appInfo(QWidget *parent, const QString &title, const QString &text);

// A modal two-way question; true only when the primary button was pressed.
bool appQuestion(QWidget *parent, const QString &title, const QString &text,
    const QString &primaryText, const QString &secondaryText);

// Save before closing? 0 save, 1 do not save, 2 cancel (also on Escape or
// the close button).
int appUnsavedChangesQuestion(QWidget *parent);

// What to do with a dropped PDF file: 0 the first button, 1 the primary
// button, 2 cancel (also on Escape or the close button).
int appPdfFileQuestion(QWidget *parent, const QString &title, const QString &text,
    const QString &firstText, const QString &primaryText, const QString &cancelText);

// Runs the kit's dialogs instead of their modal loop (tests: show the dialog,
// press its buttons, return once it is closed). An empty runner restores the
// modal loop; the previous runner is returned. GUI thread only.
using DialogRunner = std::function<void(QDialog &)>;
DialogRunner setDialogRunner(DialogRunner runner);

// Runs another modal dialog of the program (a question of a workflow dialog)
// the way the kit runs its own, so tests answer it the same way.
void runAppDialog(QDialog &dialog);

// Gives a dialog of the page-picture workflows the program's look; a message
// box also gets Russian names for its standard buttons.
void stylePageImageDialog(QDialog &dialog, QAbstractButton *primary);
