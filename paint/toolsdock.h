#pragma once
// The picture editor's tool bar: one checkable button per tool, the tool
// size slider, and font controls shown only while the text tool is chosen.
// It knows no tools: it only announces the chosen id and the settings.

#include <QToolBar>

class QButtonGroup;

class ToolsDock : public QToolBar
{
    Q_OBJECT
public:
    explicit ToolsDock(QWidget *parent = nullptr);

    void setTextControlsVisible(bool visible);

    QButtonGroup *toolGroup = nullptr;
    QAction *textSeparatorAction = nullptr;
    QAction *fontLabelAction = nullptr;
    QAction *fontComboAction = nullptr;
    QAction *boldAction = nullptr;
    QAction *italicAction = nullptr;

signals:
    void toolSelected(const QString &id);
    void sizeChanged(int size);
    void fontFamilyChanged(const QString &family);
    void boldChanged(bool bold);
    void italicChanged(bool italic);
};

// One entry of the tool bar, in tool-bar order.
struct PaintToolEntry {
    const char *id;
    const char *label; // Russian source of the tooltip
    const char *icon; // resource path
    bool separatorBefore;
    bool available;
};

// The tool bar's eighteen entries; the last, "stamp", has no tool behind it.
const QList<PaintToolEntry> &paintToolEntries();
