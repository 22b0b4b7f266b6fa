#pragma once
// One HTTP(S) exchange for the revocation and time-stamp clients, through
// the toolkit's network module. That module and the libraries it brings
// (Kerberos, proxy discovery, compression) live in a module of their own,
// libqorl-http.so beside the programs, opened on the first exchange: a
// signature that asks for no time stamp and no revocation answer never
// loads them, and every signing worker starts that much sooner.

#include <QByteArray>
#include <QString>

namespace Crypto::Http {

struct Request {
    QString address; // http or https, checked by the caller
    QByteArray body; // empty: GET, else POST
    QByteArray contentType;
    QByteArray accept; // the Accept header; none when empty
    qint64 deadlineEpochMs = 0; // no answer by then: timed out
    bool transferTimeout = false; // also bound the transfer itself by the deadline
};

struct Reply {
    bool finished = false; // false: no answer in time (or the module is missing: see error)
    bool networkError = false; // the toolkit reported a failure
    int status = 0; // the HTTP status, 0 when none came
    QString errorString; // the toolkit's words for the failure
    QByteArray body; // the answer when it came without failure with status 200
    QString moduleError; // set when the module could not be opened
};

Reply exchange(const Request &request);

// For tests: the module file to open instead of the one beside the program.
void setModulePath(const QString &path);

// The module's side.
constexpr int kInterfaceVersion = 1;
constexpr const char kEntryPoint[] = "qorl_http_exchange";
using ExchangeFunction = void (*)(int version, const Request *request, Reply *reply);

} // namespace Crypto::Http
