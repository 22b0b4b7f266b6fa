#pragma once
// The probe's command registry: each source file registers its commands;
// every command prints one JSON object and returns the exit code.

#include <QJsonObject>
#include <QStringList>
#include <functional>

namespace devtool {

using Handler = std::function<int(const QStringList &args)>;

struct Registrar {
    Registrar(const char *name, const char *usage, Handler handler);
};

// Prints {"ok":true, …fields} and returns 0.
int ok(QJsonObject fields = {});
// Prints {"ok":false,"error":text} and returns 1.
int fail(const QString &text);
// Parses a whole number argument; false (with a printed error) when it is not one.
bool parseInt(const QString &text, int *out);
bool parseDouble(const QString &text, double *out);

}  // namespace devtool
