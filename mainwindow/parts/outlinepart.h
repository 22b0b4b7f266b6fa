#pragma once
// The document's outline in the left panel: the tree filled from the current
// document whenever another one becomes current or its pages change, or the
// text that it has none, and following an entry to its page or, by the page links' rule, to
// its address. Owns the outline's tab page and the address opened last (a
// double click opens it once).

#include "pdf/pdfdocument.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class WindowContext;

class OutlinePart : public QObject
{
    Q_OBJECT
public:
    OutlinePart(WindowContext &context, QObject *parent = nullptr);
    ~OutlinePart() override;

    // The left panel's outline tab: the tree, or the text that there is no
    // outline. The frame places it; until then the part owns it.
    QWidget *page() const { return m_page; }
    QTreeWidget *tree() const { return m_tree; }

    // The tree from the current document.
    void refresh();
    void appendItems(const QList<PdfDocument::OutlineItem> &items, QTreeWidgetItem *parent);
    // An entry clicked or activated: its page, else its address.
    void onItemActivated(QTreeWidgetItem *item, int column);

private:
    WindowContext &m_context;
    QPointer<QWidget> m_page;
    QTreeWidget *m_tree = nullptr;
    QWidget *m_emptyLabel = nullptr;
    const QTreeWidgetItem *m_lastLink = nullptr; // the address opened last
    QElapsedTimer m_lastLinkTime;
};
