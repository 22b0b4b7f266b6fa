#pragma once
// The facsimile library in the window: provides "signature" (place chosen
// pictures or a saved group on the current page as separate picture
// blocks), "facsimile-add" (store a picture file in the library) and
// "facsimile-edit" (draw or retouch a library picture in the picture editor).

#include <QObject>

class WindowContext;

class FacsimilePart : public QObject
{
    Q_OBJECT
public:
    explicit FacsimilePart(WindowContext &context, QObject *parent = nullptr);

    // The window stays busy while the picker is open, so a file handed over
    // meanwhile opens only after the command has ended.
    void insertFacsimile();
    void addFacsimile();
    void editFacsimile();

private:
    void placeOnCurrentPage();

    WindowContext &m_context;
};
