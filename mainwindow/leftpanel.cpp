// The left panel: a header with the page count and two tabs, the page
// thumbnails and the document's outline.

#include "mainwindow/mainwindow.h"

#include "app/countedtext.h"
#include "app/dialogkit.h"
#include "app/translation.h"
#include "view/thumbnails.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

// Stacks a header over two tabs in a column of fixed width and keeps the panel, the count label
// and the tabs in members for later use. The thumbnail panel is not made here, so it has to exist
// before the call, as the constructor sees to.
QWidget *MainWindow::buildLeftPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("LeftPanel"));
    panel->setFixedWidth(248);
    leftPanel = panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(panel);
    header->setObjectName(QStringLiteral("PanelHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 10);
    headerLayout->setSpacing(1);
    headerLayout->addWidget(label(QStringLiteral("Страницы"), QStringLiteral("PanelTitle")));
    // The count is passed twice: uiCounted() picks the word form by it and arg() fills %1.
    panelPageCountLabel
        = label(uiCounted(QStringLiteral("%1 страница|%1 страницы|%1 страниц"), 0).arg(0),
            QStringLiteral("PanelMeta"));
    headerLayout->addWidget(panelPageCountLabel);
    layout->addWidget(header, 0);

    leftPanelTabs = new QTabWidget(panel);
    leftPanelTabs->setObjectName(QStringLiteral("LeftPanelTabs"));
    leftPanelTabs->setDocumentMode(true);
    // The first tab added becomes the current one, so the thumbnails show at the start.
    leftPanelTabs->addTab(thumbnailPanel, QStringLiteral("Страницы"));
    leftPanelTabs->addTab(outlinePage(), QStringLiteral("Оглавление"));
    layout->addWidget(leftPanelTabs, 1);
    return panel;
}
