#pragma once
// The "Пароль PDF" form that asks for the password of a protected file
// while it is being opened. The window runs it through the dialog kit
// (runAppDialog), so tests answer it like the kit's own questions.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // `fileName` is shown under the heading; `error` (empty the first time)
    // says why the form asks again.
    PasswordDialog(QWidget *parent, const QString &fileName, const QString &error);

    QString password() const;
    // "Запомнить пароль для этой сессии": kept in memory until the program ends.
    bool rememberForSession() const;

    QLineEdit *passwordEdit() const { return m_password; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_cancel = nullptr;
};

namespace sessionpasswords {

// The password the user let this process remember for a file (by its
// canonical path); empty when none. Never written anywhere.
QString find(const QString &path);
void remember(const QString &path, const QString &password);
void forget(const QString &path);

} // namespace sessionpasswords
