/*
 * A busy dialog with no cancel button that ignores close requests, so it stays up until its owner
 * accepts it; the zero range makes the bar show activity without a percentage.
 */
#include "mainwindow/backgroundprogress.h"

#include <QCloseEvent>

UninterruptibleProgress::UninterruptibleProgress(QWidget *parent, const QString &label)
    : QProgressDialog(parent)
{
    setLabelText(label);
    setCancelButton(nullptr);
    setRange(0, 0);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    stylePageImageDialog(*this, nullptr);
}

void UninterruptibleProgress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
