// The outline tree of the left panel: filling it from the document and
// following its entries.

#include "mainwindow/mainwindow.h"

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/linksafety.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QTreeWidget>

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

void MainWindow::refreshOutlinePanel()
{
    if (!outlineTree)
        return;
    outlineTree->clear();
    lastOutlineLink = nullptr;
    appendOutlineItems(
        isLoaded() ? currentDocument->outline() : QList<PdfDocument::OutlineItem>(), nullptr);
    const bool hasEntries = outlineTree->topLevelItemCount() > 0;
    outlineTree->setVisible(hasEntries);
    if (auto *emptyLabel
        = qobject_cast<QWidget *>(outlineTree->property("emptyLabel").value<QObject *>()))
        emptyLabel->setVisible(!hasEntries);
}

void MainWindow::appendOutlineItems(
    const QList<PdfDocument::OutlineItem> &items, QTreeWidgetItem *parent)
{
    if (!outlineTree)
        return;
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
            outlineTree->addTopLevelItem(item);
        appendOutlineItems(entry.children, item);
        if (item->childCount() > 0)
            item->setExpanded(true);
    }
}

void MainWindow::onOutlineItemActivated(QTreeWidgetItem *item, int)
{
    if (!item || !isLoaded())
        return;
    const int page = item->data(0, Qt::UserRole).toInt();
    if (page >= 0 && page < currentDocument->pageCount()) {
        view->setCurrentPage(page);
        return;
    }
    // An address leads out of the document: the same rule as a page link's.
    const QString target = item->data(0, Qt::UserRole + 1).toString();
    if (target.isEmpty())
        return;
    // A click and the activation that a double click adds reach this slot
    // both; the address is opened once.
    if (lastOutlineLink == item && lastOutlineLinkTime.isValid()
        && lastOutlineLinkTime.elapsed() < QApplication::doubleClickInterval())
        return;
    lastOutlineLink = item;
    lastOutlineLinkTime.start();
    openExternalLink(target, linkFolderOf(currentDocument->filePath()), prompts(), this);
}
