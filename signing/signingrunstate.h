#pragma once
// What one signing run of the dialog keeps between its start and the
// worker's answer (the dialog's sources only).

#include "signing/signingdialog.h"
#include "signing/workerspawn.h"

#include <QTemporaryDir>

#include <memory>

struct SigningDialog::Run {
    std::unique_ptr<QTemporaryDir> folder;
    QString requestPath;
    QString sourceCopyPath;
    QString stampedPath;
    SignatureRequest request;
    SigningCertificate certificate;
    SignatureStampOptions options;
    std::shared_ptr<WorkerStopper> stopper; // the first file's worker
};
