#pragma once
// Signing files: provides "digital-signature" and runs the signing dialog
// for the open document, and for the file manager's sign verb with the
// window hidden.

#include <QObject>
#include <QStringList>

#include <functional>

class WindowContext;

class SigningPart : public QObject
{
    Q_OBJECT
public:
    using FileOpener = std::function<bool(const QString &path)>;
    SigningPart(WindowContext &context, FileOpener openFile, QObject *parent = nullptr);

public slots:
    // Returns when the dialog has closed. With `shellMode` the frame is shown
    // only when a signed PDF is opened.
    void showSignatureDialog(bool shellMode = false, const QStringList &batchPaths = {},
        const QStringList &skippedPaths = {}, const QString &inputOverridePath = {});

private:
    WindowContext &m_context;
    FileOpener m_openFile;
};
