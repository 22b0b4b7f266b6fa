#pragma once
// The main window as the window benchmarks drive it: shown at a fixed size,
// with dialogs printed instead of asked, on a given document or a generated
// long one.

#include "app/prompts.h"
#include "mainwindow/mainwindow.h"
#include "tools/bench/generatedtext.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace bench {

// Failures are printed, never asked about: nothing waits on a dialog.
class PrintedPrompts : public Prompts
{
public:
    void info(QWidget *, const QString &title, const QString &text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    void error(QWidget *parent, const QString &title, const QString &text) override
    {
        info(parent, title, text);
    }
};

// `given`, or else a generated 1,000-page text document in `dir`; empty
// (with a message) when it cannot be made.
inline QString documentOrGenerated(const QString &given, const QTemporaryDir &dir)
{
    if (!given.isEmpty())
        return given;
    const QString file = dir.filePath(QStringLiteral("thousand.pdf"));
    std::printf("generating a 1,000-page text document...\n");
    if (!generateTextDocument(file, 1000)) {
        std::fprintf(stderr, "cannot generate the document (python3 with reportlab)\n");
        return {};
    }
    return file;
}

// Shows the window at 1500 × 920 with printed prompts.
inline void showBenchWindow(MainWindow &window)
{
    window.setPrompts(std::make_unique<PrintedPrompts>());
    window.resize(1500, 920);
    window.show();
    QCoreApplication::processEvents();
}

} // namespace bench
