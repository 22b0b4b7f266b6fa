// The outline tab of the left panel: filling its tree from the document
// and following its entries.

#include "mainwindow/parts/outlinepart.h"

#include "mainwindow/windowcontext.h"

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/linksafety.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// An entry without a title is named by where it leads; one that leads
// nowhere itself (it only holds others) gets no page number it does not have.
QString entryText(const PdfDocument::OutlineItem &entry)
{
    if (!entry.title.isEmpty())
        return entry.title;
    if (entry.page >= 0)
        return uiTranslate(QStringLiteral("Страница %1")).arg(entry.page + 1);
    if (entry.url.isValid())
        return entry.url.toString();
    return uiTranslate(QStringLiteral("Без названия"));
}

} // namespace

OutlinePart::OutlinePart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_page = new QWidget;
    m_tree = new QTreeWidget(m_page);
    m_tree->setObjectName(QStringLiteral("OutlineTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setTextElideMode(Qt::ElideRight);
    // A single click already follows an entry; the keyboard activates it.
    connect(m_tree, &QTreeWidget::itemActivated, this, &OutlinePart::onItemActivated);
    connect(m_tree, &QTreeWidget::itemClicked, this, &OutlinePart::onItemActivated);

    auto *emptyLabel = new QLabel(QStringLiteral("В документе нет оглавления"), m_page);
    emptyLabel->setObjectName(QStringLiteral("PanelMeta"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setProperty("outlineEmpty", true);
    m_emptyLabel = emptyLabel;
    m_tree->hide();
    m_tree->setProperty("emptyLabel", QVariant::fromValue<QObject *>(emptyLabel));

    auto *layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tree, 1);
    layout->addWidget(emptyLabel, 1);

    connect(
        &m_context.events(), &WindowEvents::currentDocumentChanged, this, &OutlinePart::refresh);
    // The entries keep page indices, which pages inserted or moved before
    // them shift.
    connect(&m_context.events(), &WindowEvents::pageListChanged, this, &OutlinePart::refresh);
    refresh();
}

OutlinePart::~OutlinePart()
{
    // Never placed in a panel: nobody else takes it along.
    if (m_page && !m_page->parent())
        delete m_page;
}

void OutlinePart::refresh()
{
    m_tree->clear();
    m_lastLink = nullptr;
    appendItems(m_context.hasDocument() ? m_context.document().outline()
                                        : QList<PdfDocument::OutlineItem>(),
        nullptr);
    const bool hasEntries = m_tree->topLevelItemCount() > 0;
    m_tree->setVisible(hasEntries);
    m_emptyLabel->setVisible(!hasEntries);
}

void OutlinePart::appendItems(const QList<PdfDocument::OutlineItem> &items, QTreeWidgetItem *parent)
{
    for (const PdfDocument::OutlineItem &entry : items) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, entryText(entry));
        item->setData(0, Qt::UserRole, entry.page);
        item->setData(0, Qt::UserRole + 1, entry.url.toString());
        if (entry.page >= 0)
            item->setToolTip(
                0, uiTranslate(QStringLiteral("Перейти на страницу %1")).arg(entry.page + 1));
        else if (entry.url.isValid())
            item->setToolTip(0, entry.url.toString());
        if (parent)
            parent->addChild(item);
        else
            m_tree->addTopLevelItem(item);
        appendItems(entry.children, item);
        if (item->childCount() > 0)
            item->setExpanded(true);
    }
}

void OutlinePart::onItemActivated(QTreeWidgetItem *item, int)
{
    if (!item || !m_context.hasDocument())
        return;
    const int page = item->data(0, Qt::UserRole).toInt();
    if (page >= 0 && page < m_context.document().pageCount()) {
        m_context.pdfView().setCurrentPage(page);
        return;
    }
    // An address leads out of the document: the same rule as a page link's.
    const QString target = item->data(0, Qt::UserRole + 1).toString();
    if (target.isEmpty())
        return;
    // A click and the activation that a double click adds reach this slot
    // both; the address is opened once.
    if (m_lastLink == item && m_lastLinkTime.isValid()
        && m_lastLinkTime.elapsed() < QApplication::doubleClickInterval())
        return;
    m_lastLink = item;
    m_lastLinkTime.start();
    openExternalLink(target, linkFolderOf(m_context.document().filePath()), m_context.prompts(),
        m_context.frameWidget());
}
