#pragma once
// Printing ("print", the ribbon's and the floating bar's buttons and the
// Print key): the program's own print window, whose every choice reaches
// the printer, then the system print dialog preset with them, and the run
// that hands the saved file to a CUPS queue or draws the pages with
// progress and a cancel.

#include "export/printing.h"

#include <QObject>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class WindowContext;

class PrintPart : public QObject
{
    Q_OBJECT
public:
    PrintPart(WindowContext &context, QObject *parent = nullptr);

    // What the print window passes on beyond the stored settings.
    struct Request {
        QString printer; // empty: a PDF file
        enum class Range { All, Current, Pages } range = Range::All;
        QString pages; // "1-3, 5" for Range::Pages
    };

    // Opens the print window (not modal; it deletes itself when closed).
    QDialog *showPrintDialog();
    // The system dialog over a printer preset from the stored settings and
    // `request`, then the print.
    void onPrint(const Request &request);

    struct DialogControls {
        QPointer<QDialog> dialog;
        QComboBox *printer = nullptr;
        QLabel *state = nullptr;
        QPushButton *systemDialog = nullptr;
        QRadioButton *all = nullptr;
        QRadioButton *current = nullptr;
        QRadioButton *pages = nullptr;
        QLineEdit *pagesText = nullptr;
        QSpinBox *copies = nullptr;
        QCheckBox *collate = nullptr;
        QComboBox *paper = nullptr;
        QComboBox *orientation = nullptr;
        QComboBox *scale = nullptr;
        QCheckBox *annotations = nullptr;
        QCheckBox *duplex = nullptr;
        QPushButton *print = nullptr;
        QPushButton *cancel = nullptr;
    };
    const DialogControls &dialogControls() const { return m_controls; }

    // The state of a printer as the window shows it.
    static QString printerStateText(const QString &printerName);

private:
    Request requestFromDialog() const;
    // The status line, and a warning for a run that did not start or left
    // pages blank.
    void reportOutcome(const PrintOutcome &outcome);
    void storeDialogSettings() const;

    WindowContext &m_context;
    DialogControls m_controls;
};
