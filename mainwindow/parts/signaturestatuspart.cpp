/*
 * Builds a hidden row around the signature button, then shows or hides it as files are handed
 * over.
 */
#include "mainwindow/parts/signaturestatuspart.h"

#include "mainwindow/windowcontext.h"
#include "signing/signaturestatuswidget.h"

#include <QHBoxLayout>
#include <QWidget>

SignatureStatusPart::SignatureStatusPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

QWidget *SignatureStatusPart::buildRow(QWidget *parent)
{
    m_row = new QWidget(parent);
    m_row->setObjectName(QStringLiteral("SignatureStatusRow"));
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addStretch(1);
    m_button = new SignatureStatusWidget(m_row);
    m_button->setPrompts(&m_context.prompts());
    layout->addWidget(m_button, 0);
    // The row takes no room while there is nothing to tell.
    m_row->hide();
    return m_row;
}

void SignatureStatusPart::handOver(const QString &path, bool modified)
{
    // A title update may come before the row is built and is then ignored. buildRow sets the row
    // before the button, so this one check covers both pointers.
    if (!m_button)
        return;
    m_button->setFile(path, modified);
    m_row->setVisible(!path.isEmpty());
}
