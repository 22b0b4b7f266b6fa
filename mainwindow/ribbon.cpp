// The chrome's construction, the ribbon's tab widget of five pages and the
// kit of groups and buttons every page, the floating bar and a few dialogs
// are made of.

#include "mainwindow/commandtable.h"
#include "mainwindow/framestate.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"
#include "mainwindow/windowcontext.h"

#include "app/deferredicon.h"
#include "app/dialogkit.h"
#include "view/pdfview.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QTimer>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the ribbon from the inside out: free functions make buttons and lay them out in titled
// groups, ribbonPage sets groups side by side, and buildRibbon puts the pages into a tab widget
// held at this height. Widgets are mostly made without a parent and get one when their layout is
// installed. Buttons run commands or set the view's edit tool, and the view's editToolChanged
// signal sets the tool marks in return, so the view decides which tool counts as chosen.
constexpr int kRibbonHeight = 144;

QLabel *groupTitle(const QString &title, QWidget *group)
{
    auto *caption = new QLabel(title, group);
    caption->setObjectName(QStringLiteral("RibbonGroupTitle"));
    caption->setAlignment(Qt::AlignCenter);
    return caption;
}

// The rows of small widgets of a lead or multi-row group, packed to the left.
QVBoxLayout *rowsColumn(const QList<QList<QWidget *>> &rows)
{
    // The layouts have no parent widget yet, so the row widgets get their owner only when the
    // caller adds this column to a layout installed on a group or body.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    for (const QList<QWidget *> &row : rows) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        for (QWidget *widget : row)
            line->addWidget(widget);
        line->addStretch(1);
        column->addLayout(line, 0);
    }
    return column;
}

// Returns the group and, through the pointer, its layout for the caller to fill. The group owns
// the layout, and the caller adds the title last so that it ends up at the bottom.
QWidget *newGroup(QVBoxLayout **layout)
{
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("RibbonGroup"));
    *layout = new QVBoxLayout(group);
    (*layout)->setContentsMargins(8, 3, 9, 3);
    (*layout)->setSpacing(3);
    return group;
}

// Common base of the three public button builders, which differ in icon size and fixed size. The
// result has no parent, so the caller must place it.
QToolButton *iconButton(const QString &icon, const QString &caption, bool checkable, int iconSize)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("IconOnlyButton"));
    button->setProperty("iconName", icon);
    button->setIcon(deferredSvgIcon(I(icon)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(caption);
    // The tool tip gets the shortcut added later; a screen reader needs the
    // caption itself, since the button shows no text.
    button->setAccessibleName(caption);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    return button;
}

} // namespace

QWidget *ribbonPage(const QList<QWidget *> &groups)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("RibbonPage"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(0);
    for (QWidget *group : groups)
        layout->addWidget(group, 0);
    // The stretch takes the leftover width, so the groups stay at the left at their own size.
    layout->addStretch(1);
    return page;
}

// Sets one lead widget at the left and the rows of small widgets beside it, both inside a body
// that takes the height the title does not need.
QWidget *ribbonLeadGroup(const QString &title, QWidget *lead, const QList<QList<QWidget *>> &rows)
{
    QVBoxLayout *layout = nullptr;
    QWidget *group = newGroup(&layout);
    auto *body = new QWidget(group);
    body->setObjectName(QStringLiteral("RibbonGroupBody"));
    // Leaves room for a lead made by largeIconButton, which is 76 high.
    body->setMinimumHeight(84);
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    bodyLayout->addWidget(lead, 0, Qt::AlignTop);
    QVBoxLayout *column = rowsColumn(rows);
    // Takes spare height below the rows, so they line up with the top of the lead.
    column->addStretch(1);
    bodyLayout->addLayout(column, 0);
    layout->addWidget(body, 1);
    layout->addWidget(groupTitle(title, group), 0);
    return group;
}

QWidget *ribbonMultiRowGroup(const QString &title, const QList<QList<QWidget *>> &rows)
{
    QVBoxLayout *layout = nullptr;
    QWidget *group = newGroup(&layout);
    layout->addLayout(rowsColumn(rows), 1);
    layout->addWidget(groupTitle(title, group), 0);
    return group;
}

// The 40-pixel icon leaves 36 of the 76 pixels of height for the caption and spacing.
QToolButton *largeIconButton(const QString &icon, const QString &caption, bool checkable)
{
    QToolButton *button = iconButton(icon, caption, checkable, 40);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(72, 76);
    return button;
}

QToolButton *iconOnlyButton(const QString &icon, const QString &caption, bool checkable)
{
    QToolButton *button = iconButton(icon, caption, checkable, 24);
    button->setFixedSize(32, 32);
    return button;
}

QToolButton *floatingIconButton(const QString &icon, const QString &caption, bool checkable)
{
    QToolButton *button = iconButton(icon, caption, checkable, 16);
    button->setFixedSize(30, 30);
    return button;
}

void setShortcutHint(QAbstractButton *button, const QString &caption, const QKeySequence &keys)
{
    if (!button)
        return;
    const QString rendered = keys.toString(QKeySequence::NativeText);
    button->setToolTip(
        rendered.isEmpty() ? caption : QStringLiteral("%1 (%2)").arg(caption, rendered));
    button->setStatusTip(button->toolTip());
}

WindowChrome::WindowChrome(
    WindowContext &context, FrameChrome &widgets, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_widgets(widgets)
    , m_hooks(std::move(hooks))
    , m_window(context.frameWidget())
    , view(&context.pdfView())
    , m_commands(context.commands())
{
    connect(&m_context.events(), &WindowEvents::settingsApplied, this,
        &WindowChrome::applyStoredSettings);
}

QAction *WindowChrome::command(const QString &name) const
{
    return m_commands.command(name);
}

void WindowChrome::bindCommand(QAbstractButton *button, const QString &name, bool followEnabled)
{
    m_commands.bind(button, name, followEnabled);
}

// The order of the tabs is part of the stored settings: "ui/lastRibbonTab" holds an index, 0 for
// the first page and 4 for the last, so moving a page changes what a saved value means.
QWidget *WindowChrome::buildRibbon()
{
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("Ribbon"));
    tabs->setMinimumHeight(kRibbonHeight);
    tabs->setMaximumHeight(kRibbonHeight);
    tabs->addTab(buildHomeTab(), QStringLiteral("Главная"));
    tabs->addTab(buildImportTab(), QStringLiteral("Вставка"));
    tabs->addTab(buildPageTab(), QStringLiteral("Страницы"));
    tabs->addTab(buildCommentTab(), QStringLiteral("Разметка"));
    tabs->addTab(buildViewTab(), QStringLiteral("Вид"));
    m_widgets.ribbon = tabs;
    // Connected after the pages are added, because adding the first page already emits
    // currentChanged with 0 and would overwrite the remembered tab.
    connect(tabs, &QTabWidget::currentChanged, this, [](int index) {
        QSettings settings;
        if (settings.value(QStringLiteral("ui/rememberTab"), false).toBool())
            settings.setValue(QStringLiteral("ui/lastRibbonTab"), index);
    });
    return tabs;
}

// A checkable button starts checked. The caller connects the click, except for the full screen
// button when autoConnect is set.
QToolButton *WindowChrome::toolButton(
    const QString &icon, const QString &caption, bool checkable, bool autoConnect)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("RibbonToolButton"));
    button->setProperty("iconName", icon);
    button->setIcon(deferredSvgIcon(I(icon)));
    button->setIconSize(QSize(32, 32));
    button->setText(caption);
    button->setToolTip(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // The button is recognised by its icon name, so renaming that icon would leave it without its
    // action.
    if (autoConnect && icon == QLatin1String("fullscreen"))
        connect(button, &QToolButton::clicked, this, &WindowChrome::toggleFullScreen);
    button->setCheckable(checkable);
    if (checkable)
        button->setChecked(true);
    button->setMinimumWidth(62);
    button->setMaximumWidth(88);
    button->setMinimumHeight(62);
    return button;
}

QToolButton *WindowChrome::commandToolButton(
    const char *icon, const char *caption, const char *command)
{
    // Passes false for autoConnect so that a click runs the bound command and nothing else.
    QToolButton *button
        = toolButton(QString::fromLatin1(icon), QString::fromUtf8(caption), false, false);
    bindCommand(button, QString::fromLatin1(command));
    return button;
}

// One row of widgets above the title; ribbonMultiRowGroup is the form for several rows.
QWidget *WindowChrome::ribbonGroup(const QString &title, const QList<QWidget *> &widgets)
{
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("RibbonGroup"));
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(7, 0, 8, 0);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (QWidget *widget : widgets)
        row->addWidget(widget, 0);
    layout->addLayout(row, 1);
    layout->addWidget(groupTitle(title, group), 0);
    return group;
}

// Ties two buttons to the view's tool in both directions. A click on the button already checked
// toggles nothing in an exclusive group, so clicked is handled besides toggled.
void WindowChrome::connectViewToolPair(QWidget *owner, QToolButton *hand, QToolButton *select)
{
    connect(hand, &QToolButton::clicked, this, [this] {
        if (view)
            view->setEditTool(PdfView::EditTool::Hand);
    });
    connect(select, &QToolButton::clicked, this, [this] {
        if (view)
            view->setEditTool(PdfView::EditTool::Select);
    });
    // Assistive tools toggle the buttons without clicking them; the check
    // marks the view itself sets find its tool already chosen.
    const auto whenChecked = [this](QToolButton *button, PdfView::EditTool tool) {
        connect(button, &QToolButton::toggled, this, [this, tool](bool checked) {
            if (checked && view && view->currentEditTool() != tool)
                view->setEditTool(tool);
        });
    };
    whenChecked(hand, PdfView::EditTool::Hand);
    whenChecked(select, PdfView::EditTool::Select);
    auto *tools = new QButtonGroup(owner);
    tools->setExclusive(true);
    tools->addButton(hand);
    tools->addButton(select);
    // Done after whenChecked, so the toggle also switches the view to Select if it had another
    // tool.
    select->setChecked(true);
    // The insert tools leave both unchecked, which an exclusive group would
    // refuse.
    connect(view, &PdfView::editToolChanged, tools, [tools, hand, select](PdfView::EditTool tool) {
        // For InsertText both marks become false here. Exclusivity returns only after both are
        // set.
        tools->setExclusive(false);
        hand->setChecked(tool == PdfView::EditTool::Hand);
        select->setChecked(tool == PdfView::EditTool::Select);
        tools->setExclusive(true);
    });
}

void WindowChrome::bindInsertTextButton(QToolButton *button)
{
    bindCommand(button, QStringLiteral("insert-text"));
    const auto inserting = [this] {
        return view && view->currentEditTool() == PdfView::EditTool::InsertText;
    };
    connect(view, &PdfView::editToolChanged, button, [button](PdfView::EditTool tool) {
        button->setChecked(tool == PdfView::EditTool::InsertText);
    });
    // A click toggles the mark and then runs the command; assistive tools
    // only toggle it. Once the event is done, a mark that still disagrees
    // with the view was not clicked: the command runs, and the mark then
    // shows whatever tool the view ended up with (none without a document).
    connect(button, &QToolButton::toggled, this, [this, button, inserting] {
        // By the time this runs, a click has finished its command and mark and view agree. An
        // assistive toggle leaves the mark on with another tool active, so the command is run for
        // it. The button is the timer's context, so nothing runs once it is deleted.
        QTimer::singleShot(0, button, [this, button, inserting] {
            if (button->isChecked() == inserting())
                return;
            if (QAction *action = m_commands.command(QStringLiteral("insert-text")))
                action->trigger();
            // If this changes the mark, toggled fires and one more check is queued; it finds both
            // sides equal and stops.
            button->setChecked(inserting());
        });
    });
}

// Asks the window for its state and keeps no flag, so it stays right when full screen was entered
// or left in another way.
void WindowChrome::toggleFullScreen()
{
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
}
