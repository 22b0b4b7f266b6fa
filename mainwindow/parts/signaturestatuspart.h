#pragma once
// The signature state of the file on disk, right-aligned in a row of its own
// under the document tabs. The frame hands over the current file and its
// unsaved state on every title update; the button does the rest by itself.

#include <QObject>

class QWidget;
class SignatureStatusWidget;
class WindowContext;

class SignatureStatusPart : public QObject
{
public:
    SignatureStatusPart(WindowContext &context, QObject *parent = nullptr);

    // The row under the tab bar; built once, owned by the workspace.
    QWidget *buildRow(QWidget *parent);
    // The current document's file (empty when none or never saved) and
    // whether the document differs from it.
    void handOver(const QString &path, bool modified);
    SignatureStatusWidget *button() const { return m_button; }

private:
    WindowContext &m_context;
    QWidget *m_row = nullptr;
    SignatureStatusWidget *m_button = nullptr;
};
