#pragma once
// Scanning into documents: the non-modal scan dialog hosting the scan panel,
// and every finished scan turned into a one-page PDF that is appended to the
// open document (and saved) or becomes a new document.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QDialog>
#include <QTemporaryDir>

#include "scan/scantab.h"

#include <functional>
#include <memory>

class PageThumbnailPanel;
class WindowContext;

class ScanPart : public QObject
{
    Q_OBJECT
public:
    // Opens a PDF as a new unsaved tab without a path (its content is taken
    // in, the file may go afterwards); false when it could not.
    using NewDocument = std::function<bool(const QString &pdfPath)>;

    ScanPart(WindowContext &context, NewDocument newDocument, QObject *parent = nullptr);
    ~ScanPart() override;

    void attachThumbnails(PageThumbnailPanel *panel);

    // Shows the scan dialog, or brings the open one to the front.
    void showScanDialog();
    void onPageScanned(QImage image);

    QDialog *dialog() const { return m_dialog; }
    ScanTab *panel() const { return m_panel; }

    // A one-page PDF whose page has the picture's size at its resolution
    // (300 dpi when it has none); false when nothing usable was written.
    static bool writeScanPdf(const QImage &image, const QString &path);

private:
    QString temporaryPdfPath();
    static QString keptScanPath();

    WindowContext &m_context;
    NewDocument m_newDocument;
    QPointer<PageThumbnailPanel> m_thumbnails;
    QPointer<QDialog> m_dialog;
    QPointer<ScanTab> m_panel;
    std::unique_ptr<QTemporaryDir> m_folder;
};
