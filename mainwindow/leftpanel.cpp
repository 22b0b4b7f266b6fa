// The left panel (page count, thumbnails, outline) and the bar under the
// view with the page navigation and zoom controls.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString zoomText(double zoom)
{
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

QToolButton *barButton(QWidget *parent, const QString &caption)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("IconOnlyButton"));
    button->setToolTip(caption);
    button->setFixedSize(30, 30);
    return button;
}

QToolButton *iconButton(QWidget *parent, const QString &caption, QStyle::StandardPixmap icon)
{
    QToolButton *button = barButton(parent, caption);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// A button marked by a sign where the style offers no picture.
QToolButton *signButton(QWidget *parent, const QString &caption, const QString &sign)
{
    QToolButton *button = barButton(parent, caption);
    button->setText(sign);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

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
    panelPageCountLabel
        = label(uiTranslate(QStringLiteral("%1 страниц")).arg(0), QStringLiteral("PanelMeta"));
    headerLayout->addWidget(panelPageCountLabel);
    layout->addWidget(header, 0);

    outlineTree = new QTreeWidget(panel);
    outlineTree->setObjectName(QStringLiteral("OutlineTree"));
    outlineTree->setHeaderHidden(true);
    outlineTree->setRootIsDecorated(true);
    outlineTree->setUniformRowHeights(true);
    outlineTree->setAlternatingRowColors(false);
    outlineTree->setSelectionMode(QAbstractItemView::SingleSelection);
    outlineTree->setTextElideMode(Qt::ElideRight);
    // A single click already follows an entry; the keyboard activates it.
    connect(outlineTree, &QTreeWidget::itemActivated, this, &MainWindow::onOutlineItemActivated);
    connect(outlineTree, &QTreeWidget::itemClicked, this, &MainWindow::onOutlineItemActivated);

    auto *emptyLabel = new QLabel(QStringLiteral("В документе нет оглавления"), panel);
    emptyLabel->setObjectName(QStringLiteral("PanelMeta"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setProperty("outlineEmpty", true);
    outlineTree->hide();
    outlineTree->setProperty("emptyLabel", QVariant::fromValue<QObject *>(emptyLabel));

    auto *outlinePage = new QWidget(panel);
    auto *outlineLayout = new QVBoxLayout(outlinePage);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    outlineLayout->setSpacing(0);
    outlineLayout->addWidget(outlineTree, 1);
    outlineLayout->addWidget(emptyLabel, 1);

    leftPanelTabs = new QTabWidget(panel);
    leftPanelTabs->setObjectName(QStringLiteral("LeftPanelTabs"));
    leftPanelTabs->setDocumentMode(true);
    leftPanelTabs->addTab(thumbnailPanel, QStringLiteral("Страницы"));
    leftPanelTabs->addTab(outlinePage, QStringLiteral("Оглавление"));
    layout->addWidget(leftPanelTabs, 1);
    return panel;
}

QWidget *MainWindow::buildFloatingBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("FloatingBar"));
    bar->setFixedHeight(50);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);

    QToolButton *zoomOut = signButton(bar, QStringLiteral("Уменьшить"), QStringLiteral("−"));
    connect(zoomOut, &QToolButton::clicked, this, &MainWindow::onZoomOut);
    layout->addWidget(zoomOut);

    zoomCombo = new QComboBox(bar);
    zoomCombo->setObjectName(QStringLiteral("FloatingZoom"));
    zoomCombo->setEditable(true);
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->addItems(ZOOM_PRESETS);
    // The presets are numbers: the interface translation leaves them alone,
    // so it never rewrites the text being typed.
    zoomCombo->setProperty("_qorl_i18n_skip_items", true);
    zoomCombo->setCurrentText(zoomText(view->zoom));
    zoomCombo->setFixedWidth(88);
    connect(zoomCombo, &QComboBox::currentTextChanged, this, &MainWindow::onZoomComboChanged);
    // The box follows the view without calling back into it; while the user
    // types, the half-typed text is left alone.
    connect(view, &PdfView::zoomChanged, zoomCombo, [this](double zoom) {
        if (zoomBoxTyping)
            return;
        const QSignalBlocker blocker(zoomCombo);
        zoomCombo->setCurrentText(zoomText(zoom));
    });
    // Typing done: the box shows the zoom the view really took.
    connect(zoomCombo->lineEdit(), &QLineEdit::editingFinished, zoomCombo, [this] {
        const QSignalBlocker blocker(zoomCombo);
        zoomCombo->setCurrentText(zoomText(view->zoom));
    });
    layout->addWidget(zoomCombo);

    QToolButton *zoomIn = signButton(bar, QStringLiteral("Увеличить"), QStringLiteral("+"));
    connect(zoomIn, &QToolButton::clicked, this, &MainWindow::onZoomIn);
    layout->addWidget(zoomIn);
    QToolButton *fitWidth = signButton(bar, QStringLiteral("По ширине"), QStringLiteral("↔"));
    connect(fitWidth, &QToolButton::clicked, this, &MainWindow::onZoomFitWidth);
    layout->addWidget(fitWidth);

    auto *separator = new QFrame(bar);
    separator->setObjectName(QStringLiteral("FloatingSeparator"));
    separator->setFrameShape(QFrame::VLine);
    layout->addWidget(separator);

    firstPageButton = iconButton(bar, QStringLiteral("В начало"), QStyle::SP_MediaSkipBackward);
    connect(firstPageButton, &QAbstractButton::clicked, this, &MainWindow::onFirstPage);
    layout->addWidget(firstPageButton);
    prevPageButton = iconButton(bar, QStringLiteral("Назад"), QStyle::SP_ArrowLeft);
    connect(prevPageButton, &QAbstractButton::clicked, this, &MainWindow::onPrevPage);
    layout->addWidget(prevPageButton);

    pageSpin = new QSpinBox(bar);
    pageSpin->setObjectName(QStringLiteral("FloatingPageSpin"));
    pageSpin->setRange(1, 1);
    pageSpin->setFixedWidth(72);
    pageSpin->setAlignment(Qt::AlignCenter);
    connect(pageSpin, &QSpinBox::valueChanged, this, &MainWindow::onPageSpinChanged);
    layout->addWidget(pageSpin);
    pageTotalLabel = new QLabel(QStringLiteral(" / 0"), bar);
    pageTotalLabel->setObjectName(QStringLiteral("FloatingPageTotal"));
    layout->addWidget(pageTotalLabel);

    nextPageButton = iconButton(bar, QStringLiteral("Вперёд"), QStyle::SP_ArrowRight);
    connect(nextPageButton, &QAbstractButton::clicked, this, &MainWindow::onNextPage);
    layout->addWidget(nextPageButton);
    lastPageButton = iconButton(bar, QStringLiteral("В конец"), QStyle::SP_MediaSkipForward);
    connect(lastPageButton, &QAbstractButton::clicked, this, &MainWindow::onLastPage);
    layout->addWidget(lastPageButton);
    return bar;
}
