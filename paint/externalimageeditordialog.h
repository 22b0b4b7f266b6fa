#pragma once
// Carries one page picture through an outside PNG editor and back: writes it
// as "page.png" into a private temporary folder, opens it in the editor,
// follows the file until a complete new version has been read twice in a
// row, previews it and hands it back when the user applies it. The document
// itself is never touched here.

#include "paint/imageeditors.h"

#include <QByteArray>
#include <QDialog>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

class PageImagePreview;
class QLabel;
class QPushButton;

class ExternalImageEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // One background read of the file.
    struct Snapshot {
        QByteArray sha256; // digest of the bytes read; empty when refused
        QImage image; // null when refused
    };

    // Starts at once: writes the picture and, on the next turn of the event
    // loop, opens it in the application. The caller then runs exec().
    ExternalImageEditorDialog(const QImage &pageImage, const ImageEditorApplication &application,
        QWidget *parent = nullptr);
    ~ExternalImageEditorDialog() override;

    // Reads and decodes a PNG within the limits of PictureFile; any refusal
    // gives an empty digest and a null picture. Runs on any thread.
    static Snapshot readPng(const QString &path);

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Asks first once the editor runs, as the edit would be lost.
    void reject() override;

public:
    // The edited picture; set only when the dialog accepts.
    QImage result;

private:
    void launchEditor(const ImageEditorApplication &application);
    void fileChanged();
    void folderChanged();
    void invalidateFile();
    void scanFile();
    void snapshotReady();
    void updatePreview();
    void applyRequestedByUser();
    void setStatus(const QString &text);

    QTemporaryDir tempDir;
    QString pngPath;
    QByteArray initialHash;
    QByteArray candidateHash;
    QByteArray confirmedHash;
    QImage previewImage;
    QFileSystemWatcher watcher;
    QFutureWatcher<Snapshot> readWatcher;
    QTimer pollTimer;
    QLabel *statusLabel = nullptr;
    PageImagePreview *preview = nullptr;
    QPushButton *applyButton = nullptr;
    bool launched = false;
    bool applyRequested = false;
    bool rescanPending = false;
    quint64 generation = 0;
    quint64 scanGeneration = 0;
};
