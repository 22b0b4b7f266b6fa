#pragma once
// The frame that assembles the picture editor: it owns the document and the
// seventeen tools, builds the canvas, the tool bar and the layer and colour
// panels, wires them together, and offers its own commands: load a
// picture, background to transparency, crop to the selection and clear the
// active layer. The editor dialog embeds one.

#include "paint/painttools.h"

#include <QFrame>
#include <QHash>

#include <functional>

class CanvasWidget;
class Document;
class LayersDock;
class PaletteDock;
class QLabel;
class ToolsDock;

class FacsimilePaintHost : public QFrame
{
    Q_OBJECT
public:
    explicit FacsimilePaintHost(QWidget *parent = nullptr);
    ~FacsimilePaintHost() override;

    // Makes the tool of that id current; an unknown id means the brush.
    void selectTool(const QString &id);
    void connectTools();
    // A new one-layer document of `size` (at least 1 × 1) named layerName,
    // transparent, or holding `picture` scaled to the size.
    void resetDocument(const QSize &size, const QImage &picture);
    void loadFile();
    // Loads a picture file as a new document; a file that cannot be read or
    // exceeds the picture-file limits is reported and changes nothing.
    bool openPictureFile(const QString &path);
    void makeBackgroundTransparent();
    void showBackgroundToleranceDialog(const QColor &color);
    void cropSelection();
    void clearImage();

    Document *document = nullptr;
    QString layerName;
    CanvasWidget *canvas = nullptr;
    ToolsDock *toolsDock = nullptr;
    LayersDock *layersDock = nullptr;
    PaletteDock *paletteDock = nullptr;
    QHash<QString, Tool *> tools;
    QString currentToolId;
    QLabel *pickHint = nullptr;

    BrushTool brushTool;
    EraserTool eraserTool;
    LineTool lineTool;
    RectTool rectTool;
    EllipseTool ellipseTool;
    FillTool fillTool;
    PencilTool pencilTool;
    EyedropperTool eyedropperTool;
    ZoomTool zoomTool;
    HandTool handTool;
    MoveTool moveTool;
    SelectTool selectionTool;
    TextTool textTool;
    GradientTool gradientTool;
    WandTool wandTool;
    LassoTool lassoTool;
    CropTool cropTool;

private:
    void buildLayout();
    void showPickHint();
    void backgroundPicked(const QColor &color);
    // Tells the user, after the current event, that something failed.
    void showFailure(const QString &title, const QString &message);

    // The tool to return to after the background pick; empty while no pick
    // is armed.
    QString toolBeforePick;
};
