// Opening password-protected files: the password form, the passwords this
// process was asked to remember, and the open that asks until the file
// opens or the user gives up.

#include "mainwindow/dialogs/passworddialog.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Collects a password for a protected PDF and drives the open around it. openProtected first tries
// the password remembered for the path, then shows a new form on each round until the file opens,
// the open fails for a reason other than the password, or the user gives up. The remembered
// passwords sit in one in-process hash keyed by canonical path, which find, remember and forget
// share. showPasswordDialog only picks a path and passes it to openFile.
PasswordDialog::PasswordDialog(QWidget *parent, const QString &fileName, const QString &error)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(QStringLiteral("Пароль PDF"));
    setModal(true);
    resize(430, 250);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(label(QStringLiteral("Защищённый PDF"), QStringLiteral("DialogTitle")));
    QLabel *subtitle
        = label(QStringLiteral("Файл защищён паролем. Введите пароль, чтобы открыть документ."),
            QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    if (!fileName.isEmpty()) {
        QLabel *file = label(fileName, QStringLiteral("DialogSubtitle"));
        file->setTextFormat(Qt::PlainText);
        layout->addWidget(file);
    }
    if (!error.isEmpty()) {
        QLabel *problem = label(error, QStringLiteral("DialogError"));
        problem->setWordWrap(true);
        layout->addWidget(problem);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("Пароль:")), 0, 0);
    m_password = dialogLineEdit(QString());
    m_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_password, 0, 1);
    m_remember = new QCheckBox(QStringLiteral("Запомнить пароль для этой сессии"));
    grid->addWidget(m_remember, 1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_open = dialogButton(QStringLiteral("Открыть"), QStringLiteral("PrimaryDialogButton"));
    m_open->setDefault(true);
    // The field starts empty, so the button starts disabled; the textChanged handler below enables
    // it with the first character and disables it again when the field is cleared.
    m_open->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_open);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_open, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_password, &QLineEdit::textChanged, this,
        [this](const QString &text) { m_open->setEnabled(!text.isEmpty()); });
    m_password->setFocus();

    if (parent) {
        const QRect frame = parent->window()->frameGeometry();
        // The halves come from the size set by resize above: with 430 by 250 and a parent centred
        // at (800, 500), the corner lands at (585, 375).
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

QString PasswordDialog::password() const
{
    return m_password->text();
}

bool PasswordDialog::rememberForSession() const
{
    return m_remember->isChecked();
}

namespace sessionpasswords {

namespace {

QHash<QString, QString> &passwords()
{
    // Created on first use and kept until the process ends. No lock guards it, so the functions
    // that reach it must stay on one thread.
    static QHash<QString, QString> remembered;
    return remembered;
}

QString key(const QString &path)
{
    const QFileInfo info(path);
    // Resolves links, so two routes to one file share an entry. It is empty for a file that does
    // not exist, and then the absolute path serves as the key.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

QString find(const QString &path)
{
    return passwords().value(key(path));
}

void remember(const QString &path, const QString &password)
{
    passwords().insert(key(path), password);
}

void forget(const QString &path)
{
    passwords().remove(key(path));
}

} // namespace sessionpasswords

MainWindow::OpenOutcome MainWindow::openProtected(
    const std::shared_ptr<PdfDocument> &document, const QString &path)
{
    const QString remembered = sessionpasswords::find(path);
    if (!remembered.isEmpty()) {
        const OpenOutcome outcome = openInBackground(document, path, remembered);
        // Only a failure that still asks for a password falls through to the form; success,
        // cancelling and other failures go straight back to the caller.
        if (outcome != OpenOutcome::Failed || !document->passwordRequired())
            return outcome;
        // The file changed its password since.
        sessionpasswords::forget(path);
    }

    QString error;
    for (;;) {
        // A new form for each attempt: the field is empty and the remember box is unchecked again,
        // while the error carries over from the previous round.
        PasswordDialog dialog(this, QFileInfo(path).fileName(), error);
        runAppDialog(dialog);
        if (dialog.result() != QDialog::Accepted || dialog.password().isEmpty())
            return OpenOutcome::Cancelled;
        const QString password = dialog.password();
        const OpenOutcome outcome = openInBackground(document, path, password);
        // Stored only once the password has opened the file, so a mistyped one never replaces a
        // remembered one here.
        if (outcome == OpenOutcome::Opened && dialog.rememberForSession())
            sessionpasswords::remember(path, password);
        // passwordRequired is asked after the attempt, so it describes that attempt. Without this
        // test a failure with another cause would ask for passwords forever.
        if (outcome != OpenOutcome::Failed || !document->passwordRequired())
            return outcome;
        error = uiTranslate(QStringLiteral("Неверный пароль. Попробуйте ещё раз."));
    }
}

void MainWindow::showPasswordDialog()
{
    // The picker starts beside the current document; with no document, or one without a path, it
    // starts in the home folder.
    const QString folder = currentDocument && !currentDocument->filePath().isEmpty()
        ? QFileInfo(currentDocument->filePath()).absolutePath()
        : QDir::homePath();
    const QString path = prompts().openFileName(this, QStringLiteral("Открыть защищённый PDF"),
        folder, QStringLiteral("PDF файлы (*.pdf);;Все файлы (*)"));
    if (!path.isEmpty())
        openFile(path);
}
