// The thumbnail panel's context menu and its reordering by drag and drop.
//
// Dragging moves nothing by itself: the drop only asks the window to move
// the page, and the items are renumbered from the document afterwards, so
// the labels, the rows and the pages they stand for always agree.

#include "view/thumbnails.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUuid>

const QString PageThumbnailPanel::EditImageCommand = QStringLiteral("thumb-edit-image");
const QString PageThumbnailPanel::EditImageInCommand = QStringLiteral("thumb-edit-image-in");
const QString PageThumbnailPanel::EditImageInMenu = QStringLiteral("thumb-edit-image-in-menu");
const QString PageThumbnailPanel::InsertBeforeCommand = QStringLiteral("thumb-insert-before");
const QString PageThumbnailPanel::InsertAfterCommand = QStringLiteral("thumb-insert-after");
const QString PageThumbnailPanel::ImportBeforeCommand = QStringLiteral("thumb-import-before");
const QString PageThumbnailPanel::ImportAfterCommand = QStringLiteral("thumb-import-after");
const QString PageThumbnailPanel::DeletePageCommand = QStringLiteral("thumb-delete-page");

namespace {

// A drag names its panel, so a drop from another panel or program is never
// taken for one of ours.
const QString kPageDragType = QStringLiteral("application/x-qorl-thumbnail-page");

QString panelToken(const PageThumbnailPanel *panel)
{
    static const QString process = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return process + QLatin1Char('/') + QString::number(quintptr(panel), 16);
}

} // namespace

QMenu *PageThumbnailPanel::createContextMenu(int row)
{
    if (!document || row < 0 || row >= count())
        return nullptr;
    auto *menu = new QMenu(this);
    const auto add = [this](QMenu *to, const char *text, const QString &name, auto emitter) {
        QAction *action = to->addAction(uiTranslate(QString::fromUtf8(text)));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, emitter);
        return action;
    };

    add(menu, "Редактировать изображение", EditImageCommand,
        [this, row] { emit editPageImageRequested(row); });
    QMenu *editIn = menu->addMenu(uiTranslate(QStringLiteral("Редактировать изображение в")));
    editIn->setObjectName(EditImageInMenu);
    editIn->menuAction()->setObjectName(EditImageInMenu);
    // The desktop's list is read when the submenu is first opened, not for
    // every right click.
    connect(editIn, &QMenu::aboutToShow, this, [this, editIn, row] {
        if (editIn->isEmpty())
            fillEditorMenu(editIn, row);
    });

    menu->addSeparator();
    add(menu, "Вставить страницу перед...", InsertBeforeCommand,
        [this, row] { emit insertPageRequested(row); });
    add(menu, "Вставить страницу после...", InsertAfterCommand,
        [this, row] { emit insertPageRequested(row + 1); });
    menu->addSeparator();
    add(menu, "Импортировать перед этой страницей...", ImportBeforeCommand,
        [this, row] { emit importPageRequested(row); });
    add(menu, "Импортировать после этой страницы...", ImportAfterCommand,
        [this, row] { emit importPageRequested(row + 1); });
    menu->addSeparator();
    QAction *remove = add(menu, "Удалить страницу", DeletePageCommand,
        [this, row] { emit deletePageRequested(row); });
    remove->setEnabled(document->pageCount() > 1);

    for (QAction *action : menu->actions()) {
        if (unavailableMenuCommands.contains(action->objectName()))
            action->setEnabled(false);
    }
    return menu;
}

void PageThumbnailPanel::fillEditorMenu(QMenu *menu, int row)
{
    const bool available = !unavailableMenuCommands.contains(EditImageInCommand);
    const QList<ImageEditorApplication> applications = pngApplications();
    for (const ImageEditorApplication &application : applications) {
        QAction *action = menu->addAction(application.displayName);
        action->setObjectName(EditImageInCommand);
        action->setEnabled(available);
        connect(action, &QAction::triggered, this,
            [this, row, application] { emit editPageImageExternallyRequested(row, application); });
    }
    if (applications.isEmpty())
        menu->addAction(uiTranslate(QStringLiteral("Приложения для PNG не найдены")))
            ->setEnabled(false);
    menu->addSeparator();
    QAction *choose = menu->addAction(uiTranslate(QStringLiteral("Выбрать программу...")));
    choose->setObjectName(EditImageInCommand);
    choose->setEnabled(available);
    connect(choose, &QAction::triggered, this, [this, row] { chooseProgram(row); });
}

void PageThumbnailPanel::chooseProgram(int row)
{
    Prompts *ask = prompts ? prompts() : nullptr;
    if (!ask)
        return;
    // Any executable file will do: there is no suffix that marks a program.
    const QString path = ask->openFileName(
        this, QStringLiteral("Выберите графический редактор"), QString(), QString());
    if (path.isEmpty())
        return;
    ImageEditorApplication application;
    QString error;
    if (!imageEditorFromProgram(path, &application, &error)) {
        ask->warning(this, QStringLiteral("Ошибка"), error);
        return;
    }
    emit editPageImageExternallyRequested(row, application);
}

void PageThumbnailPanel::setUnavailableMenuCommands(const QStringList &objectNames)
{
    unavailableMenuCommands = objectNames;
}

void PageThumbnailPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *under = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    QMenu *menu = under ? createContextMenu(row(under)) : nullptr;
    if (!menu)
        return;
    // The entries may change the page list while the menu is still open;
    // the menu belongs to the panel and is gone before the next event turn.
    const QPointer<QMenu> guard(menu);
    menu->exec(event->globalPos());
    if (guard)
        guard->deleteLater();
}

QMimeData *PageThumbnailPanel::pageDragData(int row) const
{
    auto *data = new QMimeData;
    data->setData(
        kPageDragType, (panelToken(this) + QLatin1Char(' ') + QString::number(row)).toUtf8());
    return data;
}

int PageThumbnailPanel::draggedRow(const QMimeData *data) const
{
    if (!data || !data->hasFormat(kPageDragType))
        return -1;
    const QStringList parts = QString::fromUtf8(data->data(kPageDragType)).split(QLatin1Char(' '));
    if (parts.size() != 2 || parts[0] != panelToken(this))
        return -1;
    bool ok = false;
    const int row = parts[1].toInt(&ok);
    return ok && row >= 0 && row < count() ? row : -1;
}

int PageThumbnailPanel::dropTargetRow(int from, const QPoint &viewportPoint) const
{
    if (from < 0 || from >= count())
        return -1;
    // The gap the item is dropped into, 0 (before the first) to count()
    // (after the last): behind an item when the point lies past its middle
    // in reading order (right half in a row of several, lower half in a
    // single column).
    const bool columns = viewport()->width() >= 2 * gridSize().width();
    int gap = count();
    for (int row = 0; row < count(); ++row) {
        const QRect rect = visualItemRect(item(row));
        if (!rect.isValid())
            continue;
        const QPoint centre = rect.center();
        const bool aboveRow = viewportPoint.y() < rect.top();
        const bool inRow = viewportPoint.y() <= rect.bottom();
        const bool beforeMiddle
            = columns ? viewportPoint.x() < centre.x() : viewportPoint.y() < centre.y();
        if (aboveRow || (inRow && beforeMiddle)) {
            gap = row;
            break;
        }
    }
    return gap > from ? gap - 1 : gap;
}

void PageThumbnailPanel::startDrag(Qt::DropActions)
{
    QListWidgetItem *dragged = currentItem();
    if (!dragged)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(pageDragData(row(dragged)));
    drag->setPixmap(dragged->icon().pixmap(iconSize() / 2));
    // Whatever the drop answers, nothing is removed here: a move is done by
    // the window, which then renumbers the items.
    drag->exec(Qt::MoveAction);
}

void PageThumbnailPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PageThumbnailPanel::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class scrolls the list near its edges.
    QListWidget::dragMoveEvent(event);
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PageThumbnailPanel::dropEvent(QDropEvent *event)
{
    const int from = draggedRow(event->mimeData());
    if (from < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const int to = dropTargetRow(from, event->position().toPoint());
    if (to >= 0 && to != from)
        emit movePageRequested(from, to);
}
