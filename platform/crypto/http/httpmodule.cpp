// The network module: the one place the revocation and time-stamp clients
// reach the toolkit's network classes (see platform/crypto/httpexchange.h).

#include "platform/crypto/httpexchange.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <climits>

// Blocks the caller in a local event loop until the reply finishes or the deadline passes, then
// copies the outcome into out. A version mismatch or a null pointer returns with out untouched.
extern "C" __attribute__((visibility("default"))) void qorl_http_exchange(
    int version, const Crypto::Http::Request *in, Crypto::Http::Reply *out)
{
    if (version != Crypto::Http::kInterfaceVersion || !in || !out)
        return;
    // A deadline already past counts as 0 and one beyond the int range is capped at INT_MAX, so
    // the timer never gets a negative or wrapped interval.
    const qint64 left = qMax<qint64>(0, in->deadlineEpochMs - QDateTime::currentMSecsSinceEpoch());
    const int leftMs = int(qMin<qint64>(left, INT_MAX));
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(in->address) };
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (in->transferTimeout)
        request.setTransferTimeout(leftMs);
    if (!in->accept.isEmpty())
        request.setRawHeader("Accept", in->accept);
    QNetworkReply *reply = nullptr;
    if (in->body.isEmpty()) {
        reply = manager.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, in->contentType);
        reply = manager.post(request, in->body);
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(leftMs);
    // User input stays queued while this loop runs, so a click cannot re-enter the program in the
    // middle of an exchange.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        reply->abort();
        delete reply;
        out->finished = false;
        return;
    }
    out->finished = true;
    out->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out->networkError = reply->error() != QNetworkReply::NoError;
    out->errorString = reply->errorString();
    // Redirects are not followed, so a 302 arrives here with its status and leaves the body empty.
    // The error string is copied even on success, so networkError has to be read first.
    if (!out->networkError && out->status == 200)
        out->body = reply->readAll();
    delete reply;
}
