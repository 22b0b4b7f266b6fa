#pragma once
// The probe's command registry: each source file registers its commands;
// every command prints one JSON object and returns the exit code.

#include <QImage>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class PdfDocument;

namespace devtool {

using Handler = std::function<int(const QStringList &args)>;

// How the process ends after a command. `Quick` leaves without tearing
// down the GUI application: its font database, never used by a command that
// draws no text, loads the whole fontconfig configuration on the way out,
// which costs more than a scan. Only for commands that release what they
// hold before they return.
enum class Ending { Normal, Quick };

struct Registrar {
    Registrar(const char *name, const char *usage, Handler handler, Ending ending = Ending::Normal);
};

struct Command {
    QString usage;
    Handler handler;
    Ending ending = Ending::Normal;
};
// Every registered command by name.
std::map<QString, Command> &registry();
// The usage text: the program and every command with its arguments.
QString usageOf(const char *program);

// Prints {"ok":true, …fields} and returns 0.
int ok(QJsonObject fields = {});
// Prints {"ok":false,"error":text} and returns 1.
int fail(const QString &text);
// Parses a whole number argument; false (with a printed error) when it is not one.
bool parseInt(const QString &text, int *out);
bool parseDouble(const QString &text, double *out);
// Reads a picture that stands for a page region at `dpiText` dots per inch
// (empty: 300); false (with a printed error) for a bad resolution or file.
bool readPicture(const QString &path, const QString &dpiText, QImage *image, double *dpi);
// Opens a document; on failure prints the error and stores the exit code.
std::shared_ptr<PdfDocument> openOrFail(const QString &path, int *code);
// A page counted from 1 on the command line, as an index into the document;
// on failure prints the error and stores the exit code.
bool pageIndexOrFail(const QString &text, const PdfDocument &doc, int *index, int *code);
// Points the OCR engine at the language data beside the program, as the
// application uses it, unless the caller chose a folder (TESSDATA_PREFIX).
void useTessdataBesideProgram();

}  // namespace devtool
