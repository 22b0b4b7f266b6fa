// The left panel: a header with the page count and two tabs, the page
// thumbnails and the document's outline.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

QWidget *MainWindow::buildLeftPanel()
{
    leftPanel = new QWidget;
    leftPanel->setObjectName(QStringLiteral("LeftPanel"));
    leftPanel->setFixedWidth(248);
    auto *layout = new QVBoxLayout(leftPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(leftPanel);
    header->setObjectName(QStringLiteral("PanelHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 10);
    headerLayout->setSpacing(1);
    headerLayout->addWidget(label(QStringLiteral("Страницы"), QStringLiteral("PanelTitle")));
    panelPageCountLabel = label(QStringLiteral("0 страниц"), QStringLiteral("PanelMeta"));
    headerLayout->addWidget(panelPageCountLabel);
    layout->addWidget(header, 0);

    outlineTree = new QTreeWidget(leftPanel);
    outlineTree->setObjectName(QStringLiteral("OutlineTree"));
    outlineTree->setHeaderHidden(true);
    outlineTree->setRootIsDecorated(true);
    outlineTree->setUniformRowHeights(true);
    outlineTree->setAlternatingRowColors(false);
    outlineTree->setSelectionMode(QAbstractItemView::SingleSelection);
    outlineTree->setTextElideMode(Qt::ElideRight);
    auto *emptyOutline = new QLabel(QStringLiteral("В документе нет оглавления"), leftPanel);
    emptyOutline->setObjectName(QStringLiteral("PanelMeta"));
    emptyOutline->setAlignment(Qt::AlignCenter);
    emptyOutline->setWordWrap(true);
    emptyOutline->setProperty("outlineEmpty", true);
    outlineTree->hide();
    outlineTree->setProperty("emptyLabel", QVariant::fromValue<QObject *>(emptyOutline));

    auto *outlinePage = new QWidget(leftPanel);
    auto *outlineLayout = new QVBoxLayout(outlinePage);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    outlineLayout->setSpacing(0);
    outlineLayout->addWidget(outlineTree, 1);
    outlineLayout->addWidget(emptyOutline, 1);

    leftPanelTabs = new QTabWidget(leftPanel);
    leftPanelTabs->setObjectName(QStringLiteral("LeftPanelTabs"));
    leftPanelTabs->setDocumentMode(true);
    // The page thumbnails take the first tab once the program has them.
    leftPanelTabs->addTab(new QWidget(leftPanel), QStringLiteral("Страницы"));
    leftPanelTabs->addTab(outlinePage, QStringLiteral("Оглавление"));
    layout->addWidget(leftPanelTabs, 1);
    return leftPanel;
}
