#pragma once
// Writing the open document in the forms the program offers: the save and
// export chooser ("save-as": a PDF save, the compressed and scanned-look
// copies, HTML, XHTML, text and page pictures), the plain-text export
// ("export-text") and the scanned-look copy with its window.

#include "export/scannedeffect.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class WindowContext;

class ExportPart : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // The compressed copy's window with a chosen file name.
        std::function<bool(const QString &path)> compressedExport;
    };
    ExportPart(WindowContext &context, Hooks hooks, QObject *parent = nullptr);

    void showSaveExportDialog();
    void onExportOcrText();
    // True only when a file was written and opened as a tab. An empty path
    // lets the window propose one next to the document.
    bool showScannedPdfExportDialog(const QString &path);
    // The page with the view's pending block edits of that page painted
    // over it; null without a document or when the page cannot be drawn.
    QImage renderPageForScannedExport(int page, double scale) const;

private:
    void savePdf(const QString &path);
    void exportAs(const QString &path, const QString &action, const QString &suffix, int dpi);
    bool writeScannedPdf(const ScannedPdfExportOptions &options);

    WindowContext &m_context;
    Hooks m_hooks;
};
