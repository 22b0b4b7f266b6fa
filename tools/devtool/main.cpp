// qorl-devtool: the command-line probe through which tests and benchmarks
// reach the libraries. Usage: qorl-devtool COMMAND ARGS…

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace devtool {

// Errors are printed here or in parseDouble, so a caller that gets false just returns its exit
// code.
bool readPicture(const QString &path, const QString &dpiText, QImage *image, double *dpi)
{
    *dpi = 300;
    if (!dpiText.isEmpty() && !parseDouble(dpiText, dpi))
        return false;
    if (!(*dpi > 0)) {
        fail(QStringLiteral("the resolution must be positive"));
        return false;
    }
    *image = QImage(path);
    if (image->isNull()) {
        fail(QStringLiteral("cannot read picture %1").arg(path));
        return false;
    }
    return true;
}

std::shared_ptr<PdfDocument> openOrFail(const QString &path, int *code)
{
    auto doc = std::make_shared<PdfDocument>();
    if (!doc->open(path)) {
        *code = fail(doc->lastError());
        return {};
    }
    return doc;
}

bool pageIndexOrFail(const QString &text, const PdfDocument &doc, int *index, int *code)
{
    int page = 0;
    // parseInt has already printed the error, so just the exit code is stored; calling fail here
    // would print a second JSON object.
    if (!parseInt(text, &page)) {
        *code = 1;
        return false;
    }
    // With three pages, 1 to 3 pass and become indexes 0 to 2; an empty document refuses every
    // number.
    if (page < 1 || page > doc.pageCount()) {
        *code = fail(QStringLiteral("no page %1").arg(page));
        return false;
    }
    *index = page - 1;
    return true;
}

}  // namespace devtool

int main(int argc, char **argv)
{
    // Must come before the QApplication constructor, which chooses the platform plugin. A value
    // the caller set is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the view commands paint widgets
    QGuiApplication::setOrganizationName(QStringLiteral("qorl"));
    QGuiApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    QStringList args = app.arguments().mid(1);
    auto &reg = devtool::registry();
    if (args.isEmpty() || !reg.count(args.first())) {
        std::fputs(devtool::usageOf("qorl-devtool").toLocal8Bit().constData(), stderr);
        return devtool::fail(args.isEmpty() ? QStringLiteral("no command")
                                            : QStringLiteral("unknown command: %1").arg(args.first()));
    }
    const QString name = args.takeFirst();
    const auto &entry = reg[name];
    const int code = entry.handler(args);
    // _Exit runs no destructors and flushes no stdio buffers, so both streams are flushed by hand
    // first.
    if (entry.ending == devtool::Ending::Quick) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
