#pragma once
// What one signing run of the dialog keeps between its start and the
// worker's answer (the dialog's sources only).

#include "signing/signaturejournal.h"
#include "signing/signingdialog.h"
#include "signing/workerspawn.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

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

// Writes a run's journal records on the pool in the order they come, while
// the run goes on: the records that come during one rewrite are appended
// together by the next, so a long journal slows the records, never the
// signing.
class SigningDialog::JournalWriter
{
public:
    void add(const QJsonObject &record);
    // Returns once every record added is written, the window painting.
    void finish();

private:
    struct Queue {
        std::mutex mutex;
        QList<QJsonObject> pending;
        bool writing = false;
        SignatureJournal::Written written; // the writing task's own

    };
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    QFuture<void> m_writing;
};
