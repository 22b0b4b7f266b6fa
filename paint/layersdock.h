#pragma once
// The picture editor's layer panel: the document's layers, topmost first,
// with thumbnails and visibility boxes, and buttons that add, delete, move,
// merge down and flatten. Every change of the layer list it makes is one
// undo step on the canvas's history.

#include <QDockWidget>

#include <functional>

class CanvasWidget;
class Document;
class QListWidget;

class LayersDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit LayersDock(QWidget *parent = nullptr);

    void setDocument(Document *document);
    // Runs `change` on the layer list as one undo step named `text` (none
    // without a canvas, or when the change left the list as it was).
    void changeLayers(const QString &text, const std::function<void()> &change);

    Document *document = nullptr;
    QListWidget *layerList = nullptr;
    CanvasWidget *canvas = nullptr;

public slots:
    void refresh();

signals:
    void changed();
    void mergeDownRequested();
    void flattenRequested();

private:
    // Document index of the layer in the current row; -1 without one.
    int currentLayerIndex() const;
    void addLayer();
    void removeLayer();
    void moveLayer(int step);
    void rowChanged(int row);
    void rowToggled(int row);
};
