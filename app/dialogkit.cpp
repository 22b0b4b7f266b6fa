/*
 * Builds modal dialogs on the stack from shared pieces: a frame, labels, a button row and named
 * buttons. Each question keeps its answer in a local variable that starts as the cancelling answer
 * and is changed by button handlers while the dialog runs, so closing the window any other way
 * counts as cancel. All of them run through one replaceable runner, which must return only when
 * the dialog is finished, because the answer is read straight afterwards.
 */
#include "app/dialogkit.h"

#include "app/translation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

DialogRunner &dialogRunner()
{
    // Created on first use and empty until a runner is set, which selects the modal loop.
    static DialogRunner runner;
    return runner;
}

// Every dialog of the kit is run here, so a test can answer it directly.
void runDialog(QDialog &dialog)
{
    if (const DialogRunner &runner = dialogRunner())
        runner(dialog);
    else
        dialog.exec();
}

// The frame every dialog of the kit shares: a title bar with only a close
// button, a vertical layout and, after the labels, a right-aligned button row.
struct DialogFrame {
    // Belongs to the dialog, so widgets added to it become the dialog's children and are deleted
    // with it.
    QVBoxLayout *layout = nullptr;
    // Null until addButtonRow is called.
    QHBoxLayout *buttons = nullptr;
};

DialogFrame setUpDialog(
    QDialog &dialog, const QString &title, int minimumWidth, const QMargins &margins)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("AppDialog"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setMinimumWidth(minimumWidth);
    // The button row is left out here because the vertical layout stacks items in the order they
    // are added, and the labels must come first.
    DialogFrame frame;
    frame.layout = new QVBoxLayout(&dialog);
    frame.layout->setContentsMargins(margins);
    frame.layout->setSpacing(10);
    return frame;
}

void addButtonRow(DialogFrame &frame, bool tightSpacing)
{
    frame.buttons = new QHBoxLayout;
    // Otherwise the row keeps the spacing given by the widget style.
    if (tightSpacing)
        frame.buttons->setSpacing(8);
    // The stretch goes in before any button, so it takes the spare width and pushes them to the
    // right.
    frame.buttons->addStretch(1);
    frame.layout->addLayout(frame.buttons);
}

QLabel *wrappedLabel(const QString &text, const QString &objectName)
{
    QLabel *l = label(text, objectName);
    l->setWordWrap(true);
    return l;
}

// The three-answer dialogs: a heading, a message and three buttons, of which
// the first two are secondary and the last is the primary answer.
int threeAnswers(QWidget *parent, const QString &windowTitle, int minimumWidth,
    const QString &heading, const QString &message, const QString &first, int firstOutcome,
    const QString &second, int secondOutcome, const QString &primary, int primaryOutcome)
{
    // The three outcomes are expected to be 0, 1 and 2 in some order, with 2 meaning cancel. The
    // heading and message are separate labels because the style sheets address them by different
    // names.
    QDialog dialog(parent);
    DialogFrame frame = setUpDialog(dialog, windowTitle, minimumWidth, QMargins(18, 18, 18, 16));
    frame.layout->addWidget(label(heading, QStringLiteral("DialogTitle")));
    frame.layout->addWidget(wrappedLabel(message, QStringLiteral("DialogSubtitle")));
    addButtonRow(frame, true);

    // Escape and the close button run no answer handler, so this starting value is what they
    // return.
    int result = 2;
    const auto addAnswer = [&](const QString &text, const QString &objectName, int outcome) {
        QPushButton *button = dialogButton(text, objectName);
        frame.buttons->addWidget(button);
        // The handler refers to local variables of this function. That holds because the dialog is
        // also local and runs to its end before the function returns.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &result, outcome] {
            result = outcome;
            // Keeps the dialog's own result in step with the answer: cancel is a rejection, both
            // other answers are an acceptance.
            if (outcome == 2)
                dialog.reject();
            else
                dialog.accept();
        });
        return button;
    };
    addAnswer(first, QStringLiteral("SecondaryDialogButton"), firstOutcome);
    addAnswer(second, QStringLiteral("SecondaryDialogButton"), secondOutcome);
    // Being the default button, the primary answer is also what Enter gives.
    addAnswer(primary, QStringLiteral("PrimaryDialogButton"), primaryOutcome)->setDefault(true);
    runDialog(dialog);
    return result;
}

void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

DialogRunner setDialogRunner(DialogRunner runner)
{
    // Moving out leaves the stored runner in an unspecified state, so it is assigned again at
    // once. A caller that wants to undo its change passes the returned runner back in.
    DialogRunner previous = std::move(dialogRunner());
    dialogRunner() = std::move(runner);
    return previous;
}

void runAppDialog(QDialog &dialog)
{
    runDialog(dialog);
}

QLabel *label(const QString &text, const QString &objectName)
{
    auto *l = new QLabel(text);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

QPushButton *dialogButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    return button;
}

QLineEdit *dialogLineEdit(const QString &text)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(QStringLiteral("DialogLineEdit"));
    return edit;
}

QHBoxLayout *closeButtonRow(QDialog *dialog, const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), objectName);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    row->addWidget(close);
    return row;
}

QDialogButtonBox *acceptCancelButtons(QDialog &dialog, const QString &acceptText)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(acceptText);
    ok->setObjectName(QStringLiteral("PrimaryAction"));
    // The caption is translated here, while `acceptText` is used exactly as the caller passes it.
    buttons->button(QDialogButtonBox::Cancel)->setText(uiTranslate(QStringLiteral("Отмена")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

void showCentredOver(QWidget *window, const QWidget *owner)
{
    const QRect frame = owner->frameGeometry();
    // Half the window's size is taken off the centre to get its top-left corner: a 300 by 200
    // window over a centre of (500, 400) goes to (350, 300). The size is read before showing, so
    // any resizing belongs before this call.
    window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
}

QString I(const QString &name)
{
    return QStringLiteral(":/resources/icons/") + name + QStringLiteral(".svg");
}

void appInfo(QWidget *parent, const QString &title, const QString &text)
{
    QDialog dialog(parent);
    DialogFrame frame = setUpDialog(dialog, title, 300, QMargins(20, 16, 20, 14));
    frame.layout->addWidget(wrappedLabel(text, QStringLiteral("DialogSubtitle")));
    addButtonRow(frame, false);
    QPushButton *ok = dialogButton(QStringLiteral("OK"), QStringLiteral("PrimaryDialogButton"));
    ok->setDefault(true);
    frame.buttons->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    runDialog(dialog);
}

bool appQuestion(QWidget *parent, const QString &title, const QString &text,
    const QString &primaryText, const QString &secondaryText)
{
    QDialog dialog(parent);
    DialogFrame frame = setUpDialog(dialog, title, 360, QMargins(20, 16, 20, 14));
    frame.layout->addWidget(wrappedLabel(text, QStringLiteral("DialogSubtitle")));
    addButtonRow(frame, true);
    QPushButton *secondary = dialogButton(secondaryText, QStringLiteral("SecondaryDialogButton"));
    QPushButton *primary = dialogButton(primaryText, QStringLiteral("PrimaryDialogButton"));
    primary->setDefault(true);
    frame.buttons->addWidget(secondary);
    frame.buttons->addWidget(primary);

    // Only the primary button changes this; the secondary button, Escape and the close button all
    // leave it false.
    bool result = false;
    QObject::connect(secondary, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(primary, &QPushButton::clicked, &dialog, [&dialog, &result] {
        result = true;
        dialog.accept();
    });
    runDialog(dialog);
    return result;
}

int appUnsavedChangesQuestion(QWidget *parent)
{
    // The numbers follow the meaning of the answers, not their places: the buttons stand as 1, 2,
    // 0 from left to right, and Enter saves.
    return threeAnswers(parent, QStringLiteral("Несохранённые изменения"), 440,
        QStringLiteral("Сохранить изменения?"),
        QStringLiteral("Документ изменён. Сохранить изменения перед закрытием?"),
        QStringLiteral("Не сохранять"), 1, QStringLiteral("Отмена"), 2, QStringLiteral("Сохранить"),
        0);
}

int appPdfFileQuestion(QWidget *parent, const QString &title, const QString &text,
    const QString &firstText, const QString &primaryText, const QString &cancelText)
{
    // The title serves twice, as window title and as heading. The cancel button stands in the
    // middle, so the outcomes run 0, 2, 1 from left to right.
    return threeAnswers(
        parent, title, 460, title, text, firstText, 0, cancelText, 2, primaryText, 1);
}

void stylePageImageDialog(QDialog &dialog, QAbstractButton *primary)
{
    dialog.setObjectName(QStringLiteral("AppDialog"));
    dialog.setProperty("pageImageWorkflow", true);
    // A null `primary` is accepted and simply leaves no button marked as the main one.
    if (primary)
        primary->setProperty("dialogRole", QStringLiteral("primary"));

    // Other dialogs skip this part and keep their captions. A message box returns null for a
    // standard button it does not have, hence the check before each caption.
    if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        QAbstractButton *no = box->button(QMessageBox::No);
        if (ok)
            ok->setText(cancel ? QStringLiteral("Продолжить") : QStringLiteral("ОК"));
        if (yes)
            yes->setText(QStringLiteral("Да"));
        if (no)
            no->setText(QStringLiteral("Нет"));
        if (cancel)
            cancel->setText(QStringLiteral("Отмена"));
    }

    // Properties changed after the widgets were polished; style sheets only
    // see them once every widget is polished again.
    const QList<QWidget *> descendants = dialog.findChildren<QWidget *>();
    // The dialog comes first, then its descendants at every depth, since a style rule may select a
    // child through a property of the dialog.
    repolish(&dialog);
    for (QWidget *widget : descendants) {
        repolish(widget);
        // New style rules can change a widget's size hint as well as its colours, so layouts are
        // told to measure it again before the repaint.
        widget->updateGeometry();
        widget->update();
    }
    dialog.updateGeometry();
}
