#pragma once
// The size-reduced copy of the open document: provides "compress-pdf" and
// runs the compression window for it, from the ribbon, from the file
// manager's compress verb (the window alone, without the frame) and from
// the save chooser with a chosen file name.

#include <QObject>
#include <QString>

#include <functional>

class WindowContext;

class CompressPdfPart : public QObject
{
    Q_OBJECT
public:
    // `openFile` opens a written copy as a tab of the frame.
    using FileOpener = std::function<bool(const QString &path)>;
    CompressPdfPart(WindowContext &context, FileOpener openFile, QObject *parent = nullptr);

    // Pending block edits are committed first, so the copy shows them. With
    // `shell` the frame is shown only when the user asked to open the
    // result. True only when a compressed file was written.
    bool showCompressedPdfExportDialog(const QString &outputPath, bool shell);

private:
    WindowContext &m_context;
    FileOpener m_openFile;
};
