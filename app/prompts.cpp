/*
 * Puts notices, questions, file choosers and other modal dialogs in front of the user and hands
 * the answer back as a plain return value. Short kit notices and questions are forwarded with
 * their texts untouched, while calls that go straight to Qt pass their captions through
 * uiTranslate first. No state is kept between calls, and each call blocks its caller until the
 * dialog ends.
 */
#include "app/prompts.h"

#include "app/dialogkit.h"
#include "app/translation.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

Prompts::~Prompts() = default;

void Prompts::info(QWidget *parent, const QString &title, const QString &text)
{
    appInfo(parent, title, text);
}

bool Prompts::question(QWidget *parent, const QString &title, const QString &text,
    const QString &primaryText, const QString &secondaryText)
{
    return appQuestion(parent, title, text, primaryText, secondaryText);
}

int Prompts::unsavedChanges(QWidget *parent)
{
    return appUnsavedChangesQuestion(parent);
}

int Prompts::pdfFileQuestion(QWidget *parent, const QString &title, const QString &text,
    const QString &firstText, const QString &primaryText, const QString &cancelText)
{
    return appPdfFileQuestion(parent, title, text, firstText, primaryText, cancelText);
}

// Only the title goes through uiTranslate; the text is shown exactly as given, so a caller passes
// it ready for the user.
void Prompts::error(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, uiTranslate(title), text);
}

void Prompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, uiTranslate(title), text);
}

bool Prompts::yesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, uiTranslate(title), text,
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // The Yes button is handed over for styling only; the default, and so the answer to Enter,
    // stays with No.
    stylePageImageDialog(box, box.button(QMessageBox::Yes));
    runAppDialog(box);
    // Closing the box without pressing Yes compares unequal and gives false.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

bool Prompts::integer(QWidget *parent, const QString &title, const QString &label, int value,
    int minimum, int maximum, int step, int *answer)
{
    bool ok = false;
    const int chosen = QInputDialog::getInt(
        parent, uiTranslate(title), uiTranslate(label), value, minimum, maximum, step, &ok);
    // A cancel leaves the caller's variable untouched, and a null `answer` still gets the true or
    // false result.
    if (ok && answer)
        *answer = chosen;
    return ok;
}

QString Prompts::openFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, uiTranslate(caption), dir, uiTranslate(filter));
}

QStringList Prompts::openFileNames(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, uiTranslate(caption), dir, uiTranslate(filter));
}

QString Prompts::saveFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, uiTranslate(caption), dir, uiTranslate(filter));
}

// Unlike in the other choosers, `filter` is not passed through uiTranslate here, because it
// arrives already translated.
QString Prompts::saveFileNameAndFilter(QWidget *parent, const QString &caption,
    const QString &dir, const QString &filter, QString *selectedFilter)
{
    QString chosen;
    const QString path
        = QFileDialog::getSaveFileName(parent, uiTranslate(caption), dir, filter, &chosen);
    // `chosen` starts empty, so the caller's old value never preselects a type and is overwritten
    // even after a cancel.
    if (selectedFilter)
        *selectedFilter = chosen;
    return path;
}

bool Prompts::printSetup(QWidget *parent, QPrinter &printer, const QString &title)
{
    // The dialog works directly on the caller's printer, so the choices need no copying back.
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(uiTranslate(title));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage
        | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintToFile
        | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

QString Prompts::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, uiTranslate(caption), dir);
}

QColor Prompts::color(QWidget *parent, const QString &title, const QColor &initial)
{
    return QColorDialog::getColor(initial, parent, title.isEmpty() ? title : uiTranslate(title));
}

// `ok` separates an accepted empty text from a cancel, since both come back as an empty string.
QString Prompts::multiLineText(
    QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    return QInputDialog::getMultiLineText(parent, uiTranslate(title), uiTranslate(label), text, ok);
}

int Prompts::runDialog(QDialog &dialog)
{
    // The result is read after the dialog has ended, so the caller's dialog must not delete itself
    // on closing.
    runAppDialog(dialog);
    return dialog.result();
}
