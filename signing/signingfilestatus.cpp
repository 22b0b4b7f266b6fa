#include "signing/signingfilestatus.h"

#include <QLabel>

SigningFileState signingFileState(const QString &path)
{
    Q_UNUSED(path);
    return SigningFileState::Unknown;
}

QWidget *makeSigningFileStatusView(const QString &path)
{
    auto *view = new QLabel;
    view->setObjectName(QStringLiteral("SigningFileStatus"));
    view->setProperty("signingFileState", int(signingFileState(path)));
    view->setVisible(false);
    return view;
}
