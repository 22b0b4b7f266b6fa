#pragma once
// A Prompts that answers from a script instead of showing dialogs: tests
// queue the answers in the order the code will ask, then check what was
// asked. A question with no queued answer is recorded in `unanswered` and
// gets the cancelling answer, so a test never waits on a dialog.

#include "app/prompts.h"

#include <QColor>
#include <QDialog>
#include <QPrinter>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>

class ScriptedPrompts : public Prompts
{
public:
    struct Asked {
        QString kind; // info, question, yesNo, integer, unsaved, pdfFile, error, warning,
                      // open, openMany, save, directory, color, text, dialog
        QString title;
        QString text;
    };

    std::deque<QVariant> answers; // bool, int or file path(s), in asking order; an invalid
                                  // QVariant cancels an integer question
    std::vector<Asked> asked;
    QList<QPair<int, int>> integerRanges; // (minimum, maximum) of each integer question
    QStringList unanswered;
    QList<QStringList> questionButtons; // (primary, secondary) of each two-way question

    ScriptedPrompts &answer(const QVariant &value)
    {
        answers.push_back(value);
        return *this;
    }

    // Titles and texts asked so far, one list (for contains checks).
    QStringList texts() const
    {
        QStringList out;
        for (const Asked &a : asked)
            out << a.title << a.text;
        return out;
    }

    void info(QWidget *, const QString &title, const QString &text) override
    {
        asked.push_back({QStringLiteral("info"), title, text});
    }
    bool question(QWidget *, const QString &title, const QString &text, const QString &primary,
        const QString &secondary) override
    {
        questionButtons.append({ primary, secondary });
        return take(QStringLiteral("question"), title, text, false).toBool();
    }
    bool yesNo(QWidget *, const QString &title, const QString &text) override
    {
        return take(QStringLiteral("yesNo"), title, text, false).toBool();
    }
    bool integer(QWidget *, const QString &title, const QString &label, int, int minimum,
        int maximum, int, int *answer) override
    {
        const QVariant value = take(QStringLiteral("integer"), title, label, QVariant());
        integerRanges.append({ minimum, maximum });
        if (!value.isValid())
            return false;
        if (answer)
            *answer = value.toInt();
        return true;
    }
    int unsavedChanges(QWidget *) override
    {
        return take(QStringLiteral("unsaved"), QString(), QString(), 2).toInt();
    }
    int pdfFileQuestion(QWidget *, const QString &title, const QString &text, const QString &,
        const QString &, const QString &) override
    {
        return take(QStringLiteral("pdfFile"), title, text, 2).toInt();
    }
    void error(QWidget *, const QString &title, const QString &text) override
    {
        asked.push_back({QStringLiteral("error"), title, text});
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        asked.push_back({QStringLiteral("warning"), title, text});
    }
    QString openFileName(QWidget *, const QString &caption, const QString &dir,
        const QString &) override
    {
        return take(QStringLiteral("open"), caption, dir, QString()).toString();
    }
    QStringList openFileNames(QWidget *, const QString &caption, const QString &dir,
        const QString &) override
    {
        return take(QStringLiteral("openMany"), caption, dir, QStringList()).toStringList();
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &dir,
        const QString &) override
    {
        return take(QStringLiteral("save"), caption, dir, QString()).toString();
    }
    // Answer with the path, or with a list of the path and the filter the
    // dialog reports.
    QString saveFileNameAndFilter(QWidget *, const QString &caption, const QString &dir,
        const QString &, QString *selectedFilter) override
    {
        const QVariant value = take(QStringLiteral("saveFiltered"), caption, dir, QString());
        const QStringList parts = value.typeId() == QMetaType::QStringList
            ? value.toStringList()
            : QStringList { value.toString() };
        if (selectedFilter)
            *selectedFilter = parts.value(1);
        return parts.value(0);
    }
    // Answer with a map: "file" (prints to that PDF file), "printer" (a
    // queue's name), "from"/"to" (a page range), "current" (true: the
    // current page); false or nothing cancels.
    bool printSetup(QWidget *, QPrinter &printer, const QString &title) override
    {
        const QVariant value = take(QStringLiteral("print"), title, printer.printerName(), false);
        if (value.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap choice = value.toMap();
        printPreset = { printer.copyCount(), printer.collateCopies(),
            printer.duplex() != QPrinter::DuplexNone, printer.resolution(),
            printer.pageLayout().pageSize().id(), printer.pageLayout().orientation() };
        if (choice.contains("printer")) {
            printer.setOutputFormat(QPrinter::NativeFormat);
            printer.setPrinterName(choice.value("printer").toString());
        }
        if (choice.contains("file")) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(choice.value("file").toString());
        }
        if (choice.value("current").toBool()) {
            printer.setPrintRange(QPrinter::CurrentPage);
        } else if (choice.contains("from")) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(choice.value("from").toInt(), choice.value("to").toInt());
        }
        return true;
    }
    // What the print dialog found preset on the printer last time.
    struct PrintPreset {
        int copies = 0;
        bool collate = false;
        bool duplex = false;
        int resolution = 0;
        QPageSize::PageSizeId paper = QPageSize::Custom;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    } printPreset;
    QString existingDirectory(QWidget *, const QString &caption, const QString &dir) override
    {
        return take(QStringLiteral("directory"), caption, dir, QString()).toString();
    }
    // Answer with a QColor; an invalid one cancels.
    QColor color(QWidget *, const QString &title, const QColor &initial) override
    {
        return take(QStringLiteral("color"), title, initial.name(QColor::HexArgb), QColor())
            .value<QColor>();
    }
    // Answer with the text; a null QString cancels.
    QString multiLineText(QWidget *, const QString &title, const QString &label,
        const QString &, bool *ok) override
    {
        const QVariant value = take(QStringLiteral("text"), title, label, QString());
        if (ok)
            *ok = !value.toString().isNull();
        return value.toString();
    }

    // Works each dialog the code runs through the seam (recorded as
    // "dialog" with its window title); without one the dialog is rejected
    // unseen.
    std::function<int(QDialog &)> dialogs;
    int runDialog(QDialog &dialog) override
    {
        asked.push_back({QStringLiteral("dialog"), dialog.windowTitle(), QString()});
        return dialogs ? dialogs(dialog) : int(QDialog::Rejected);
    }

private:
    QVariant take(const QString &kind, const QString &title, const QString &text,
        const QVariant &cancel)
    {
        asked.push_back({kind, title, text});
        if (answers.empty()) {
            unanswered << kind + QStringLiteral(": ") + title;
            return cancel;
        }
        QVariant value = answers.front();
        answers.pop_front();
        return value;
    }
};

// Installs scripted prompts in a window (anything with setPrompts) and
// returns them; the window owns them.
template<class Window>
ScriptedPrompts &installScriptedPrompts(Window &window)
{
    auto prompts = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts &ref = *prompts;
    window.setPrompts(std::move(prompts));
    return ref;
}
